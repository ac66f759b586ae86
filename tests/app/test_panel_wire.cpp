// Panel presses in the real window with the port open on a pseudo-terminal:
// each sent line arrives on the wire exactly, with one LF; a routed line puts
// nothing on the wire; a line that cannot go out whole and unchanged goes
// nowhere, not over the client link either.
#include "app/Palette.h"
#include "app/TForm1.h"
#include "app/TForm2.h"
#include "tests/support/ConsoleFixture.h"
#include "tests/support/FakeDialogs.h"
#include "tests/support/PtyController.h"
#include "tests/support/RelayTestSupport.h"
#include "tests/support/TForm1Probe.h"
#include "tests/support/TForm2Probe.h"
#include "widgets/LogView.h"
#include "widgets/Widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using Panel = StatusBar::Panel;

namespace {
// The test opens its port under this name; no check here depends on the number in it.
const QString kPortName = QStringLiteral("COM9");
}

// QtTest runs init and cleanup around each data row, so each row presses into a console that was
// started for it. Outcomes are read in three places: m_console.pty holds what reached the wire,
// Edit2 of the preview grows when a line was routed, and RichEdit1 with the port panel tells of a
// refusal.
class TestPanelWire : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void pressPutsLineOnWire_data();
    void pressPutsLineOnWire();
    void refusedPress_data();
    void refusedPress();
    void refusedPressNotOnLink();

private:
    // One fixture serves the whole run: its home is set up once in initTestCase, before the first
    // start, and then start and stop alternate row by row.
    ConsoleFixture m_console;
};

void TestPanelWire::initTestCase() {
    m_console.useHome();
}

void TestPanelWire::init() {
    m_console.start(kPortName, {true, {}, true, {}});
}

void TestPanelWire::cleanup() {
    m_console.stop();
}

// An empty wire column marks a row whose line must go to the preview, and pressPutsLineOnWire
// derives its second expectation from that, so there is no separate flag to keep in step. A row
// that sends an empty line still has one byte here, the LF.
void TestPanelWire::pressPutsLineOnWire_data() {
    QTest::addColumn<QString>("control"); // a button, or a command line for Enter
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<Qt::KeyboardModifiers>("held");
    QTest::addColumn<QString>("typed"); // into the command line, when one is used
    QTest::addColumn<QByteArray>("wire");
    // A default-made flag set holds no modifier. QtTest insists that a value has its column's
    // exact type, so the rows pass these KeyboardModifiers objects and not the bare
    // Qt::ShiftModifier enumerator.
    const Qt::KeyboardModifiers none;
    const Qt::KeyboardModifiers shift(Qt::ShiftModifier);
    QTest::newRow("x jog") << "SpeedButton4" << Qt::LeftButton << none << ""
                           << QByteArray("g-1;0;0\n");
    QTest::newRow("z G jog, right button")
        << "SpeedButton13" << Qt::RightButton << none << "" << QByteArray("G;;1\n");
    // Shift diverts a G jog only together with the right button: here a left press with Shift
    // still reaches the wire, while the right press with Shift on SpeedButton9 below goes to the
    // preview.
    QTest::newRow("c G jog with Shift still sent")
        << "SpeedButton8" << Qt::LeftButton << shift << "" << QByteArray("G0;0;0;1\n");
    QTest::newRow("speed v") << "Button5" << Qt::LeftButton << none << ""
                             << QByteArray("v10;50;2;50;50\n");
    QTest::newRow("right delays") << "Button16" << Qt::LeftButton << none << ""
                                  << QByteArray("D5000;5000;5000;-1;-1\n");
    QTest::newRow("heater, middle button")
        << "Button12" << Qt::MiddleButton << none << "" << QByteArray("T200;0\n");
    // The button column is unused when the control is a line edit, because the test then presses
    // Return; NoButton just fills it.
    QTest::newRow("Enter in the command line")
        << "Edit10" << Qt::NoButton << none << "G1;2" << QByteArray("G1;2\n");
    // Windows-1251 puts Ж at 0xC6 and ж at 0xE6, so the two letters leave as one byte each. The
    // literal is split before the 5 because a hex escape takes all hex digits that follow, and
    // \xE65 would be one oversized character.
    QTest::newRow("Cyrillic in the second line, send button")
        << "Button2_" << Qt::LeftButton << none << QString::fromUtf8("Жж5")
        << QByteArray("\xC6\xE6"
                      "5\n");
    QTest::newRow("empty line: a lone LF")
        << "Button2" << Qt::LeftButton << none << "" << QByteArray("\n");
    QTest::newRow("GO with Shift: preview")
        << "Button1" << Qt::LeftButton << shift << "" << QByteArray();
    QTest::newRow("y G jog with Shift: preview")
        << "SpeedButton9" << Qt::RightButton << shift << "" << QByteArray();
    QTest::newRow("Shift+Enter: preview")
        << "Edit10_" << Qt::NoButton << shift << "G5" << QByteArray();
    QTest::newRow("Shift on send: preview")
        << "Button2" << Qt::LeftButton << shift << "G5" << QByteArray();
    QTest::newRow("execute: preview")
        << "Button11" << Qt::LeftButton << none << "G5" << QByteArray();
}

