// The control panel driven through the real window: every composing control,
// the two command lines, the routing rules and the track bars. A line sent to
// the controller is echoed in blue as the receive view's last line; a line
// routed to the preview is echoed in purple and lands, with its LF, at the end
// of the preview's simulated input (its Edit2).
#include "app/Palette.h"
#include "app/TForm1.h"
#include "app/TForm2.h"
#include "protocol/ValueSelectors.h"
#include "tests/support/PictureChecks.h"
#include "tests/support/TForm1Probe.h"
#include "tests/support/TForm2Probe.h"
#include "tests/support/WindowFixture.h"
#include "widgets/LogView.h"
#include "widgets/Widgets.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSlider>
#include <QtTest>

namespace {

// These labels fill the "to" column of the tables and are what outcome returns, so a failed
// comparison prints a readable word. Any other text from outcome matches none of them.
const QString kController = QStringLiteral("controller");
const QString kPreview = QStringLiteral("preview");
const QString kNothing = QStringLiteral("nothing");

// One control with the line it composes. The control's name also serves as the data row's name, so
// it may appear only once in the table.
struct PressCase {
    const char* control;
    // Follows from the texts the boxes open with: with "1" in the x jog box, SpeedButton4 gives
    // "g-1;0;0". Changing an initial text in the layout changes the expected lines here.
    const char* line; // with the window's initial texts
    // False does not mean that Shift blocks the control: the line is still sent, but to the
    // controller as without Shift.
    bool shiftRoutes;
};
// Every composing control. The command lines start empty, so their buttons send
// an empty line.
constexpr PressCase kPresses[] = {
    {"SpeedButton11", "G-1", true},
    {"SpeedButton4", "g-1;0;0", false},
    {"SpeedButton5", "g1;0;0", false},
    {"SpeedButton12", "G1", true},
    {"SpeedButton9", "G;-1", true},
    {"SpeedButton2", "g0;-1;0", false},
    {"SpeedButton3", "g0;1;0", false},
    {"SpeedButton10", "G;1", true},
    {"SpeedButton13", "G;;1", true},
    {"SpeedButton6", "g0;0;1", false},
    {"SpeedButton7", "g0;0;-1", false},
    {"SpeedButton14", "G;;-1", true},
    {"SpeedButton8", "G0;0;0;1", false},
    {"SpeedButton16", "g0;0;0;1", false},
    {"SpeedButton17", "g0;0;0;-1", false},
    {"SpeedButton18", "G0;0;0;-1", false},
    {"SpeedButton19", "G0;0;0;0;1", false},
    {"SpeedButton20", "g0;0;0;0;1", false},
    {"SpeedButton21", "g0;0;0;0;-1", false},
    {"SpeedButton22", "G0;0;0;0;-1", false},
    {"Button5", "v10;50;2;50;50", false},
    {"Button6", "V10;50;2;50;50", false},
    {"Button7", "M10;10;256;1;1", false},
    {"Button8", "g0;0;0;0;0", true},
    {"Button1", "G0;0;0;0;0", true},
    {"Button9", "g0;0;0;0;0", true},
    {"Button10", "G0;0;0;0;0", true},
    {"Button15", "D5000;5000;5000;5000;5000", true},
    {"Button16", "D5000;5000;5000;-1;-1", true},
    {"Button12", "T200;0", true},
    {"Button13", "T0;0", true},
    {"Button2", "", true},
    {"Button2_", "", true},
};

// QTest::keyClicks takes Latin-1 only; a Cyrillic letter is typed the way a
// Russian layout delivers it: its own key code and text.
void typeText(QWidget* w, const QString& text) {
    // Qt's codes for Latin letters are their upper-case characters, and the same scheme is used
    // here for Cyrillic: "п" is sent with key code U+041F and its own text. Digits, spaces and
    // semicolons have no upper case and pass through unchanged.
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key(c.toUpper().unicode()), QString(c),
                            Qt::NoModifier);
}

} // namespace

// Most tests follow one pattern: mark the state of the receive view and the preview's input, act
// on a control, then ask outcome where the line went. init sets the first mark, and a test that
// acts more than once marks again in between when it wants each action judged alone.
class TestPanel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void pressEveryControl_data();
    void pressEveryControl();
    void editedTexts_data();
    void editedTexts();
    void mouseRule_data();
    void mouseRule();
    void keyboardRule_data();
    void keyboardRule();
    void keyboardActivation_data();
    void keyboardActivation();
    void heldKeySendsOnce_data();
    void heldKeySendsOnce();
    void repeatToldByTimestamp_data();
    void repeatToldByTimestamp();
    void jogButtonsTakeNoFocus();
    void escapeClears();
    void lengthReadout_data();
    void lengthReadout();
    void trackBars_data();
    void trackBars();
    void barThenPress_data();
    void barThenPress();
    void typedTextKeptUntilBarMoves();
    void initialTextsMatchBars();
    void writesScreenshot();

