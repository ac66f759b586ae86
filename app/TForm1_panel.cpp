// Control panel: every composing control builds its line from the command
// catalogue (protocol/Commands.h) and the edit boxes' current texts, and hands
// it to SendCmd0 (controller) or DrawCmd0 (preview) by the routing rule. The
// track bars only write edit boxes. This file wires the controls and holds the
// two command lines; the one-line button handlers are in TForm1_buttons.cpp.
#include "Commands.h"
#include "Cp1251.h"
#include "LogView.h"
#include "TForm1.h"
#include "TForm2.h"
#include "Widgets.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QSlider>

namespace {

using Handler = void (TForm1::*)();
using MouseHandler = void (TForm1::*)(Qt::MouseButton, Qt::KeyboardModifiers);

struct ClickWire {
    const char* control;
    Handler handler;
};
struct MouseWire {
    const char* control;
    MouseHandler handler;
};

// The handlers' bindings, as the window's designer would list them.
const ClickWire kClicks[] = {
    {"Button11", &TForm1::Button11Click},
    {"Button11_", &TForm1::Button11_Click},
    {"SpeedButton2", &TForm1::SpeedButton2Click},
    {"SpeedButton3", &TForm1::SpeedButton3Click},
    {"SpeedButton4", &TForm1::SpeedButton4Click},
    {"SpeedButton5", &TForm1::SpeedButton5Click},
    {"SpeedButton6", &TForm1::SpeedButton6Click},
    {"SpeedButton7", &TForm1::SpeedButton7Click},
    {"SpeedButton8", &TForm1::SpeedButton8Click},
    {"SpeedButton16", &TForm1::SpeedButton16Click},
    {"SpeedButton17", &TForm1::SpeedButton17Click},
    {"SpeedButton18", &TForm1::SpeedButton18Click},
    {"SpeedButton19", &TForm1::SpeedButton19Click},
    {"SpeedButton20", &TForm1::SpeedButton20Click},
    {"SpeedButton21", &TForm1::SpeedButton21Click},
    {"SpeedButton22", &TForm1::SpeedButton22Click},
    {"SpeedButton9", &TForm1::SpeedButton9Click},
    {"SpeedButton10", &TForm1::SpeedButton10Click},
    {"SpeedButton11", &TForm1::SpeedButton11Click},
    {"SpeedButton12", &TForm1::SpeedButton12Click},
    {"SpeedButton13", &TForm1::SpeedButton13Click},
    {"SpeedButton14", &TForm1::SpeedButton14Click},
    {"Button5", &TForm1::Button5Click},
    {"Button6", &TForm1::Button6Click},
    {"Button7", &TForm1::Button7Click},
};

const MouseWire kMouseDowns[] = {
    {"Button2", &TForm1::Button2MouseDown},
    {"Button2_", &TForm1::Button2_MouseDown},
    {"SpeedButton9", &TForm1::SpeedButton9MouseDown},
    {"SpeedButton10", &TForm1::SpeedButton10MouseDown},
    {"SpeedButton11", &TForm1::SpeedButton11MouseDown},
    {"SpeedButton12", &TForm1::SpeedButton12MouseDown},
    {"SpeedButton13", &TForm1::SpeedButton13MouseDown},
    {"SpeedButton14", &TForm1::SpeedButton14MouseDown},
    {"Button1", &TForm1::Button1MouseDown},
    {"Button8", &TForm1::Button8MouseDown},
    {"Button9", &TForm1::Button9MouseDown},
    {"Button10", &TForm1::Button10MouseDown},
    {"Button12", &TForm1::Button12MouseDown},
    {"Button13", &TForm1::Button13MouseDown},
    {"Button15", &TForm1::Button15MouseDown},
    {"Button16", &TForm1::Button16MouseDown},
};

const ClickWire kTrackBars[] = {
    {"TrackBar1", &TForm1::TrackBar1Change},   {"TrackBar2", &TForm1::TrackBar2Change},
    {"TrackBar3", &TForm1::TrackBar3Change},   {"TrackBar4", &TForm1::TrackBar4Change},
    {"TrackBar5", &TForm1::TrackBar5Change},   {"TrackBar6", &TForm1::TrackBar6Change},
    {"TrackBar7", &TForm1::TrackBar7Change},   {"TrackBar8", &TForm1::TrackBar8Change},
    {"TrackBar9", &TForm1::TrackBar9Change},   {"TrackBar10", &TForm1::TrackBar10Change},
    {"TrackBar11", &TForm1::TrackBar11Change}, {"TrackBar12", &TForm1::TrackBar12Change},
    {"TrackBar13", &TForm1::TrackBar13Change}, {"TrackBar14", &TForm1::TrackBar14Change},
    {"TrackBar15", &TForm1::TrackBar15Change}, {"TrackBar16", &TForm1::TrackBar16Change},
    {"TrackBar17", &TForm1::TrackBar17Change}, {"TrackBar18", &TForm1::TrackBar18Change},
    {"TrackBar19", &TForm1::TrackBar19Change}, {"TrackBar20", &TForm1::TrackBar20Change},
};

struct CommandLineKeys {
    QLineEdit* TForm1::*line;
    void (TForm1::*keyDown)(int&, Qt::KeyboardModifiers);
    void (TForm1::*keyPress)(QChar&);
    void (TForm1::*keyUp)(int, Qt::KeyboardModifiers);
};
const CommandLineKeys kCommandLines[] = {
    {&TForm1::Edit10, &TForm1::Edit10KeyDown, &TForm1::Edit10KeyPress, &TForm1::Edit10KeyUp},
    {&TForm1::Edit10_, &TForm1::Edit10_KeyDown, &TForm1::Edit10_KeyPress, &TForm1::Edit10_KeyUp},
};

// One key press event carries both the key (KeyDown) and the character it
// types (KeyPress): the filter runs both handlers and swallows the event when
// either consumes its key.
class CommandLineFilter : public QObject {
public:
    explicit CommandLineFilter(TForm1* form) : QObject(form), m_form(form) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
            return false;
        for (const CommandLineKeys& row : kCommandLines) {
            if (watched == m_form->*row.line)
                return dispatch(row, static_cast<QKeyEvent*>(event));
        }
        return false;
    }

private:
    bool dispatch(const CommandLineKeys& row, QKeyEvent* event) {
        if (event->type() == QEvent::KeyRelease) {
            (m_form->*row.keyUp)(event->key(), event->modifiers());
            return false;
        }
        int key = event->key();
        // A held Enter repeats: one press sends one line, its repeats nothing.
        if (event->isAutoRepeat() && (key == Qt::Key_Return || key == Qt::Key_Enter))
            return true;
        (m_form->*row.keyDown)(key, event->modifiers());
        if (key == 0)
            return true;
        const QString text = event->text();
        if (text.size() != 1)
            return false;
        QChar ch = text.front();
        (m_form->*row.keyPress)(ch);
        return ch.isNull();
    }