void TestPanelWire::pressPutsLineOnWire() {
    QFETCH(QString, control);
    QFETCH(Qt::MouseButton, button);
    QFETCH(Qt::KeyboardModifiers, held);
    QFETCH(QString, typed);
    QFETCH(QByteArray, wire);
    // The trailing underscore marks the second command line and its controls: Button2_ and Edit10_
    // use Edit10_, while Button2 and Edit10 use Edit10.
    const bool secondRow = control.endsWith(QLatin1Char('_'));
    QLineEdit* line = secondRow ? m_console.ui->Edit10_ : m_console.ui->Edit10;
    line->setText(typed);
    // Routing appends to the preview's input box, so a longer text afterwards is the sign that a
    // line arrived there.
    const int routedBefore = TForm2Probe(*m_console.preview).Edit2->text().size();
    // The cast gives null both for a button and for a name that matches no widget; the second case
    // is caught by the QVERIFY in the other branch.
    if (auto* edit = qobject_cast<QLineEdit*>(m_console.form->findChild<QWidget*>(control))) {
        QTest::keyClick(edit, Qt::Key_Return, held);
    } else {
        QWidget* w = m_console.form->findChild<QWidget*>(control);
        QVERIFY(w);
        QTest::mouseClick(w, button, held, w->rect().center());
    }
    // For a routed row this asks for zero bytes and compares empty with empty; the silence is then
    // shown by the next read, which waits 200 ms for a single stray byte.
    QCOMPARE(m_console.pty->read(wire.size(), 2000), wire);
    QCOMPARE(m_console.pty->read(1, 200), QByteArray()); // and nothing after it
    const bool routed = wire.isEmpty();
    QCOMPARE(TForm2Probe(*m_console.preview).Edit2->text().size() > routedBefore, routed);
}