private:
    // What the last action put in the receive view: exactly one line expected.
    struct Outcome {
        // One of the labels above, or a description of what went wrong when the view and the
        // preview do not agree with any of them.
        QString to = kNothing;
        QString line;
    };
    // Remembers both places a line can show up in. Whatever a test prepares, such as setting focus
    // or text, belongs before this call, so that outcome judges only what comes after it.
    void mark() {
        m_mark = m_window.ui->RichEdit1->totalAdded();
        m_markInput = TForm2Probe(*m_window.preview).Edit2->text();
    }
    // Only reads, so it can be called repeatedly against the same mark, for instance after a press
    // and again after the release.
    Outcome outcome() const;
    // The control focused, a command line holding "G1", the view marked: a
    // key pressed now sends from there. Null if the focus did not come.
    QWidget* focusToSend(const QString& control) {
        // The name must be that of an existing control, since the pointer is used without a check.
        QWidget* w = widget(control);
        w->setFocus();
        // Focus may arrive only after events have been processed, so this waits up to two seconds
        // while running the event loop.
        if (!QTest::qWaitFor([w] { return w->hasFocus(); }, 2000))
            return nullptr;
        // Buttons fail this cast and keep their own state; only a command line gets the text,
        // which replaces whatever it held.
        if (auto* line = qobject_cast<QLineEdit*>(w))
            line->setText(QStringLiteral("G1"));
        mark();
        return w;
    }
    QWidget* widget(const QString& name) const { return m_window.form->findChild<QWidget*>(name); }
    QLineEdit* edit(const QString& name) const {
        return m_window.form->findChild<QLineEdit*>(name);
    }

    WindowFixture m_window;
    // The view's running total of added lines at the last mark. The difference from the current
    // total is the number of lines an action produced.
    qint64 m_mark = 0;
    // The preview's input text at the last mark. A routed line must extend exactly this text.
    QString m_markInput;
};

TestPanel::Outcome TestPanel::outcome() const {
    const LogView& view = *m_window.ui->RichEdit1;
    const qint64 added = view.totalAdded() - m_mark;
    if (added == 0)
        return {};
    // Two or more lines give a label such as "2 lines", which fails against every expected
    // destination. This is how the tests notice a command that was sent twice.
    if (added != 1)
        return {QStringLiteral("%1 lines").arg(added), view.lastLine()};
    const QColor color = view.lineColor(view.lineCount() - 1);
    const QString input = TForm2Probe(*m_window.preview).Edit2->text();
    // Blue alone is not enough: the preview's input must also be unchanged, otherwise a line
    // delivered to both places would pass as sent to the controller.
    if (color == QColor(palette::kSent) && input == m_markInput)
        return {kController, view.lastLine()};
    // The input must be the old text plus the echoed line plus LF. If "G1" is routed when the
    // input was empty, it must now be "G1" followed by LF.
    if (color == QColor(palette::kRouted) &&
        input == m_markInput + view.lastLine() + QLatin1Char('\n'))
        return {kPreview, view.lastLine()};
    // Colour and input contradict each other or the colour is unexpected, so both go into the
    // label for the failure message.
    return {color.name() + QStringLiteral(", preview input ") + input, view.lastLine()};
}

void TestPanel::init() {
    m_window.show(true);
    // Showing the window comes first, so that anything it writes at start lies before the mark and
    // is not counted as the test's own line.
    mark();
}

void TestPanel::cleanup() {
    m_window.stop();
}

// Each of the 33 table entries yields two rows, plain and with Shift, and the two execute buttons
// add four more: 70 in all.
void TestPanel::pressEveryControl_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<Qt::KeyboardModifiers>("held");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("to");
    for (const PressCase& p : kPresses) {
        QTest::newRow(p.control) << p.control << Qt::KeyboardModifiers() << p.line << kController;
        // The modifier is wrapped in KeyboardModifiers because the value must have exactly the
        // column's type; a bare ShiftModifier is a different type.
        QTest::addRow("%s with Shift", p.control)
            << p.control << Qt::KeyboardModifiers(Qt::ShiftModifier) << p.line
            << (p.shiftRoutes ? kPreview : kController);
    }
    // These two go to the preview with or without Shift, so they do not fit PressCase, whose plain
    // press expects the controller.
    for (const char* execute : {"Button11", "Button11_"}) {
        QTest::newRow(execute) << execute << Qt::KeyboardModifiers() << "" << kPreview;
        QTest::addRow("%s with Shift", execute)
            << execute << Qt::KeyboardModifiers(Qt::ShiftModifier) << "" << kPreview;
    }
}

// A full click: the mouse-down controls send on the press, and the click that
// follows sends nothing more.
void TestPanel::pressEveryControl() {
    QFETCH(QString, control);
    QFETCH(Qt::KeyboardModifiers, held);
    QFETCH(QString, line);
    QFETCH(QString, to);
    QWidget* w = widget(control);
    QVERIFY(w);
    // The click lands at the centre of the control, and a press and a release are both delivered
    // before the outcome is read.
    QTest::mouseClick(w, Qt::LeftButton, held, w->rect().center());
    const Outcome o = outcome();
    QCOMPARE(o.to, to);
    QCOMPARE(o.line, line);
}

