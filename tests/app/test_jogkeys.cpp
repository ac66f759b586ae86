// The armed jog keys through the real window on a pseudo-terminal: nothing
// moves until Ctrl+J arms them; then each key puts on the wire exactly what
// its axis's inner step arrow puts there, once per physical press however the
// X server repeats it; keys in a focused text box type; the keys disarm on
// Esc, the port's close and loss, and the window losing the focus.
#include "app/JogKeyboard.h"
#include "app/Palette.h"
#include "app/TForm1.h"
#include "tests/support/ConsoleFixture.h"
#include "tests/support/PtyController.h"
#include "tests/support/TForm1Probe.h"
#include "widgets/LogView.h"
#include "widgets/Widgets.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QtTest>

namespace {

const QString kPortName = QStringLiteral("COM9");
constexpr Qt::KeyboardModifiers kNone = Qt::NoModifier;
constexpr Qt::KeyboardModifiers kPad = Qt::KeypadModifier;

} // namespace

class TestJogKeys : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void disarmedKeysSendNothing();
    void armedKeySendsTheArrowsLine_data();
    void armedKeySendsTheArrowsLine();
    void modifiersRouteOrStopTheKey_data();
    void modifiersRouteOrStopTheKey();
    void aRefusedStepIsRefusedAsByTheArrow();
    void heldKeySendsOneLine();
    void keysInAFocusedBoxTypeInstead_data();
    void keysInAFocusedBoxTypeInstead();
    void aControlMadeLaterIsWatchedToo();
    void disarmedBy_data();
    void disarmedBy();
    void armingNeedsTheOpenPort();
    void armedLookIsShown();

private:
    JogKeyboard& keys() const { return *m_console.form->findChild<JogKeyboard*>(); }
    QWidget* target() const {
        QWidget* f = m_console.form->focusWidget();
        return f ? f : m_console.form.get();
    }
    // A key event as the X server sends it, to the focused widget.
    void send(QEvent::Type type, int key, Qt::KeyboardModifiers held, quint64 at,
              const QString& text = {}) {
        QKeyEvent event(type, key, held, text);
        event.setTimestamp(at);
        QApplication::sendEvent(target(), &event);
    }
    // One press and release, apart from any other.
    void tap(int key, Qt::KeyboardModifiers held = kNone, const QString& text = {}) {
        m_time += 500;
        send(QEvent::KeyPress, key, held, m_time, text);
        send(QEvent::KeyRelease, key, held, m_time + 80, text);
        m_time += 80;
    }
    void focusWindow() {
        m_console.form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_console.form.get()));
        m_console.form->setFocus();
        QTRY_VERIFY_WITH_TIMEOUT(m_console.form->hasFocus(), 2000);
    }
    void arm() {
        focusWindow();
        tap(Qt::Key_J, Qt::ControlModifier);
        QVERIFY(keys().armed());
    }
    QByteArray wire() { return m_console.pty->readUntilQuiet(200); }
    // Lines the receive view gained since the last call, with where they went.
    QStringList echoed() {
        QStringList lines;
        const LogView& view = *m_console.ui->RichEdit1;
        for (qint64 id = m_seen; id < view.totalAdded(); ++id) {
            const int i = int(id - (view.totalAdded() - view.lineCount()));
            const QColor color = view.lineColor(i);
            const QString to = color == QColor(palette::kRouted)    ? QStringLiteral("preview: ")
                               : color == QColor(palette::kRefused) ? QStringLiteral("refused: ")
                                                                    : QStringLiteral("sent: ");
            lines << to + view.lineText(i);
        }
        m_seen = view.totalAdded();
        return lines;
    }

    ConsoleFixture m_console;
    qint64 m_seen = 0;
    quint64 m_time = 100000;
};

void TestJogKeys::initTestCase() {
    m_console.useHome();
}

void TestJogKeys::init() {
    m_console.start(kPortName, {true, {}, true, {}});
    m_seen = m_console.ui->RichEdit1->totalAdded();
}