// The text goes into the edit column's box, which need not be the control that is pressed: a bad
// value in a coordinate or heater box only becomes part of a line when its button builds one. The
// shown column holds that whole built line with its control characters made visible.
void TestPanelWire::refusedPress_data() {
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("control"); // a button, or the command line for Enter
    QTest::addColumn<Qt::KeyboardModifiers>("held");
    QTest::addColumn<QString>("shown"); // the red echo
    QTest::addColumn<QString>("reason");
    const Qt::KeyboardModifiers none;
    const QString lineBreak = QStringLiteral("Команда содержит перевод строки");
    // Sent as it stands, this text would make one press arrive as two commands, G5 and M1;0;0;0;0,
    // since the receiver splits at the LF.
    QTest::newRow("a line break pasted into the x box of GO")
        << "Edit2"
        << "5\nM1"
        << "Button1" << none << "G5<LF>M1;0;0;0;0" << lineBreak;
    QTest::newRow("a carriage return in a command line, Enter")
        << "Edit10"
        << "G1\rG2"
        << "Edit10" << none << "G1<CR>G2" << lineBreak;
    QTest::newRow("a line break in a speed box")
        << "Edit11"
        << "10\r\n"
        << "Button5" << none << "v10<CR><LF>;50;2;50;50" << lineBreak;
    // Shift would send this line to the preview instead of the port, and it is refused on that way
    // too.
    QTest::newRow("a line break routed to the preview")
        << "Edit10"
        << "G1\nG2"
        << "Edit10" << Qt::KeyboardModifiers(Qt::ShiftModifier) << "G1<LF>G2" << lineBreak;
    QTest::newRow("a letter Windows-1251 lacks, in a heater box")
        << "Edit42" << QStringLiteral("20ä") << "Button12" << none << QStringLiteral("T20ä;0")
        << QStringLiteral("Символа «ä» нет в Windows-1251");
    // A zero-width space would show as nothing between the quotes, so the reason names it by its
    // code point, unlike the ä above.
    QTest::newRow("an invisible character in the command line")
        << "Edit10" << QStringLiteral("G1\u200B") << "Button2" << none << QStringLiteral("G1\u200B")
        << QStringLiteral("Символа «U+200B» нет в Windows-1251");
    // A QString stores this character as two UTF-16 units; the reason must carry the pair
    // together, not one half of it.
    QTest::newRow("a character beyond the basic plane")
        << "Edit10" << QStringLiteral("G\U0001F600") << "Button2" << none
        << QStringLiteral("G\U0001F600")
        << QStringLiteral("Символа «\U0001F600» нет в Windows-1251");
    const QString control = QStringLiteral("Команда содержит управляющий символ %1");
    // Joined as a QChar, the NUL stays inside a text of five characters. In a plain char literal
    // it would end the string after G1.
    QTest::newRow("a NUL pasted between two commands, Enter")
        << "Edit10" << QStringLiteral("G1") + QChar(0) + QStringLiteral("G2") << "Edit10" << none
        << "G1<NUL>G2" << control.arg(QStringLiteral("<NUL>"));
    QTest::newRow("an escape in a jog box")
        << "Edit1" << QStringLiteral("5\x1b") << "SpeedButton5" << none << "g5<0x1B>;0;0"
        << control.arg(QStringLiteral("<0x1B>"));
    QTest::newRow("a tab in a delay box")
        << "Edit46" << QStringLiteral("50\t00") << "Button15" << none
        << "D50<0x09>00;5000;5000;5000;5000" << control.arg(QStringLiteral("<0x09>"));
    QTest::newRow("a DEL in the command line, send button")
        << "Edit10" << QStringLiteral("G5\x7f") << "Button2" << none << "G5<0x7F>"
        << control.arg(QStringLiteral("<0x7F>"));
    // The literal is split so that the hex escape does not swallow the digit 1 and turn \x03 into
    // \x031.
    QTest::newRow("a control character routed to the preview")
        << "Edit10"
        << QStringLiteral("G\x03"
                          "1")
        << "Edit10" << Qt::KeyboardModifiers(Qt::ShiftModifier) << "G<0x03>1"
        << control.arg(QStringLiteral("<0x03>"));
    QTest::newRow("the first control character is named")
        << "Edit10"
        << QStringLiteral("\x1f"
                          "G\x01")
        << "Button11" << none << "<0x1F>G<0x01>" << control.arg(QStringLiteral("<0x1F>"));
    // The LF counts towards the limit: 255 letters and the LF make 256 bytes, one more than the
    // 255 the message allows.
    QTest::newRow("a command line of 255 bytes and the LF")
        << "Edit10" << QString(255, QLatin1Char('a')) << "Edit10" << none
        << QString(255, QLatin1Char('a')) << QStringLiteral("Команда длиннее 255 байт");
}