void TestPanel::editedTexts_data() {
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("to");
    // The box's text is put into the line as it stands, after the button's own minus sign. A typed
    // "-5" therefore gives "--5"; nothing is parsed or simplified.
    QTest::newRow("x jog of -5") << "Edit1"
                                 << "-5"
                                 << "SpeedButton4"
                                 << "g--5;0;0" << kController;
    QTest::newRow("z jog of -3") << "Edit18"
                                 << "-3"
                                 << "SpeedButton7"
                                 << "g0;0;--3" << kController;
    // An empty box leaves its field empty and the separators in place, so z remains the third
    // field.
    QTest::newRow("empty z, G") << "Edit18"
                                << ""
                                << "SpeedButton13"
                                << "G;;" << kController;
    QTest::newRow("empty z, g") << "Edit18"
                                << ""
                                << "SpeedButton6"
                                << "g0;0;" << kController;
    // A semicolon typed into a box is not escaped. The x box alone fills two fields here, which
    // together with the other four makes six.
    QTest::newRow("5;5 in x: six fields") << "Edit2"
                                          << "5;5"
                                          << "Button1"
                                          << "G5;5;0;0;0;0" << kController;
    QTest::newRow("empty y of go") << "Edit3"
                                   << ""
                                   << "Button8"
                                   << "g0;;0;0;0" << kController;
    // The leading space and the Cyrillic letter must both survive: the line is neither trimmed nor
    // reduced to Latin text.
    QTest::newRow("typed command line") << "Edit10" << QString::fromUtf8(" G1;2 ж") << "Button2"
                                        << QString::fromUtf8(" G1;2 ж") << kController;
    QTest::newRow("second line executed") << "Edit10_"
                                          << "g5"
                                          << "Button11_"
                                          << "g5" << kPreview;
    // Button2 reads Edit10, which is still empty, so the expected line is empty even though
    // Edit10_ holds "g5".
    QTest::newRow("first line's button ignores the second") << "Edit10_"
                                                            << "g5"
                                                            << "Button2"
                                                            << "" << kController;
}

void TestPanel::editedTexts() {
    QFETCH(QString, edit);
    QFETCH(QString, text);
    QFETCH(QString, control);
    QFETCH(QString, line);
    QFETCH(QString, to);
    // The fetched string named edit hides the method of the same name, hence the explicit this.
    this->edit(edit)->setText(text);
    QTest::mouseClick(widget(control), Qt::LeftButton);
    const Outcome o = outcome();
    QCOMPARE(o.to, to);
    QCOMPARE(o.line, line);
}

// Two kinds of control are told apart here. Those bound to mouse-down accept any mouse button and
// look at Shift; those bound to a click need the left button.
void TestPanel::mouseRule_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<Qt::KeyboardModifiers>("held");
    QTest::addColumn<QString>("to");
    const Qt::KeyboardModifiers none;
    const Qt::KeyboardModifiers shift(Qt::ShiftModifier);
    const Qt::KeyboardModifiers ctrl(Qt::ControlModifier);
    const Qt::KeyboardModifiers ctrlShift(Qt::ControlModifier | Qt::ShiftModifier);
    QTest::newRow("send, left") << "Button2" << Qt::LeftButton << none << kController;
    QTest::newRow("send, right") << "Button2" << Qt::RightButton << none << kController;
    QTest::newRow("send, middle") << "Button2" << Qt::MiddleButton << none << kController;
    QTest::newRow("send, Ctrl+left") << "Button2" << Qt::LeftButton << ctrl << kController;
    QTest::newRow("send, Shift+left") << "Button2" << Qt::LeftButton << shift << kPreview;
    QTest::newRow("send, Shift+right") << "Button2" << Qt::RightButton << shift << kPreview;
    QTest::newRow("send, Shift+middle") << "Button2_" << Qt::MiddleButton << shift << kPreview;
    // With the mouse, Ctrl held as well does not cancel Shift's routing. The keyboard is stricter:
    // Ctrl+Shift+Enter goes to the controller.
    QTest::newRow("send, Ctrl+Shift+right")
        << "Button2_" << Qt::RightButton << ctrlShift << kPreview;
    QTest::newRow("jog G z, right") << "SpeedButton13" << Qt::RightButton << none << kController;
    QTest::newRow("jog G z, Ctrl+Shift+middle")
        << "SpeedButton13" << Qt::MiddleButton << ctrlShift << kPreview;
    QTest::newRow("heater, right") << "Button12" << Qt::RightButton << none << kController;
    QTest::newRow("GO, Shift+right") << "Button10" << Qt::RightButton << shift << kPreview;
    QTest::newRow("delay, Ctrl+Shift+left")
        << "Button16" << Qt::LeftButton << ctrlShift << kPreview;
    // Click-bound controls act on a left click only.
    QTest::newRow("jog g x, right") << "SpeedButton4" << Qt::RightButton << none << kNothing;
    QTest::newRow("speed v, right") << "Button5" << Qt::RightButton << none << kNothing;
    // Shift makes no difference to a click-bound control: a middle press still does nothing.
    QTest::newRow("execute, middle") << "Button11" << Qt::MiddleButton << shift << kNothing;
}

void TestPanel::mouseRule() {
    QFETCH(QString, control);
    QFETCH(Qt::MouseButton, button);
    QFETCH(Qt::KeyboardModifiers, held);
    QFETCH(QString, to);
    QWidget* w = widget(control);
    QTest::mousePress(w, button, held, w->rect().center());
    QCOMPARE(outcome().to, to); // on the press, before any release
    // The mark is not renewed, so a release that sent a second line would turn the result into "2
    // lines". For the click-bound rows it shows that a full right or middle click stays silent
    // too.
    QTest::mouseRelease(w, button, held, w->rect().center());
    QCOMPARE(outcome().to, to);
}