    TForm1* m_form = nullptr;
};

void deliver(TForm1& form, const QString& text, commands::Destination to) {
    if (to == commands::Destination::Preview)
        form.DrawCmd0(text);
    else
        form.SendCmd0(text);
}

} // namespace

void TForm1::setupPanel() {
    for (const ClickWire& w : kClicks)
        connect(control<QAbstractButton>(w.control), &QAbstractButton::clicked, this, w.handler);
    for (const MouseWire& w : kMouseDowns) {
        if (auto* speedButton = control<SpeedButton>(w.control))
            connect(speedButton, &SpeedButton::mouseDown, this, w.handler);
        else
            connect(control<Button>(w.control), &Button::mouseDown, this, w.handler);
    }
    // Speed buttons never take the keyboard focus, so no jog goes out from a
    // stray Tab and Space.
    for (const commands::CommandRow& row : commands::kJogCommands)
        control<SpeedButton>(row.button)->setFocusPolicy(Qt::NoFocus);
    for (const ClickWire& w : kTrackBars)
        connect(control<QSlider>(w.control), &QSlider::valueChanged, this, w.handler);
    auto* filter = new CommandLineFilter(this);
    Edit10->installEventFilter(filter);
    Edit10_->installEventFilter(filter);
}

void TForm1::DrawCmd0(const QString& text) {
    // The preview reads what the controller would: one press, one line.
    const commands::LineCheck check = commands::checkLine(text);
    if (check.refusal != commands::Refusal::None) {
        refuseLine(text, check);
        return;
    }
    RichEdit1->setColor(QColor(128, 0, 128));
    RichEdit1->addLine(text);
    if (m_preview)
        m_preview->DrawCmd1(text + QLatin1Char('\n'));
}

void TForm1::sendCommand(const char* button, Qt::KeyboardModifiers shift) {
    const commands::CommandRow* row = commands::find(button);
    if (!row)
        return;
    const auto editText = [this](const char* edit) { return control<QLineEdit>(edit)->text(); };
    const QString line = commands::composeLine(*row, editText);
    const commands::Destination to = commands::destination(*row, shift);
    deliver(*this, line, to);
    if (to == commands::Destination::Controller)
        m_graphs.commandSent(line); // the heaters' set-points, for the graph
}

void TForm1::commandLineKeyDown(QLineEdit* line, int& key, Qt::KeyboardModifiers shift) {
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return;
    key = 0;
    deliver(*this, line->text(), commands::keyboardRule(shift));
}

void TForm1::commandLineKeyPress(QLineEdit* line, QChar& key) {
    if (key == QChar(13)) {
        key = QChar();
    } else if (key == QChar(27)) {
        key = QChar();
        line->clear();
    }
}

void TForm1::commandLineKeyUp(QLineEdit* line, QLineEdit* readout) {
    // Characters as they go out: one byte each, whatever the script.
    readout->setText(QString::number(cp1251::encode(line->text()).size()));
}

void TForm1::commandLineMouseDown(QLineEdit* line, Qt::KeyboardModifiers shift) {
    deliver(*this, line->text(), commands::mouseRule(shift));
}

void TForm1::Edit10KeyDown(int& key, Qt::KeyboardModifiers shift) {
    commandLineKeyDown(Edit10, key, shift);
}
void TForm1::Edit10_KeyDown(int& key, Qt::KeyboardModifiers shift) {
    commandLineKeyDown(Edit10_, key, shift);
}
void TForm1::Edit10KeyPress(QChar& key) {
    commandLineKeyPress(Edit10, key);
}
void TForm1::Edit10_KeyPress(QChar& key) {
    commandLineKeyPress(Edit10_, key);
}
void TForm1::Edit10KeyUp(int, Qt::KeyboardModifiers) {
    commandLineKeyUp(Edit10, Edit40);
}
void TForm1::Edit10_KeyUp(int, Qt::KeyboardModifiers) {
    commandLineKeyUp(Edit10_, Edit41);
}

// The send buttons act on the press of any mouse button and have no click
// handler, so Space on a focused send button does nothing.
void TForm1::Button2MouseDown(Qt::MouseButton, Qt::KeyboardModifiers shift) {
    commandLineMouseDown(Edit10, shift);
}
void TForm1::Button2_MouseDown(Qt::MouseButton, Qt::KeyboardModifiers shift) {
    commandLineMouseDown(Edit10_, shift);
}
void TForm1::Button11Click() {
    DrawCmd0(Edit10->text());
}
void TForm1::Button11_Click() {
    DrawCmd0(Edit10_->text());
}