// Nothing goes out, the echo is red rather than a sent line's blue, panel 0
// says why, and the next press goes out clean.
void TestPanelWire::refusedPress() {
    QFETCH(QString, edit);
    QFETCH(QString, text);
    QFETCH(QString, control);
    QFETCH(Qt::KeyboardModifiers, held);
    QFETCH(QString, shown);
    QFETCH(QString, reason);
    m_console.form->findChild<QLineEdit*>(edit)->setText(text);
    const QString routedBefore = TForm2Probe(*m_console.preview).Edit2->text();
    QWidget* w = m_console.form->findChild<QWidget*>(control);
    QVERIFY(w);
    if (qobject_cast<QLineEdit*>(w))
        QTest::keyClick(w, Qt::Key_Return, held);
    else
        QTest::mouseClick(w, Qt::LeftButton, held, w->rect().center());
    const LogView& view = *m_console.ui->RichEdit1;
    // Nothing is awaited here, so the echo must be in the log by the time the press returns.
    QCOMPARE(view.lastLine(), shown);
    QCOMPARE(view.lineColor(view.lineCount() - 1), QColor(palette::kRefused));
    QCOMPARE(m_console.ui->StatusBar1->panelText(Panel::Port), reason);
    QCOMPARE(TForm2Probe(*m_console.preview).Edit2->text(), routedBefore);
    QCOMPARE(m_console.pty->read(1, 300), QByteArray());
    // The line is given without an LF and must arrive with one. Bytes left over from the refused
    // line would come out ahead of G1 and spoil the comparison.
    m_console.ui->SendCmd0(QStringLiteral("G1"));
    QCOMPARE(m_console.pty->read(3, 2000), QByteArray("G1\n"));
}

// With the port closed and the link up, a refused line (a line break, a
// control character) does not go over the link either; the next one does, whole.
void TestPanelWire::refusedPressNotOnLink() {
    constexpr quint16 kPort = 1003;
    // Linux by default lets only privileged processes listen on ports below 1024, so this test
    // cannot count on having the port.
    SKIP_WITHOUT_PORT(kPort);
    WorkDir dir; // the link logs its connection
    FakeDialogs dialogs;
    m_console.form->setDialogs(&dialogs);
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, kPort));
    m_console.ui->SpeedButton1->click(); // close: the link cannot start beside the port
    // The port number is set before the box is ticked, because ticking the box is what starts the
    // link.
    m_console.ui->UpDown1->setPosition(kPort);
    m_console.ui->CheckBox5->setChecked(true);
    QVERIFY(server.waitForNewConnection(5000));
    std::unique_ptr<QTcpSocket> peer(server.nextPendingConnection());
    // The server is the parent of the sockets it hands out; without a parent, this one belongs to
    // the unique_ptr alone.
    peer->setParent(nullptr);
    // The server can see the connection before the client side has handled it, so the press waits
    // for the window's own view of the link.
    QTRY_VERIFY_WITH_TIMEOUT(m_console.ui->UplinkUp(), 5000);

    m_console.form->findChild<QLineEdit*>(QStringLiteral("Edit2"))
        ->setText(QStringLiteral("5\nM1"));
    QWidget* go = m_console.form->findChild<QWidget*>(QStringLiteral("Button1"));
    QTest::mouseClick(go, Qt::LeftButton, {}, go->rect().center());
    // The wait runs the event loop, which gives a wrongly sent line time to reach the peer before
    // the check for silence.
    QTest::qWait(200);
    QCOMPARE(peer->readAll(), QByteArray());
    m_console.form->findChild<QLineEdit*>(QStringLiteral("Edit2"))
        ->setText(QStringLiteral("5\x1b"));
    QTest::mouseClick(go, Qt::LeftButton, {}, go->rect().center());
    QTest::qWait(200);
    QCOMPARE(peer->readAll(), QByteArray());
    m_console.form->findChild<QLineEdit*>(QStringLiteral("Edit2"))->setText(QStringLiteral("5"));
    QTest::mouseClick(go, Qt::LeftButton, {}, go->rect().center());
    // G5;0;0;0;0 is 10 characters and the LF makes 11. An exact count also shows that nothing from
    // the two refused presses arrived late.
    QTRY_COMPARE_WITH_TIMEOUT(peer->bytesAvailable(), qint64(11), 2000);
    QCOMPARE(peer->readAll(), QByteArray("G5;0;0;0;0\n"));
    m_console.ui->CheckBox5->setChecked(false);
    // The dialogs object is a local that ends with this function, while the console is stopped
    // later, in cleanup.
    m_console.form->setDialogs(nullptr);
}

QTEST_MAIN(TestPanelWire)
#include "test_panel_wire.moc"
