// Control panel: a press of a composing control is one call into the command
// catalogue (commands::press: the line from the edit boxes' current texts,
// where it goes, its refusal and its bytes), which deliver() hands to the
// controller or the preview and the graph takes its set-points from; the track
// bars only write edit boxes (ValueSelectors.h). One loop over each table
// wires its controls: a row is the handler the layout names after its control
// and event (SpeedButton9MouseDown, Button5Click, TrackBar3Change,
// Edit10KeyDown), and its names are looked up here, once.
#include "app/Controls.h"
#include "app/Palette.h"
#include "app/TForm1.h"
#include "app/TForm2.h"
#include "protocol/CommandHistory.h"
#include "protocol/Commands.h"
#include "protocol/Cp1251.h"
#include "protocol/ValueSelectors.h"
#include "widgets/KeyRepeat.h"
#include "widgets/LogView.h"
#include "widgets/Widgets.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QSlider>
#include <cstring>
#include <deque>
#include <functional>
#include <optional>

namespace {

// A command line's controls, found once, and the lines sent from it.
struct CommandLine {
    QLineEdit* line = nullptr;
    QLineEdit* length = nullptr;
    KeyRepeat repeat{};
    CommandHistory history{};
};

// Calls `handler(modifiers)` on the press of any mouse button on a button of
// the panel, which reports the press with the modifiers the event held.
template <class Handler>
void onMouseDown(QAbstractButton* button, QObject* context, Handler handler) {
    const auto forward = [handler](Qt::MouseButton, Qt::KeyboardModifiers held) { handler(held); };
    if (auto* speedButton = qobject_cast<SpeedButton*>(button))
        QObject::connect(speedButton, &SpeedButton::mouseDown, context, forward);
    else
        QObject::connect(qobject_cast<Button*>(button), &Button::mouseDown, context, forward);
}

// The command lines' key handlers (Edit10KeyDown, Edit10KeyPress,
// Edit10KeyUp and their twins). One key press event carries both the key
// (KeyDown) and the character it types (KeyPress): the filter runs both and
// swallows the event when either consumes its key; a release runs KeyUp.
// Up and Down bring back the lines sent from that command line.
class CommandLineFilter : public QObject {
public:
    // Enter in a command line: its text goes out by the keyboard rule; the
    // answer says whether it went out (sent or routed) or was refused.
    using Enter = std::function<bool(const QString& text, Qt::KeyboardModifiers held)>;

    CommandLineFilter(QObject* parent, Enter enter) : QObject(parent), m_enter(std::move(enter)) {}

    void watch(QLineEdit* line, QLineEdit* length) {
        m_lines.push_back({line, length});
        line->installEventFilter(this);
    }

    // A line that went out from `edit` by any of its controls.
    void sent(const QLineEdit* edit, const QString& text) {
        for (CommandLine& line : m_lines) {
            if (line.line == edit)
                line.history.add(text);
        }
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
            return false;
        for (CommandLine& line : m_lines) {
            if (watched == line.line)
                return dispatch(line, static_cast<QKeyEvent*>(event));
        }
        return false;
    }

private:
    bool dispatch(CommandLine& line, QKeyEvent* event) {
        const bool repeat = line.repeat.isRepeat(*event);
        if (event->type() == QEvent::KeyRelease) {
            keyUp(line);
            return false;
        }
        int key = event->key();
        // A held Enter repeats: one press sends one line, its repeats nothing.
        if (repeat && (key == Qt::Key_Return || key == Qt::Key_Enter))
            return true;
        if (browse(line, key, event->modifiers()))
            return true;
        keyDown(line, key, event->modifiers());
        if (key == 0)
            return true;
        const QString text = event->text();
        if (text.size() != 1)
            return false;
        QChar ch = text.front();
        keyPress(line, ch);
        return ch.isNull();
    }

    // Up and Down, alone: a line of the history into the box, sent nothing.
    static bool browse(CommandLine& line, int key, Qt::KeyboardModifiers held) {
        if ((key != Qt::Key_Up && key != Qt::Key_Down) ||
            (held & ~Qt::KeyboardModifiers(Qt::KeypadModifier)) != Qt::NoModifier)
            return false;
        const std::optional<QString> shown =
            key == Qt::Key_Up ? line.history.older(line.line->text()) : line.history.newer();
        if (shown)
            line.line->setText(*shown);
        return true;
    }

    // KeyDown and KeyPress consume a key by setting it to 0.
    void keyDown(CommandLine& line, int& key, Qt::KeyboardModifiers held) {
        if (key != Qt::Key_Return && key != Qt::Key_Enter)
            return;
        key = 0;
        const QString text = line.line->text();
        if (m_enter(text, held))
            line.history.add(text);
    }