void TestJogKeys::cleanup() {
    m_console.stop();
}

void TestJogKeys::disarmedKeysSendNothing() {
    focusWindow();
    QVERIFY(!keys().armed());
    for (int key : {Qt::Key_Left, Qt::Key_Right, Qt::Key_Up, Qt::Key_Down, Qt::Key_PageUp,
                    Qt::Key_PageDown, Qt::Key_Home, Qt::Key_End, Qt::Key_Insert, Qt::Key_Delete})
        tap(key);
    for (int key : {Qt::Key_4, Qt::Key_6, Qt::Key_8, Qt::Key_2, Qt::Key_9, Qt::Key_3, Qt::Key_7,
                    Qt::Key_1, Qt::Key_Plus, Qt::Key_Minus})
        tap(key, kPad);
    QCOMPARE(wire(), QByteArray());
    QCOMPARE(echoed(), QStringList());
}

void TestJogKeys::armedKeySendsTheArrowsLine_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("held");
    QTest::addColumn<QString>("arrow");
    QTest::addColumn<QString>("step"); // typed into the arrow's step box
    QTest::addColumn<QByteArray>("line");
    const struct {
        const char* name;
        int key;
        Qt::KeyboardModifiers held;
        const char* arrow;
        const char* step;
        const char* line;
    } rows[] = {
        {"Left steps x back", Qt::Key_Left, kNone, "SpeedButton4", "1", "g-1;0;0\n"},
        {"Right steps x on by its box", Qt::Key_Right, kNone, "SpeedButton5", "2.5", "g2.5;0;0\n"},
        {"keypad 4 steps x back", Qt::Key_4, kPad, "SpeedButton4", "5", "g-5;0;0\n"},
        {"keypad 6 steps x on", Qt::Key_6, kPad, "SpeedButton5", "1", "g1;0;0\n"},
        {"keypad Right without Num Lock steps x on", Qt::Key_Right, kPad, "SpeedButton5", "1",
         "g1;0;0\n"},
        {"Up presses y's inner up arrow", Qt::Key_Up, kNone, "SpeedButton2", "10", "g0;-10;0\n"},
        {"Down presses y's inner down arrow", Qt::Key_Down, kNone, "SpeedButton3", "0.1",
         "g0;0.1;0\n"},
        {"keypad 8 is Up", Qt::Key_8, kPad, "SpeedButton2", "1", "g0;-1;0\n"},
        {"keypad 2 is Down", Qt::Key_2, kPad, "SpeedButton3", "1", "g0;1;0\n"},
        {"PgUp steps z up", Qt::Key_PageUp, kNone, "SpeedButton6", "3", "g0;0;3\n"},
        {"PgDn steps z down", Qt::Key_PageDown, kNone, "SpeedButton7", "3", "g0;0;-3\n"},
        {"keypad 9 is PgUp", Qt::Key_9, kPad, "SpeedButton6", "1", "g0;0;1\n"},
        {"keypad 3 is PgDn", Qt::Key_3, kPad, "SpeedButton7", "1", "g0;0;-1\n"},
        {"Home steps c up", Qt::Key_Home, kNone, "SpeedButton16", "4", "g0;0;0;4\n"},
        {"End steps c down", Qt::Key_End, kNone, "SpeedButton17", "4", "g0;0;0;-4\n"},
        {"keypad 7 is Home", Qt::Key_7, kPad, "SpeedButton16", "1", "g0;0;0;1\n"},
        {"keypad 1 is End", Qt::Key_1, kPad, "SpeedButton17", "1", "g0;0;0;-1\n"},
        {"Insert steps e up", Qt::Key_Insert, kNone, "SpeedButton20", "20", "g0;0;0;0;20\n"},
        {"Delete steps e down", Qt::Key_Delete, kNone, "SpeedButton21", "20", "g0;0;0;0;-20\n"},
        {"keypad + is Insert", Qt::Key_Plus, kPad, "SpeedButton20", "1", "g0;0;0;0;1\n"},
        {"keypad - is Delete", Qt::Key_Minus, kPad, "SpeedButton21", "1", "g0;0;0;0;-1\n"},
    };
    for (const auto& r : rows)
        QTest::newRow(r.name) << r.key << r.held << r.arrow << r.step << QByteArray(r.line);
}

