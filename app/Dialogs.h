#pragma once
// The modal boxes the console shows. Windows reach them through this interface
// so that a test can answer them instead of an operator (no test may wait on a
// modal box).
#include <QMessageBox>
#include <QString>
#include <optional>

class QWidget;

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // The application's standard error display: captioned with the application
    // title; the event loop goes on afterwards.
    virtual void error(QWidget* parent, const QString& text);
    virtual QMessageBox::StandardButton message(QWidget* parent, const QString& text,
                                                const QString& caption,
                                                QMessageBox::StandardButtons buttons);
    // A yes-or-no question whose answer is "no" unless the operator says yes.
    virtual bool confirm(QWidget* parent, const QString& text, const QString& caption);
    virtual std::optional<QString> inputQuery(QWidget* parent, const QString& caption,
                                              const QString& prompt, const QString& value);
    virtual std::optional<QString> openFile(QWidget* parent, const QString& filter);
    // A file to write, `suggested` offered; nothing when the operator cancels.
    virtual std::optional<QString> saveFile(QWidget* parent, const QString& suggested,
                                            const QString& filter);
};

// The real boxes, shared by every window that has not been given others.
Dialogs& defaultDialogs();
