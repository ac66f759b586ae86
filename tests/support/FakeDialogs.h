#pragma once
// Boxes answered by the test instead of an operator: what each would have
// said is kept, and the address query gets a set answer.
#include "app/Dialogs.h"

#include <QEventLoop>
#include <QStringList>
#include <QTimer>
#include <algorithm>
#include <optional>
#include <vector>

class FakeDialogs : public Dialogs {
public:
    struct Message {
        QString text;
        QString caption;
        QMessageBox::StandardButtons buttons;
    };
    struct Query {
        QString caption;
        QString prompt;
        QString value;
    };
    std::optional<QString> answer = QStringLiteral("127.0.0.1");
    std::optional<QString> saveAnswer; // the file a save box names; none: cancelled
    QStringList saveOffers;            // what each save box offered
    QStringList errors;
    std::vector<Message> messages;
    std::vector<Query> queries;
    bool confirmAnswer = false; // "no", as the real box's default
    QStringList confirms;       // what each yes-or-no box asked

    void error(QWidget*, const QString& text) override { errors << text; }
    QMessageBox::StandardButton message(QWidget*, const QString& text, const QString& caption,
                                        QMessageBox::StandardButtons buttons) override {
        messages.push_back({text, caption, buttons});
        return QMessageBox::Cancel; // the button makes no difference
    }
    bool confirm(QWidget*, const QString& text, const QString&) override {
        confirms << text;
        return confirmAnswer;
    }
    std::optional<QString> inputQuery(QWidget*, const QString& caption, const QString& prompt,
                                      const QString& value) override {
        queries.push_back({caption, prompt, value});
        return answer;
    }
    std::optional<QString> saveFile(QWidget*, const QString& suggested, const QString&) override {
        saveOffers << suggested;
        return saveAnswer;
    }
    std::optional<QString> openAnswer; // the file an open box names; none: cancelled
    std::optional<QString> openFile(QWidget*, const QString&) override { return openAnswer; }
};

// Boxes that behave like real modal ones: each runs an event loop of its own
// for `holdMs`, as a box does while the operator reads it. Records how deep
// boxes were ever nested.
class ModalDialogs : public FakeDialogs {
public:
    int holdMs = 200;
    int depth = 0;
    int maxDepth = 0;

    QMessageBox::StandardButton message(QWidget* parent, const QString& text,
                                        const QString& caption,
                                        QMessageBox::StandardButtons buttons) override {
        FakeDialogs::message(parent, text, caption, buttons);
        maxDepth = std::max(maxDepth, ++depth);
        QEventLoop loop;
        QTimer::singleShot(holdMs, &loop, &QEventLoop::quit);
        loop.exec();
        --depth;
        return QMessageBox::Cancel;
    }
};