void TestPanel::keyboardRule_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("readout");
    QTest::addColumn<QString>("other");
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("held");
    QTest::addColumn<QString>("to");
    // Derives the dependent columns from the command line's name: Edit10 pairs with length box
    // Edit40 and has Edit10_ as the other line, while Edit10_ pairs with Edit41 and Edit10.
    const auto row = [](const char* name, const char* line, int key, Qt::KeyboardModifiers held,
                        const QString& to) {
        const bool first = QByteArray(line) == "Edit10";
        QTest::newRow(name) << line << (first ? "Edit40" : "Edit41")
                            << (first ? "Edit10_" : "Edit10") << key << held << to;
    };
    row("Enter", "Edit10", Qt::Key_Return, {}, kController);
    row("Shift+Enter", "Edit10", Qt::Key_Return, Qt::ShiftModifier, kPreview);
    // Shift routes only when no other real modifier is held; with Ctrl or Alt added, the line goes
    // to the controller as for plain Enter.
    row("Ctrl+Shift+Enter", "Edit10", Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier,
        kController);
    row("Alt+Shift+Enter", "Edit10", Qt::Key_Return, Qt::AltModifier | Qt::ShiftModifier,
        kController);
    row("Ctrl+Enter", "Edit10", Qt::Key_Return, Qt::ControlModifier, kController);
    // Enter on the keypad has its own key code and always carries the keypad flag, so that flag
    // must not count as an extra modifier.
    row("keypad Shift+Enter", "Edit10", Qt::Key_Enter, Qt::ShiftModifier | Qt::KeypadModifier,
        kPreview);
    row("second line, Enter", "Edit10_", Qt::Key_Return, {}, kController);
    row("second line, Shift+Enter", "Edit10_", Qt::Key_Return, Qt::ShiftModifier, kPreview);
}

// Enter routes the line, is consumed (the line edit never sees it), and leaves
// the text in place so that a second Enter sends the same command again.
void TestPanel::keyboardRule() {
    QFETCH(QString, line);
    QFETCH(QString, readout);
    QFETCH(QString, other);
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, held);
    QFETCH(QString, to);
    QLineEdit* e = edit(line);
    // Counts how often the line edit itself handles Enter. It must stay at 0, which shows the key
    // was taken before reaching the widget's own handling.
    QSignalSpy returns(e, &QLineEdit::returnPressed);
    QTest::keyClicks(e, QStringLiteral("G1;0"));
    // Placed after the typing so that only the Enter presses are judged.
    mark();
    for (int i = 0; i < 2; ++i) {
        QTest::keyClick(e, Qt::Key(key), held);
        const Outcome o = outcome();
        QCOMPARE(o.to, to);
        QCOMPARE(o.line, QStringLiteral("G1;0"));
        // Renewed for the second Enter; against the old mark its outcome would be "2 lines".
        mark();
    }
    QCOMPARE(returns.count(), 0);
    QCOMPARE(e->text(), QStringLiteral("G1;0"));
    // "G1;0" has four characters, and neither Enter may alter that count or write into the other
    // command line.
    QCOMPARE(edit(readout)->text(), QStringLiteral("4"));
    QVERIFY(edit(other)->text().isEmpty());
}

// Controls that send on mouse-down ignore the Space key, since no mouse press takes place. Those
// bound to a click do send, because Space clicks a focused button.
void TestPanel::keyboardActivation_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("to");
    QTest::newRow("send") << "Button2" << kNothing;
    QTest::newRow("second send") << "Button2_" << kNothing;
    QTest::newRow("GO") << "Button1" << kNothing;
    QTest::newRow("go") << "Button9" << kNothing;
    QTest::newRow("heater") << "Button13" << kNothing;
    QTest::newRow("delay") << "Button15" << kNothing;
    QTest::newRow("speed v") << "Button5" << kController;
    QTest::newRow("M") << "Button7" << kController;
    QTest::newRow("execute") << "Button11_" << kPreview;
}

void TestPanel::keyboardActivation() {
    QFETCH(QString, control);
    QFETCH(QString, to);
    QWidget* w = widget(control);
    w->setFocus();
    QTRY_VERIFY_WITH_TIMEOUT(w->hasFocus(), 2000);
    // Press and release together: a Qt button clicks when Space is let go, so a press alone would
    // prove nothing.
    QTest::keyClick(w, Qt::Key_Space);
    QCOMPARE(outcome().to, to);
}

void TestPanel::heldKeySendsOnce_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("releases"); // repeats come as release-press pairs, or presses only
    QTest::addColumn<QString>("to");
    // Auto-repeat reaches a program in two shapes, and each control is tried with both.
    for (bool releases : {true, false}) {
        const char* shape = releases ? "repeats with releases" : "repeated presses";
        QTest::addRow("Enter held in the first command line, %s", shape)
            << "Edit10" << int(Qt::Key_Return) << releases << kController;
        QTest::addRow("Enter held in the second command line, %s", shape)
            << "Edit10_" << int(Qt::Key_Return) << releases << kController;
        QTest::addRow("keypad Enter held, %s", shape)
            << "Edit10" << int(Qt::Key_Enter) << releases << kController;
        QTest::addRow("Space held on a command button, %s", shape)
            << "Button5" << int(Qt::Key_Space) << releases << kController;
        QTest::addRow("Space held on an execute button, %s", shape)
            << "Button11" << int(Qt::Key_Space) << releases << kPreview;
    }
}