    static void keyPress(CommandLine& line, QChar& key) {
        if (key == QChar(13)) {
            key = QChar();
        } else if (key == QChar(27)) {
            key = QChar();
            line.line->clear();
            line.history.stopBrowsing();
        }
    }

    static void keyUp(const CommandLine& line) {
        // Characters as they go out: one byte each, whatever the script.
        line.length->setText(QString::number(cp1251::encode(line.line->text()).size()));
    }

    Enter m_enter;
    // A deque: a line's place never moves while the filter holds it.
    std::deque<CommandLine> m_lines;
};

} // namespace

void TForm1::setupPanel() {
    for (const commands::CommandRow& row : commands::kCommands) {
        auto* button = requireControl<QAbstractButton>(*this, row.button);
        Fields fields{};
        for (std::size_t i = 0; i < fields.size() && row.edits[i]; ++i)
            fields[i] = requireControl<QLineEdit>(*this, row.edits[i]);
        if (row.event == commands::Event::Click)
            connect(button, &QAbstractButton::clicked, this,
                    [this, &row, fields] { sendCommand(row, fields, {}); });
        else
            onMouseDown(button, this, [this, &row, fields](Qt::KeyboardModifiers held) {
                sendCommand(row, fields, held);
            });
    }

    for (const selectors::SelectorRow& row : selectors::kSelectors) {
        auto* bar = requireControl<QSlider>(*this, row.trackBar);
        auto* edit = requireControl<QLineEdit>(*this, row.edit);
        connect(bar, &QSlider::valueChanged, this, [&row, edit](int position) {
            edit->setText(selectors::valueText(row.list, position));
        });
    }

    // A line that went out from a command line, sent or routed, is kept in
    // its history; a refused one is not.
    const auto sendTyped = [this](const QString& text, commands::Destination to, int maxLineBytes) {
        const commands::Press press = commands::typed(text, to, maxLineBytes);
        deliver(press);
        return !press.refused();
    };
    auto* filter =
        new CommandLineFilter(this, [sendTyped](const QString& text, Qt::KeyboardModifiers held) {
            return sendTyped(text, commands::keyboardRule(held), serial::Link::kLineMax);
        });
    for (const commands::CommandLineRow& row : commands::kCommandLines) {
        auto* edit = requireControl<QLineEdit>(*this, row.line);
        filter->watch(edit, requireControl<QLineEdit>(*this, row.length));
        // The send buttons act on the press of any mouse button and have no
        // click handler, so Space on a focused send button does nothing.
        onMouseDown(requireControl<QAbstractButton>(*this, row.send), this,
                    [sendTyped, filter, edit](Qt::KeyboardModifiers held) {
                        const QString text = edit->text();
                        if (sendTyped(text, commands::mouseRule(held), serial::Link::kLineMax))
                            filter->sent(edit, text);
                    });
        connect(requireControl<QAbstractButton>(*this, row.execute), &QAbstractButton::clicked,
                this, [this, filter, edit] {
                    const QString text = edit->text();
                    DrawCmd0(text);
                    if (commands::checkLine(text).refusal == commands::Refusal::None)
                        filter->sent(edit, text);
                });
    }
}

void TForm1::DrawCmd0(const QString& text) {
    deliver(commands::typed(text, commands::Destination::Preview, 0));
}

void TForm1::deliver(const commands::Press& press) {
    if (press.refused()) {
        // A line that cannot go out whole and unchanged goes nowhere, not
        // over the client link either: a cut or changed command can move the
        // machine wrongly. The preview reads what the controller would.
        refuseLine(press.text, press.check,
                   press.to == commands::Destination::Controller ? serial::Link::kLineMax : 0);
        return;
    }
    if (press.to == commands::Destination::Preview) {
        RichEdit1->setColor(palette::kRouted);
        RichEdit1->addLine(press.text);
        if (m_preview)
            m_preview->DrawCmd1(press.text + QLatin1Char('\n'));
        return;
    }
    RichEdit1->setColor(palette::kSent);
    RichEdit1->addLine(press.text);
    std::memcpy(TxBuf.data(), press.bytes.constData(), static_cast<size_t>(press.bytes.size()));
    TxLen = static_cast<std::uint8_t>(press.bytes.size());
    SendCmd();
}

void TForm1::sendCommand(const commands::CommandRow& row, const Fields& fields,
                         Qt::KeyboardModifiers held) {
    const auto fieldText = [&](const char* edit) {
        for (std::size_t i = 0; i < fields.size() && row.edits[i]; ++i) {
            if (row.edits[i] == edit)
                return fields[i]->text();
        }
        return QString();
    };
    const commands::Press press = commands::press(row, fieldText, held, serial::Link::kLineMax);
    deliver(press);
    m_graphs.pressed(press); // the heaters' set-points, for the graph
    Q_EMIT commandPressed(press);
}
