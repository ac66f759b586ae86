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
#include <functional>
#include <vector>

namespace {

// A command line's controls, found once.
struct CommandLine {
    QLineEdit* line = nullptr;
    QLineEdit* length = nullptr;
    KeyRepeat repeat{};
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
class CommandLineFilter : public QObject {
public:
    // Enter in a command line: its text goes out by the keyboard rule.
    using Enter = std::function<void(const QString& text, Qt::KeyboardModifiers held)>;

    CommandLineFilter(QObject* parent, Enter enter) : QObject(parent), m_enter(std::move(enter)) {}

    void watch(const CommandLine& line) {
        m_lines.push_back(line);
        line.line->installEventFilter(this);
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

    // KeyDown and KeyPress consume a key by setting it to 0.
    void keyDown(const CommandLine& line, int& key, Qt::KeyboardModifiers held) {
        if (key != Qt::Key_Return && key != Qt::Key_Enter)
            return;
        key = 0;
        m_enter(line.line->text(), held);
    }

    static void keyPress(const CommandLine& line, QChar& key) {
        if (key == QChar(13)) {
            key = QChar();
        } else if (key == QChar(27)) {
            key = QChar();
            line.line->clear();
        }
    }

    static void keyUp(const CommandLine& line) {
        // Characters as they go out: one byte each, whatever the script.
        line.length->setText(QString::number(cp1251::encode(line.line->text()).size()));
    }

    Enter m_enter;
    std::vector<CommandLine> m_lines;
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

    auto* filter =
        new CommandLineFilter(this, [this](const QString& text, Qt::KeyboardModifiers held) {
            deliver(commands::typed(text, commands::keyboardRule(held), serial::Link::kLineMax));
        });
    for (const commands::CommandLineRow& row : commands::kCommandLines) {
        const CommandLine line{requireControl<QLineEdit>(*this, row.line),
                               requireControl<QLineEdit>(*this, row.length)};
        filter->watch(line);
        // The send buttons act on the press of any mouse button and have no
        // click handler, so Space on a focused send button does nothing.
        onMouseDown(requireControl<QAbstractButton>(*this, row.send), this,
                    [this, edit = line.line](Qt::KeyboardModifiers held) {
                        deliver(commands::typed(edit->text(), commands::mouseRule(held),
                                                serial::Link::kLineMax));
                    });
        connect(requireControl<QAbstractButton>(*this, row.execute), &QAbstractButton::clicked,
                this, [this, edit = line.line] { DrawCmd0(edit->text()); });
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