// A held key repeats: the first press and the final release are real, the
// events between them are auto-repeated. One press sends one line.
void TestPanel::heldKeySendsOnce() {
    QFETCH(QString, control);
    QFETCH(int, key);
    QFETCH(bool, releases);
    QFETCH(QString, to);
    QWidget* w = focusToSend(control);
    QVERIFY(w);
    // A real key event carries its character as text, and for both Return and keypad Enter that is
    // a carriage return.
    const QString text = key == Qt::Key_Space ? QStringLiteral(" ") : QStringLiteral("\r");
    // The events are built by hand to set the auto-repeat flag, and are delivered at once, without
    // passing through the event queue.
    const auto send = [&](QEvent::Type type, bool repeat) {
        QKeyEvent event(type, key, Qt::NoModifier, text, repeat);
        QApplication::sendEvent(w, &event);
    };
    send(QEvent::KeyPress, false);
    // If the flag were ignored on a command line, the first press and these ten would send eleven
    // lines, and the destination would read "11 lines".
    for (int i = 0; i < 10; ++i) {
        if (releases)
            send(QEvent::KeyRelease, true);
        send(QEvent::KeyPress, true);
    }
    send(QEvent::KeyRelease, false);
    const Outcome o = outcome();
    QCOMPARE(o.to, to);
}

namespace {

// One key event of a sequence: a press or a release, Qt's flag, the event's
// own timestamp in milliseconds, and the key when it is not the row's own.
struct KeyStep {
    bool press;
    // Becomes the event's auto-repeat flag. False on a repeat stands for the case where Qt did not
    // recognise it.
    bool flagged;
    // Zero stands for an event without a timestamp.
    quint64 at;
    // Zero means the step uses the key of its data row.
    int otherKey = 0;
};
using KeySteps = QList<KeyStep>;

} // namespace

// Lets the list be stored as a test-data column. The macro has to stand at global scope, which is
// why the unnamed namespace is closed before it.
Q_DECLARE_METATYPE(KeySteps)

void TestPanel::repeatToldByTimestamp_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("key");
    QTest::addColumn<KeySteps>("steps");
    QTest::addColumn<int>("lines"); // lines sent or routed
    // X's repeat when Qt misses it: release/press pairs at one timestamp, unflagged.
    const KeySteps unflaggedHold = {{true, false, 1000}, {false, false, 1500},
                                    {true, false, 1500}, {false, false, 1540},
                                    {true, false, 1540}, {false, false, 4000}};
    // The hold switches between flagged and unflagged pairs, and the unflagged press at 1540
    // follows a release with the same timestamp. The guard must therefore keep track of releases
    // among flagged events too.
    const KeySteps mixedHold = {{true, false, 1000},  {false, true, 1500}, {true, true, 1500},
                                {false, false, 1540}, {true, false, 1540}, {false, true, 1580},
                                {true, true, 1580},   {false, false, 6000}};
    // The gap between release and second press is 1300 - 1100 = 200 ms, far too long for a repeat.
    const KeySteps twoPresses = {
        {true, false, 1000}, {false, false, 1100}, {true, false, 1300}, {false, false, 1400}};
    // Together with the next list this pins the limit: 1530 - 1500 = 30 ms still counts as a
    // repeat, 31 ms does not. No final release is needed, as the count depends on the presses.
    const KeySteps nearlyAtOnce = {{true, false, 1000}, {false, false, 1500}, {true, false, 1530}};
    const KeySteps justBeyond = {{true, false, 1000}, {false, false, 1500}, {true, false, 1531}};
    // The timestamps behave as a 32-bit clock that starts again at 0. From 0xFFFFFFF8 to the wrap
    // is 8 ms and from there to 0x8 another 8, so the gap is 16 ms and the press is a repeat. A
    // plain subtraction in 64 bits would miss that.
    const KeySteps acrossTheWrap = {
        {true, false, 0xFFFFFF00u}, {false, false, 0xFFFFFFF8u}, {true, false, 0x8}};
    // All three times are 0, so the gap looks like 0 ms. Zero must be treated as unknown,
    // otherwise the second press would be swallowed.
    const KeySteps untimed = {{true, false, 0}, {false, false, 0}, {true, false, 0}};
    // A fast typist or a keyboard wedge: "1" let go, then the key 10 ms later.
    const KeySteps afterAnotherKey = {{true, false, 1000, Qt::Key_1},
                                      {false, false, 1490, Qt::Key_1},
                                      {true, false, 1500},
                                      {false, false, 1600}};
    // The guard is tried on command lines, on speed and M buttons and on an execute button, with
    // Return, keypad Enter and Space, since these may be handled along different paths.
    const struct {
        const char* control;
        int key;
        const char* where;
    } controls[] = {
        {"Edit10", Qt::Key_Return, "Enter in the first command line"},
        {"Edit10_", Qt::Key_Enter, "keypad Enter in the second command line"},
        {"Button5", Qt::Key_Return, "Enter on Speed_v"},
        {"Button5", Qt::Key_Space, "Space on Speed_v"},
        {"Button7", Qt::Key_Space, "Space on M"},
        {"Button11", Qt::Key_Return, "Enter on Выполнить"},
    };
    // Six controls with four sequences each give 24 rows. The rows after the loop test the limits
    // on a single control.
    for (const auto& c : controls) {
        QTest::addRow("%s: a hold whose repeats Qt did not flag sends one line", c.where)
            << c.control << c.key << unflaggedHold << 1;
        QTest::addRow("%s: flagged and unflagged repeats in one hold send one line", c.where)
            << c.control << c.key << mixedHold << 1;
        QTest::addRow("%s: a press 200 ms after the release sends again", c.where)
            << c.control << c.key << twoPresses << 2;
        // The release 10 ms earlier belongs to the key 1, not to the row's key, so the short gap
        // must not turn the press into a repeat.
        QTest::addRow("%s: 10 ms after another key's release still sends", c.where)
            << c.control << c.key << afterAnotherKey << 1;
    }
    QTest::newRow("a press 30 ms after the release is still the repeat")
        << "Edit10" << int(Qt::Key_Return) << nearlyAtOnce << 1;
    QTest::newRow("a press 31 ms after the release is a press of its own")
        << "Edit10" << int(Qt::Key_Return) << justBeyond << 2;
    QTest::newRow("a repeat across the wrap of the X clock sends nothing")
        << "Button6" << int(Qt::Key_Return) << acrossTheWrap << 1;
    QTest::newRow("events without a timestamp go by Qt's flag alone")
        << "Edit10" << int(Qt::Key_Return) << untimed << 2;
}