// The key and a click on its arrow put the same bytes on the wire.
void TestJogKeys::armedKeySendsTheArrowsLine() {
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, held);
    QFETCH(QString, arrow);
    QFETCH(QString, step);
    QFETCH(QByteArray, line);
    const commands::CommandRow* row = commands::find(arrow.toStdString());
    QVERIFY(row);
    m_console.ui->control<QLineEdit>(row->edits[0])->setText(step);
    QTest::mouseClick(m_console.ui->control<QWidget>(qPrintable(arrow)), Qt::LeftButton);
    const QByteArray clicked = wire();
    QCOMPARE(clicked, line);
    arm();
    echoed();
    tap(key, held);
    QCOMPARE(wire(), clicked);
    QCOMPARE(echoed(),
             QStringList{QStringLiteral("sent: ") + QString::fromLatin1(line.chopped(1))});
    QVERIFY(keys().armed()); // a jog leaves the keys armed for the next
    // The main block's digits type no jog: only the keypad's do.
    if (held.testFlag(Qt::KeypadModifier) && key >= Qt::Key_0 && key <= Qt::Key_9) {
        tap(key);
        QCOMPARE(wire(), QByteArray());
    }
}

void TestJogKeys::modifiersRouteOrStopTheKey_data() {
    QTest::addColumn<Qt::KeyboardModifiers>("held");
    QTest::addColumn<QStringList>("echo");
    QTest::newRow("Shift sends the step to the preview")
        << Qt::KeyboardModifiers(Qt::ShiftModifier) << QStringList{"preview: g1;0;0"};
    QTest::newRow("Shift on the keypad too")
        << (Qt::ShiftModifier | Qt::KeypadModifier) << QStringList{"preview: g1;0;0"};
    QTest::newRow("Ctrl sends nothing")
        << Qt::KeyboardModifiers(Qt::ControlModifier) << QStringList{};
    QTest::newRow("Alt sends nothing") << Qt::KeyboardModifiers(Qt::AltModifier) << QStringList{};
    QTest::newRow("Shift and Ctrl send nothing")
        << (Qt::ShiftModifier | Qt::ControlModifier) << QStringList{};
}

void TestJogKeys::modifiersRouteOrStopTheKey() {
    QFETCH(Qt::KeyboardModifiers, held);
    QFETCH(QStringList, echo);
    arm();
    echoed();
    tap(Qt::Key_Right, held);
    QCOMPARE(wire(), QByteArray());
    QCOMPARE(echoed(), echo);
}

void TestJogKeys::aRefusedStepIsRefusedAsByTheArrow() {
    auto* step = m_console.ui->control<QLineEdit>("Edit1");
    step->setText(QStringLiteral("1\x1b"));
    QTest::mouseClick(m_console.ui->control<QWidget>("SpeedButton5"), Qt::LeftButton);
    const QStringList byArrow = echoed();
    const QString panel = m_console.ui->StatusBar1->panelText(StatusBar::Panel::Port);
    QCOMPARE(byArrow.size(), 1);
    QVERIFY(byArrow.first().startsWith(QStringLiteral("refused: ")));
    m_console.ui->StatusBar1->setPanelText(StatusBar::Panel::Port, QString());
    arm();
    tap(Qt::Key_Right);
    QCOMPARE(echoed(), byArrow);
    QCOMPARE(m_console.ui->StatusBar1->panelText(StatusBar::Panel::Port), panel);
    QCOMPARE(wire(), QByteArray());
}