// The guard looks at the events' own timestamps, not at Qt's flag alone.
void TestPanel::repeatToldByTimestamp() {
    QFETCH(QString, control);
    QFETCH(int, key);
    QFETCH(KeySteps, steps);
    QFETCH(int, lines);
    QWidget* w = focusToSend(control);
    QVERIFY(w);
    const QString text = key == Qt::Key_Space ? QStringLiteral(" ") : QStringLiteral("\r");
    // Keypad Enter is sent with the flag that a real one carries; without it the event would not
    // match what the window receives from a keyboard.
    const Qt::KeyboardModifiers held = key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier;
    for (const KeyStep& step : steps) {
        const bool other = step.otherKey != 0;
        // A step with another key takes that key's own code and character, here "1", and no
        // modifiers, like ordinary typing.
        QKeyEvent event(step.press ? QEvent::KeyPress : QEvent::KeyRelease,
                        other ? step.otherKey : key, other ? Qt::NoModifier : held,
                        other ? QKeySequence(step.otherKey).toString() : text, step.flagged);
        // Must be set before the event is sent, because the window handles it during the call.
        event.setTimestamp(step.at);
        QApplication::sendEvent(w, &event);
    }
    // The number of lines is compared and not the outcome, since some rows expect two. The view
    // echoes both sent and routed lines, so either kind counts.
    QCOMPARE(m_window.ui->RichEdit1->totalAdded() - m_mark, qint64(lines));
}

// Tab walks the whole window and never stops on a jog button.
void TestPanel::jogButtonsTakeNoFocus() {
    // Only the active window can give a control keyboard focus, so it is activated before the
    // focus is requested.
    m_window.form->activateWindow();
    m_window.ui->Edit10->setFocus();
    QTRY_VERIFY_WITH_TIMEOUT(m_window.ui->Edit10->hasFocus(), 2000);
    QSet<QWidget*> visited;
    // Well beyond one round of the window, so a control reached late in the order is still
    // visited; repeated visits collapse in the set.
    for (int i = 0; i < 200; ++i) {
        // The key goes to whichever control has focus at that moment, so each Tab continues from
        // where the last one ended.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited.insert(QApplication::focusWidget());
    }
    QVERIFY(visited.contains(widget(QStringLiteral("Button5")))); // the walk went round
    for (QWidget* w : visited) {
        // GroupBox3 is the parent that sets jog buttons apart; a speed button outside it may take
        // focus.
        const bool jog = qobject_cast<SpeedButton*>(w) &&
                         w->parentWidget() == widget(QStringLiteral("GroupBox3"));
        QVERIFY2(!jog, qPrintable(w->objectName()));
    }
    QCOMPARE(outcome().to, kNothing);
}

void TestPanel::escapeClears() {
    QTest::keyClicks(m_window.ui->Edit10, QStringLiteral("G5"));
    QTest::keyClicks(m_window.ui->Edit10_, QStringLiteral("g7"));
    QCOMPARE(m_window.ui->Edit40->text(), QStringLiteral("2"));
    // Escape must empty only the line it is pressed in and bring that line's length to 0. The
    // second line and its count of 2 are checked to be untouched.
    QTest::keyClick(m_window.ui->Edit10, Qt::Key_Escape);
    QVERIFY(m_window.ui->Edit10->text().isEmpty());
    QCOMPARE(m_window.ui->Edit40->text(), QStringLiteral("0"));
    QCOMPARE(m_window.ui->Edit10_->text(), QStringLiteral("g7"));
    QCOMPARE(m_window.ui->Edit41->text(), QStringLiteral("2"));
    QCOMPARE(outcome().to, kNothing);
    // An empty line still goes out: the controller gets a lone line feed.
    QTest::keyClick(m_window.ui->Edit10, Qt::Key_Return);
    // Still measured from the mark set in init. Typing and Escape added nothing, so the single
    // line found here is the one Enter sent.
    QCOMPARE(outcome().to, kController);
    QCOMPARE(outcome().line, QString());
}