// X repeats a held key as release/press pairs with one timestamp, split
// across reads so that Qt may not flag them: one line for the hold, and one
// for the next press after a real release.
void TestJogKeys::heldKeySendsOneLine() {
    arm();
    quint64 t = m_time + 1000;
    send(QEvent::KeyPress, Qt::Key_Right, kNone, t);
    t += 500; // the repeat delay, then a pair every 33 ms for three seconds
    for (int i = 0; i < 75; ++i, t += 33) {
        send(QEvent::KeyRelease, Qt::Key_Right, kNone, t);
        send(QEvent::KeyPress, Qt::Key_Right, kNone, t);
    }
    send(QEvent::KeyRelease, Qt::Key_Right, kNone, t + 10);
    QCOMPARE(wire(), QByteArray("g1;0;0\n"));
    // Qt's own repeat flag counts too.
    t += 400;
    send(QEvent::KeyPress, Qt::Key_Left, kNone, t);
    for (int i = 0; i < 5; ++i) {
        QKeyEvent again(QEvent::KeyPress, Qt::Key_Left, kNone, QString(), true);
        again.setTimestamp(t + 500 + 33 * quint64(i));
        QApplication::sendEvent(target(), &again);
    }
    send(QEvent::KeyRelease, Qt::Key_Left, kNone, t + 800);
    QCOMPARE(wire(), QByteArray("g-1;0;0\n"));
    // Let go and pressed again: a line each.
    tap(Qt::Key_Right);
    tap(Qt::Key_Right);
    QCOMPARE(wire(), QByteArray("g1;0;0\ng1;0;0\n"));
}

void TestJogKeys::keysInAFocusedBoxTypeInstead_data() {
    QTest::addColumn<QString>("box");
    QTest::newRow("the command line") << "Edit10";
    QTest::newRow("the second command line") << "Edit10_";
    QTest::newRow("a step box") << "Edit1";
    QTest::newRow("a speed box") << "Edit13";
}