void TestPanel::lengthReadout_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("readout");
    QTest::addColumn<QString>("preset"); // set without a key, so nothing counts it yet
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("released"); // a key pressed and released last; 0 for none
    QTest::addColumn<QString>("count");
    QTest::newRow("typed") << "Edit10"
                           << "Edit40"
                           << ""
                           << "G1;0" << 0 << "4";
    QTest::newRow("spaces count") << "Edit10"
                                  << "Edit40"
                                  << ""
                                  << " a b " << 0 << "5";
    QTest::newRow("Cyrillic letters count one each")
        << "Edit10"
        << "Edit40"
        << "" << QString::fromUtf8("Привет") << 0 << "6";
    QTest::newRow("second line") << "Edit10_"
                                 << "Edit41"
                                 << ""
                                 << "abc" << 0 << "3";
    // Releasing a key that types nothing still refreshes the count, from the stale 0 to the 5
    // characters preset in the line.
    QTest::newRow("Shift released") << "Edit10"
                                    << "Edit40"
                                    << "abcde"
                                    << "" << int(Qt::Key_Shift) << "5";
    QTest::newRow("Ctrl released") << "Edit10_"
                                   << "Edit41"
                                   << "ab"
                                   << "" << int(Qt::Key_Control) << "2";
    // Setting the text leaves the cursor at its end, so Backspace turns "abc" into "ab" and the
    // count must be 2, the length after the edit and not before it.
    QTest::newRow("Backspace") << "Edit10"
                               << "Edit40"
                               << "abc"
                               << "" << int(Qt::Key_Backspace) << "2";
}

void TestPanel::lengthReadout() {
    QFETCH(QString, line);
    QFETCH(QString, readout);
    QFETCH(QString, preset);
    QFETCH(QString, typed);
    QFETCH(int, released);
    QFETCH(QString, count);
    QLineEdit* e = edit(line);
    e->setText(preset);
    // Text set by the program leaves the count at 0. That proves the later value comes from the
    // key events and not from a text change.
    QCOMPARE(edit(readout)->text(), QStringLiteral("0"));
    typeText(e, typed);
    if (released)
        QTest::keyClick(e, Qt::Key(released));
    QCOMPARE(edit(readout)->text(), count);
    QCOMPARE(outcome().to, kNothing);
}

// The position is an index into the list of the bar, not the value itself: position 7 on the z jog
// bar stands for 100.
void TestPanel::trackBars_data() {
    QTest::addColumn<QString>("bar");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("text");
    QTest::newRow("jog x last") << "TrackBar1" << 12 << "Edit1"
                                << "1500";
    QTest::newRow("jog x first") << "TrackBar1" << 0 << "Edit1"
                                 << "1";
    QTest::newRow("jog z 100") << "TrackBar9" << 7 << "Edit18"
                               << "100";
    QTest::newRow("jog e 250") << "TrackBar20" << 9 << "Edit34"
                               << "250";
    QTest::newRow("speed x v first") << "TrackBar2" << 0 << "Edit11"
                                     << "2";
    QTest::newRow("speed e V last") << "TrackBar16" << 8 << "Edit25"
                                    << "1000";
    QTest::newRow("speed z v 20") << "TrackBar6" << 3 << "Edit15"
                                  << "20";
    // This row and the two after it fix three neighbouring entries of one list, 200, 256 and 500,
    // so a missing or shifted entry shows up.
    QTest::newRow("Mx z 256") << "TrackBar12" << 9 << "Edit21"
                              << "256";
    QTest::newRow("Mx z 200") << "TrackBar12" << 8 << "Edit21"
                              << "200";
    QTest::newRow("Mx z 500") << "TrackBar12" << 10 << "Edit21"
                              << "500";
    QTest::newRow("Mx x last entry") << "TrackBar10" << 11 << "Edit19"
                                     << "1000";
    // This bar goes one position further than its list. Index 11 is the last entry, and 12 repeats
    // its text, 1000, in place of reading beyond the end.
    QTest::newRow("Mx x past the list") << "TrackBar10" << 12 << "Edit19"
                                        << "1000";
    QTest::newRow("Mx e past the list") << "TrackBar18" << 12 << "Edit27"
                                        << "1000";
    QTest::newRow("Mx c first") << "TrackBar17" << 0 << "Edit26"
                                << "1";
}

// The bar is moved away first, so that it changes even to its initial position,
// and the box holds typed text that the move must replace.
void TestPanel::trackBars() {
    QFETCH(QString, bar);
    QFETCH(int, position);
    QFETCH(QString, edit);
    QFETCH(QString, text);
    auto* slider = m_window.form->findChild<QSlider*>(bar);
    QVERIFY(slider);
    // A slider signals only a change of value, so setting 0 on a bar already at 0 would run no
    // handler. For position 0 it goes to 1 first, for the others to 0.
    slider->setValue(position == 0 ? 1 : 0);
    // Comes after the first move, whose handler would otherwise overwrite it.
    this->edit(edit)->setText(QStringLiteral("typed"));
    slider->setValue(position);
    QCOMPARE(this->edit(edit)->text(), text);
}

void TestPanel::barThenPress_data() {
    QTest::addColumn<QString>("bar");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("line");
    // Position 8 stands for 1000, which lands in the fourth field of the v command.
    QTest::newRow("c speed of set v") << "TrackBar13" << 8 << "Button5"
                                      << "v10;50;2;1000;50";
    // The same bar moved the same way must leave the V command alone, because that set reads boxes
    // of its own.
    QTest::newRow("set V keeps its c") << "TrackBar13" << 8 << "Button6"
                                       << "V10;50;2;50;50";
    QTest::newRow("z jog") << "TrackBar9" << 7 << "SpeedButton6"
                           << "g0;0;100";
    QTest::newRow("Mx past the list") << "TrackBar12" << 12 << "Button7"
                                      << "M10;10;1000;1;1";
}

void TestPanel::barThenPress() {
    QFETCH(QString, bar);
    QFETCH(int, position);
    QFETCH(QString, control);
    QFETCH(QString, line);
    // The way an operator moves it: the keyboard on the focused bar. Position 0
    // is at the top, so PageDown moves down the list.
    auto* slider = m_window.form->findChild<QSlider*>(bar);
    slider->setFocus();
    while (slider->value() < position) {
        const int before = slider->value();
        QTest::keyClick(slider, Qt::Key_PageDown);
        // A key press that does not move the bar fails the test here; otherwise the loop would
        // never end.
        QVERIFY(slider->value() > before);
    }
    // The loop stops at or beyond the target, so this makes sure that PageDown steps did not jump
    // over it.
    QCOMPARE(slider->value(), position);
    QTest::mouseClick(widget(control), Qt::LeftButton);
    QCOMPARE(outcome().line, line);
}

void TestPanel::typedTextKeptUntilBarMoves() {
    QLineEdit* value = edit(QStringLiteral("Edit1"));
    auto* bar = m_window.form->findChild<QSlider*>(QStringLiteral("TrackBar1"));
    // With the old text selected, the typed "7" replaces it; otherwise it would be added to the
    // "1" already there.
    value->selectAll();
    QTest::keyClicks(value, QStringLiteral("7"));
    QCOMPARE(bar->value(), 0); // typing does not move the bar
    QTest::mouseClick(widget(QStringLiteral("SpeedButton5")), Qt::LeftButton);
    QCOMPARE(outcome().line, QStringLiteral("g7;0;0"));
    QTest::mouseClick(widget(QStringLiteral("SpeedButton12")), Qt::LeftButton);
    // Two lines have been added since the mark, so outcome would report "2 lines". The last line
    // is read directly instead.
    QCOMPARE(m_window.ui->RichEdit1->lastLine(), QStringLiteral("G7"));
    // Position 3 stands for 10 in this list, and moving the bar discards the typed 7. The new mark
    // below then isolates the next press.
    bar->setValue(3);
    mark();
    QTest::mouseClick(widget(QStringLiteral("SpeedButton5")), Qt::LeftButton);
    QCOMPARE(outcome().line, QStringLiteral("g10;0;0"));
}

// The window opens consistent without a handler having run: each box shows
// its list's entry at its bar's position.
void TestPanel::initialTextsMatchBars() {
    for (const selectors::SelectorRow& row : selectors::kSelectors) {
        auto* bar = m_window.form->findChild<QSlider*>(QString::fromLatin1(row.trackBar));
        QVERIFY2(bar, row.trackBar);
        // Nothing has been moved yet, so this compares the texts set by the layout with the ones
        // the handler would produce.
        QCOMPARE(edit(QString::fromLatin1(row.edit))->text(),
                 selectors::valueText(row.list, bar->value()));
        // A bar normally ends at the last index of its list. The Mx bars are exempt because they
        // go past it, as the rows for position 12 in trackBars_data show.
        QVERIFY2(bar->maximum() == int(row.list.size) - 1 ||
                     row.list.values == selectors::kMx.values,
                 row.trackBar);
    }
}

// The picture shows sent lines in blue and routed ones in purple.
void TestPanel::writesScreenshot() {
    m_window.form->findChild<QSlider*>(QStringLiteral("TrackBar13"))->setValue(8);
    QTest::mouseClick(widget(QStringLiteral("Button5")), Qt::LeftButton);
    // Shift routes this jog to the preview, so it gives a purple line beside the blue one from
    // Button5. The typed command below adds a second purple one.
    QTest::mouseClick(widget(QStringLiteral("SpeedButton13")), Qt::LeftButton, Qt::ShiftModifier);
    QTest::keyClicks(m_window.ui->Edit10, QStringLiteral("G10;20"));
    QTest::keyClick(m_window.ui->Edit10, Qt::Key_Return, Qt::ShiftModifier);
    QTest::qWait(60); // let the receive view repaint
    const QImage picture = m_window.form->grab().toImage();
    // The search is limited to the receive view, so the same colours elsewhere in the window
    // cannot satisfy the checks.
    const QRect view = regionIn(*m_window.form, *m_window.ui->RichEdit1);
    // Text edges are blended with the background when drawn, so the check asks for a minimum
    // number of pixels near the colour and not for an exact amount.
    QVERIFY(pixelsNear(picture, view, palette::kSent) > 50);
    QVERIFY(pixelsNear(picture, view, palette::kRouted) > 50);
    const QString path = QStringLiteral(CNC_ARTIFACTS "/panel.png");
    QVERIFY(picture.save(path));
}

QTEST_MAIN(TestPanel)
#include "test_panel.moc"