// Armed, then a click into a box: the box takes the keys, the arming is gone,
// and G5 typed there sends nothing until Enter.
void TestJogKeys::keysInAFocusedBoxTypeInstead() {
    QFETCH(QString, box);
    arm();
    auto* edit = m_console.ui->control<QLineEdit>(qPrintable(box));
    edit->setText(QString());
    QTest::mouseClick(edit, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(edit->hasFocus(), 2000);
    QVERIFY(!keys().armed());
    tap(Qt::Key_G, Qt::ShiftModifier, QStringLiteral("G"));
    tap(Qt::Key_5, kNone, QStringLiteral("5"));
    tap(Qt::Key_Left);
    tap(Qt::Key_Home);
    tap(Qt::Key_PageUp);
    tap(Qt::Key_Right);
    tap(Qt::Key_Delete); // the cursor went home, right one: deletes the 5
    QCOMPARE(edit->text(), QStringLiteral("G"));
    QCOMPARE(wire(), QByteArray());
    // A step list takes its keys too.
    auto* bar = m_console.ui->control<QSlider>("TrackBar1");
    arm();
    bar->setFocus(Qt::MouseFocusReason);
    QVERIFY(!keys().armed());
    const int before = bar->value();
    tap(Qt::Key_Down);
    QCOMPARE(bar->value(), before + 1);
    QCOMPARE(wire(), QByteArray());
}

// A button added to the window after start: with the focus on it the keys
// jog, and Esc disarms, as anywhere else.
void TestJogKeys::aControlMadeLaterIsWatchedToo() {
    auto* button = new QPushButton(QStringLiteral("later"), m_console.form.get());
    button->setGeometry(900, 560, 60, 20);
    button->show();
    arm();
    button->setFocus(Qt::MouseFocusReason);
    QTRY_VERIFY_WITH_TIMEOUT(button->hasFocus(), 2000);
    QVERIFY(keys().armed());
    tap(Qt::Key_Right);
    QCOMPARE(wire(), QByteArray("g1;0;0\n"));
    QVERIFY(button->hasFocus()); // the arrow moved no focus
    tap(Qt::Key_Escape);
    QVERIFY(!keys().armed());
    tap(Qt::Key_Right);
    QCOMPARE(wire(), QByteArray());
}

void TestJogKeys::disarmedBy_data() {
    QTest::addColumn<QString>("what");
    QTest::newRow("Esc") << "esc";
    QTest::newRow("Ctrl+J again") << "ctrl+j";
    QTest::newRow("the window losing the focus") << "focus";
    QTest::newRow("the port closed by its button") << "close";
    QTest::newRow("the port lost") << "loss";
}

void TestJogKeys::disarmedBy() {
    QFETCH(QString, what);
    arm();
    if (what == QLatin1String("esc")) {
        tap(Qt::Key_Escape);
    } else if (what == QLatin1String("ctrl+j")) {
        tap(Qt::Key_J, Qt::ControlModifier);
    } else if (what == QLatin1String("focus")) {
        QWidget other;
        other.setGeometry(10, 10, 100, 100);
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        QTRY_VERIFY_WITH_TIMEOUT(!keys().armed(), 2000);
        focusWindow();
    } else if (what == QLatin1String("close")) {
        QTest::mouseClick(m_console.ui->SpeedButton1, Qt::LeftButton);
        QVERIFY(!m_console.ui->link().isOpen());
    } else {
        m_console.pty->closeMaster();
        QTRY_VERIFY_WITH_TIMEOUT(!m_console.ui->SpeedButton1->isChecked(), 5000);
    }
    QVERIFY(!keys().armed());
    QVERIFY(!m_console.ui->control<QWidget>("JogFrame")->isVisible());
    QCOMPARE(m_console.ui->control<QLabel>("JogNote")->text(), QString());
    if (what == QLatin1String("close") || what == QLatin1String("loss"))
        return;
    tap(Qt::Key_Right);
    QCOMPARE(wire(), QByteArray());
    // Opened again, the keys stay off until armed again.
}

void TestJogKeys::armingNeedsTheOpenPort() {
    QTest::mouseClick(m_console.ui->SpeedButton1, Qt::LeftButton);
    QVERIFY(!m_console.ui->link().isOpen());
    focusWindow();
    tap(Qt::Key_J, Qt::ControlModifier);
    QVERIFY(!keys().armed());
    QVERIFY(!m_console.ui->control<QLabel>("JogNote")->text().isEmpty());
    tap(Qt::Key_Right);
    QCOMPARE(echoed(), QStringList());
    QTest::mouseClick(m_console.ui->SpeedButton1, Qt::LeftButton);
    QVERIFY(m_console.ui->link().isOpen());
    QVERIFY(!keys().armed()); // opening arms nothing
    tap(Qt::Key_Right);
    QCOMPARE(wire(), QByteArray());
}

void TestJogKeys::armedLookIsShown() {
    auto* frame = m_console.ui->control<QWidget>("JogFrame");
    auto* note = m_console.ui->control<QLabel>("JogNote");
    QVERIFY(frame && note);
    QVERIFY(!frame->isVisible());
    QCOMPARE(note->text(), QString());
    arm();
    QVERIFY(frame->isVisible());
    QVERIFY(!note->text().isEmpty());
    // The frame surrounds every arrow and covers none of its step boxes.
    for (auto* arrow : frame->parentWidget()->findChildren<SpeedButton*>()) {
        QVERIFY2(frame->geometry().contains(arrow->geometry()), qPrintable(arrow->objectName()));
    }
    // The arrows stay clickable: the frame lets the mouse through.
    QVERIFY(frame->testAttribute(Qt::WA_TransparentForMouseEvents));
    QVERIFY(!frame->geometry().intersects(m_console.ui->control<QWidget>("Edit1")->geometry()));
    // The look as drawn: the frame's colour round the arrows.
    const QImage shot = m_console.form->grab().toImage();
    const QPoint corner = frame->mapTo(m_console.form.get(), QPoint(1, 1));
    QCOMPARE(shot.pixelColor(corner * shot.devicePixelRatio()), QColor(palette::kArmed));
    shot.save(QStringLiteral(CNC_ARTIFACTS "/main-window-keys-armed.png"));
}

QTEST_MAIN(TestJogKeys)
#include "test_jogkeys.moc"
