// The window's serial link against a pseudo-terminal whose master side the
// test holds: exact bytes on the wire, widget states, the modem-line calls,
// a controller that goes away, and closing while the controller floods.
#include "app/Palette.h"
#include "app/TForm1.h"
#include "app/TForm1Layout.h"
#include "protocol/Cp1251.h"
#include "serial/ArbitraryBaud.h"
#include "serial/DeviceLock.h"
#include "serial/PortStatus.h"
#include "tests/support/ConsoleFixture.h"
#include "tests/support/PortRecorder.h"
#include "tests/support/PtyController.h"
#include "tests/support/Skips.h"
#include "tests/support/TForm1Probe.h"
#include "widgets/LogView.h"
#include "widgets/Widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <fcntl.h>
#include <memory>
#include <thread>

using serial::ModemLine;

using Panel = StatusBar::Panel;

namespace {
const QString kPortName = QStringLiteral("COM7");
const QString kOpenFailed = serial::status::openFailed();
} // namespace

// Qt Test calls init() before and cleanup() after each test function and each of its data rows, so
// every row starts on a console of its own with an empty modem log. A test acts on the widgets
// through m_console.ui, plays the controller through m_console.pty, and reads the modem-line calls
// from m_recorder. A slot ending in _data supplies the rows for the slot of the same name without
// the ending.
class TestSerialLink : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void wireBytes_data();
    void wireBytes();
    void burstArrivesInOrder();
    void longLineRefused_data();
    void longLineRefused();
    void clientLinkGetsStagedLine();
    void openFailures_data();
    void openFailures();
    void openState();
    void everyRateOnOffer();
    void modemLinesOnOpen_data();
    void modemLinesOnOpen();
    void rtsPulseAroundWrite();
    void everyDtrChangeReachesThePort();
    void reopenDiscardsQueuedInput();
    void reportsArriveOverThePort();
    void deviceGone_data();
    void deviceGone();
    void anotherReaderIsNotLoss();
    void closingWhileFlooding_data();
    void closingWhileFlooding();

private:
    void openPort();

    ConsoleFixture m_console;
    // init() hands the window this object's address, and cleanup() stops the console after each
    // test while the recorder still exists.
    PortRecorder m_recorder; // outlives the window's ports
};

void TestSerialLink::initTestCase() {
    m_console.useHome();
}

void TestSerialLink::init() {
    // The recorder lives as long as the test object, so without this the calls of the previous row
    // would stand ahead of this one's.
    m_recorder.modemCalls.clear();
    // The observer is set before any test can open the port, which is why modemLinesOnOpen() can
    // see the calls made by the opening itself.
    m_console.start(kPortName, {false, {}, false, [this](TForm1Probe& ui) {
                                    ui.link().setPortObserver(&m_recorder);
                                }});
}

void TestSerialLink::cleanup() {
    m_console.stop();
}

// The button is a toggle: a click while the port is open closes it. Call this only with the port
// closed, as reopenDiscardsQueuedInput() does by clicking once more between its two calls.
void TestSerialLink::openPort() {
    QTest::mouseClick(m_console.ui->SpeedButton1, Qt::LeftButton);
    QVERIFY(m_console.ui->SpeedButton1->isChecked());
    QVERIFY(m_console.ui->link().isOpen());
}

void TestSerialLink::wireBytes_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("wire");
    QTest::newRow("command") << QStringLiteral("G0;0;0;0;0") << QByteArray("G0;0;0;0;0\n");
    QTest::newRow("empty command is a lone LF") << QString() << QByteArray("\n");
    // The literal is split because a hex escape takes in every hex digit that follows: in one
    // piece, \xC65 would be read as a single escape. The letter is one byte in CP1251, so the line
    // is C6, then "5;-1", then LF.
    QTest::newRow("Cyrillic letter is one byte") << QStringLiteral("Ж5;-1")
                                                 << QByteArray("\xC6"
                                                               "5;-1\n");
    // 254 + 1 = 255 bytes, the longest line accepted. One letter more is the case in
    // longLineRefused().
    QTest::newRow("254 bytes and LF fit")
        << QString(254, QLatin1Char('a')) << QByteArray(254, 'a') + '\n';
}

void TestSerialLink::wireBytes() {
    QFETCH(QString, text);
    QFETCH(QByteArray, wire);
    openPort();
    m_console.ui->SendCmd0(text);
    QCOMPARE(m_console.ui->RichEdit1->lastLine(), text);
    QCOMPARE(m_console.ui->RichEdit1->lineColor(m_console.ui->RichEdit1->lineCount() - 1),
             QColor(palette::kSent));
    // The read asks for one byte beyond the expected line, so a stray extra byte would make the
    // comparison fail. The first row expects 11 bytes and asks for 12.
    QCOMPARE(m_console.pty->read(wire.size() + 1, 500), wire); // nothing more than the line
    QTRY_COMPARE_WITH_TIMEOUT(m_console.ui->StatusBar1->panelText(Panel::Port),
                              serial::status::sent(), 2000);
}

void TestSerialLink::burstArrivesInOrder() {
    openPort();
    // Opening the port records a DTR and an RTS call of its own. Dropping them leaves the log with
    // the burst alone.
    m_recorder.modemCalls.clear();
    QByteArray expected;
    // All the commands are issued without going back to the event loop here, so they pile up
    // behind one another. Together they make 10 * 7 + 90 * 8 + 900 * 9 = 8890 bytes.
    for (int i = 0; i < 1000; ++i) {
        const QString line = QStringLiteral("G%1;0;0").arg(i);
        m_console.ui->SendCmd0(line);
        expected += line.toLatin1() + '\n';
    }
    QCOMPARE(m_console.pty->read(expected.size(), 20000), expected);
    // One RTS pulse around the whole burst: raised once, dropped after the last write.
    QTRY_VERIFY_WITH_TIMEOUT(!m_console.ui->CheckBox2->isChecked(), 5000);
    // Compared only after the box has cleared, since the drop is the last call expected. A pulse
    // for each command would leave up to 2000 entries here instead of two.
    QCOMPARE(m_recorder.modemCalls, (ModemLog{{ModemLine::Rts, true}, {ModemLine::Rts, false}}));
}

// Every change of the box reaches the port, in order; the port itself keeps
// no record of them, so a console that toggles for days does not grow.
void TestSerialLink::everyDtrChangeReachesThePort() {
    openPort();
    m_recorder.modemCalls.clear();
    // The count relies on the box starting unchecked: i = 0 checks it, i = 999 clears it, and each
    // step in between is a real change. Setting a box to the state it already has emits nothing
    // and would leave the log one short.
    for (int i = 0; i < 1000; ++i)
        m_console.ui->CheckBox1->setChecked(i % 2 == 0);
    const ModemLog& log = m_recorder.modemCalls;
    QCOMPARE(log.size(), size_t(1000));
    QCOMPARE(log.front(), (ModemCall{ModemLine::Dtr, true}));
    QCOMPARE(log.back(), (ModemCall{ModemLine::Dtr, false}));
}

// Either row makes 255 + 1 = 256 bytes with the LF, one over the limit. The Cyrillic row reaches
// the same size because each letter is a single byte on the wire.
void TestSerialLink::longLineRefused_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("255 Latin letters") << QString(255, QLatin1Char('a'));
    QTest::newRow("255 Cyrillic letters") << QString(255, QChar(0x0416));
}

void TestSerialLink::longLineRefused() {
    QFETCH(QString, text);
    openPort();
    m_console.ui->SendCmd0(text);
    // Echoed so that the operator sees it, in red: not sent.
    QCOMPARE(m_console.ui->RichEdit1->lastLine(), text);
    QCOMPARE(m_console.ui->RichEdit1->lineColor(m_console.ui->RichEdit1->lineCount() - 1),
             QColor(palette::kRefused));
    QCOMPARE(m_console.ui->StatusBar1->panelText(Panel::Port),
             QStringLiteral("Команда длиннее 255 байт"));
    // A short command still goes out after the refusal. As "G1" is the first thing the controller
    // reads, no part of the refused line got there before it.
    m_console.ui->SendCmd0(QStringLiteral("G1"));
    QCOMPARE(m_console.pty->read(4, 500), QByteArray("G1\n"));
}

void TestSerialLink::clientLinkGetsStagedLine() {
    // Port closed, link wanted: the staged line with its LF becomes ReplyText.
    // The link's address query is declined, so no connection is attempted.
    struct DeclineQuery : Dialogs {
        std::optional<QString> inputQuery(QWidget*, const QString&, const QString&,
                                          const QString&) override {
            return std::nullopt;
        }
    };
    // Static because cleanup() stops the console after this function has returned, when an
    // ordinary local would already be destroyed while the form still held its address.
    static DeclineQuery dialogs; // outlives the form
    // Must come before CheckBox5 is checked, because checking it is what brings up the query.
    m_console.form->setDialogs(&dialogs);
    m_console.ui->CheckBox5->setChecked(true);
    m_console.ui->SendCmd0(QStringLiteral("Ж1"));
    QCOMPARE(m_console.ui->ReplyText(), QByteArray("\xC6"
                                                   "1\n"));
    QVERIFY(m_console.ui->CheckBox2->isChecked()); // stays up: no write completed
    QCOMPARE(m_console.ui->StatusBar1->panelText(Panel::Port), QString());
}

void TestSerialLink::openFailures_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("link"); // target of a link under that name, or none
    QTest::newRow("missing device") << QStringLiteral("COM9") << QString();
    QTest::newRow("empty name") << QString() << QString();
    QTest::newRow("dangling link") << QStringLiteral("COM12") << QStringLiteral("/nonexistent/tty");
    QTest::newRow("link to a plain file") << QStringLiteral("COM13") << m_console.home.path();
}

void TestSerialLink::openFailures() {
    QFETCH(QString, name);
    QFETCH(QString, link);
    if (!link.isEmpty())
        QVERIFY(QFile::link(link, m_console.portsDir() + QLatin1Char('/') + name));
    // A second probe on the form that m_console.ui also shows, so both see the same widgets.
    TForm1Probe f(*m_console.form);
    // findText() gives -1 for a name not in the list, which would clear the selection. The
    // comparison that follows therefore proves that a name such as COM9 is on offer although its
    // device cannot be opened.
    f.ComboBox1->setCurrentIndex(f.ComboBox1->findText(name));
    QCOMPARE(f.ComboBox1->currentText(), name);
    QTest::mouseClick(f.SpeedButton1, Qt::LeftButton);
    // The click itself checks the button, so a failed open has to release it again.
    QVERIFY(!f.SpeedButton1->isChecked());
    QVERIFY(!f.link().isOpen());
    QCOMPARE(f.StatusBar1->panelText(Panel::Port), kOpenFailed);
    // Why, and what to do: whole, in red in the receive view and in the
    // panel's tooltip.
    const QString why = f.link().refusal();
    QVERIFY(why.contains(name) && why.size() > kOpenFailed.size());
    QCOMPARE(f.StatusBar1->panel(Panel::Port)->toolTip(), why);
    // With no lines in the view this is -1, hence the check before it is used as an index.
    const int last = f.RichEdit1->lineCount() - 1;
    QVERIFY(last >= 0);
    QCOMPARE(f.RichEdit1->lineText(last), why);
    QCOMPARE(f.RichEdit1->lineColor(last), QColor(palette::kRefused));
    QCOMPARE(f.SpeedButton1->text(), QString::fromUtf8(layout::kOpenCaption));
    QVERIFY(f.ComboBox1->isEnabled() && f.ComboBox2->isEnabled() && f.CheckBox5->isEnabled());
    QVERIFY(!f.CheckBox1->isEnabled() && !f.CheckBox2->isEnabled());
    if (!link.isEmpty())
        QFile::remove(m_console.portsDir() + QLatin1Char('/') + name);
}

void TestSerialLink::openState() {
    TForm1Probe f(*m_console.form);
    // Filled beforehand so that the later check for an empty panel proves that opening cleared it.
    f.StatusBar1->setPanelText(Panel::Relay, QStringLiteral("relay"));
    // The rate has to be chosen before the port opens, because the box is disabled while it is
    // open.
    f.ComboBox2->setCurrentText(QStringLiteral("14400")); // a rate without a termios constant
    openPort();
    QCOMPARE(f.SpeedButton1->text(), QString::fromUtf8(layout::kCloseCaption));
    QCOMPARE(f.StatusBar1->panelText(Panel::Port), serial::status::opened());
    QCOMPARE(f.StatusBar1->panelText(Panel::Relay), QString());
    // Port name, rate and CheckBox5 are locked while the port is open, and the two modem-line
    // boxes are usable only then. Closing swaps the two groups back.
    QVERIFY(!f.ComboBox1->isEnabled() && !f.ComboBox2->isEnabled() && !f.CheckBox5->isEnabled());
    QVERIFY(f.CheckBox1->isEnabled() && f.CheckBox2->isEnabled());

    QTest::mouseClick(f.SpeedButton1, Qt::LeftButton);
    QVERIFY(!f.link().isOpen());
    QCOMPARE(f.SpeedButton1->text(), QString::fromUtf8(layout::kOpenCaption));
    // An ordinary close leaves the panel empty, in contrast to deviceGone(), where it names the
    // loss.
    QCOMPARE(f.StatusBar1->panelText(Panel::Port), QString());
    QVERIFY(f.ComboBox1->isEnabled() && f.ComboBox2->isEnabled() && f.CheckBox5->isEnabled());
    QVERIFY(!f.CheckBox1->isEnabled() && !f.CheckBox2->isEnabled());
}

// The window offers every rate the link is tested at (tests/serial), and the
// one chosen is the one the port opens at.
void TestSerialLink::everyRateOnOffer() {
    for (int baud :
         {110, 300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 38400, 56000, 57600, 115200})
        QVERIFY2(m_console.ui->ComboBox2->findText(QString::number(baud)) >= 0,
                 qPrintable(QString::number(baud)));
    m_console.ui->ComboBox2->setCurrentText(QStringLiteral("4800"));
    openPort();
    QCOMPARE(m_console.ui->StatusBar1->panelText(Panel::Port), serial::status::opened());
    // Asks the port for its speed instead of the box, so a choice that never got as far as the
    // port would show.
    QCOMPARE(m_console.ui->link().port().speed(), 4800u);
}

void TestSerialLink::modemLinesOnOpen_data() {
    QTest::addColumn<bool>("dtr");
    QTest::addColumn<bool>("rts");
    QTest::newRow("both clear") << false << false;
    QTest::newRow("DTR checked") << true << false;
    QTest::newRow("RTS checked") << false << true;
    QTest::newRow("both checked") << true << true;
}

void TestSerialLink::modemLinesOnOpen() {
    QFETCH(bool, dtr);
    QFETCH(bool, rts);
    m_console.ui->CheckBox1->setChecked(dtr); // boxes left from an earlier connection
    m_console.ui->CheckBox2->setChecked(rts);
    QVERIFY(m_recorder.modemCalls.empty()); // no port: no effect
    openPort();
    // Opening applies both lines, DTR first, and does so even for a cleared box. The row "RTS
    // checked" gives {Dtr, false}, {Rts, true}.
    QCOMPARE(m_recorder.modemCalls, (ModemLog{{ModemLine::Dtr, dtr}, {ModemLine::Rts, rts}}));
    QTest::mouseClick(m_console.ui->SpeedButton1, Qt::LeftButton);
    QCOMPARE(m_console.ui->CheckBox1->isChecked(), dtr); // kept while disabled
    QCOMPARE(m_console.ui->CheckBox2->isChecked(), rts);
}

void TestSerialLink::rtsPulseAroundWrite() {
    openPort();
    m_recorder.modemCalls.clear();
    m_console.ui->SendCmd0(QStringLiteral("G1"));
    // Checked before the event loop runs again, so RTS must be raised inside SendCmd0() itself,
    // ahead of the wait for the bytes.
    QCOMPARE(m_recorder.modemCalls, (ModemLog{{ModemLine::Rts, true}}));
    QCOMPARE(m_console.pty->read(3), QByteArray("G1\n"));
    QTRY_COMPARE_WITH_TIMEOUT(m_console.ui->StatusBar1->panelText(Panel::Port),
                              serial::status::sent(), 2000);
    // The status text and the drop of RTS are waited for separately. Only once the box has cleared
    // is the log complete and the timer expected to be idle.
    QTRY_VERIFY_WITH_TIMEOUT(!m_console.ui->CheckBox2->isChecked(), 2000);
    QCOMPARE(m_recorder.modemCalls, (ModemLog{{ModemLine::Rts, true}, {ModemLine::Rts, false}}));
    QVERIFY(!m_console.ui->Timer1().isActive());
}

void TestSerialLink::reopenDiscardsQueuedInput() {
    openPort();
    const std::string lock =
        serial::lockPath(QFileInfo(m_console.portsDir() + QLatin1Char('/') + kPortName)
                             .canonicalFilePath()
                             .toStdString());
    QVERIFY(QFileInfo::exists(QString::fromStdString(lock)));
    QTest::mouseClick(m_console.ui->SpeedButton1, Qt::LeftButton);
    // The close takes in what is still on its way until the device is closed;
    // the lock goes with the device. Only then is a byte queued for the next opening.
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(QString::fromStdString(lock)), 3000);
    QVERIFY(m_console.pty->write("OLD\r"));
    QTRY_COMPARE_WITH_TIMEOUT(m_console.pty->queuedAtDevice(), 4, 2000);
    openPort();
    QVERIFY(m_console.pty->write("NEW\r"));
    QTRY_COMPARE_WITH_TIMEOUT(m_console.ui->RichEdit1->lastLine(), QStringLiteral("NEW"), 2000);
    for (int i = 0; i < m_console.ui->RichEdit1->lineCount(); ++i)
        QVERIFY(m_console.ui->RichEdit1->lineText(i) != QStringLiteral("OLD"));
}

void TestSerialLink::reportsArriveOverThePort() {
    openPort();
    // The second report is cut in the middle of its number. Waiting for Edit7 to show 12 means the
    // first write has reached the window before the rest is sent, so "2" and "05" must be joined
    // across two writes to give 205.
    QVERIFY(m_console.pty->write("X_POS=12\rT[0]=2"));
    QTRY_COMPARE_WITH_TIMEOUT(m_console.ui->control<QLineEdit>("Edit7")->text(),
                              QStringLiteral("12"), 2000);
    QVERIFY(m_console.pty->write("05\r\n"));
    QTRY_COMPARE_WITH_TIMEOUT(m_console.ui->control<QLineEdit>("Edit30")->text(),
                              QStringLiteral("205"), 2000);
}

void TestSerialLink::deviceGone_data() {
    QTest::addColumn<bool>("hangUp"); // else the controller's side closes
    QTest::newRow("the other side closes") << false;
    QTest::newRow("the line is hung up") << true;
}

// The port closes as the button would close it, and panel 0 says why. That
// the reader then ends instead of spinning is the port layer's test.
void TestSerialLink::deviceGone() {
    QFETCH(bool, hangUp);
    openPort();
    if (hangUp) {
        if (::ioctl(m_console.pty->slave(), TIOCVHANGUP) != 0)
            SKIP_OR_FAIL("hanging up a terminal needs CAP_SYS_ADMIN");
    } else {
        m_console.pty->closeMaster();
    }
    QTRY_VERIFY_WITH_TIMEOUT(!m_console.ui->SpeedButton1->isChecked(), 1000);
    QCOMPARE(m_console.ui->StatusBar1->panelText(Panel::Port), serial::status::connectionLost());
    QCOMPARE(m_console.ui->SpeedButton1->text(), QString::fromUtf8(layout::kOpenCaption));
    QVERIFY(!m_console.ui->link().isOpen());
    QVERIFY(m_console.ui->ComboBox1->isEnabled());
}

// A second reader of the same line (here the test's own descriptor) takes
// some bytes first, so the console's read after a wake-up finds none: that
// is not a device that went away.
void TestSerialLink::anotherReaderIsNotLoss() {
    openPort();
    // Made non-blocking because the console may take the bytes between the poll and the read
    // below. A blocking read would then hold the thread, and join() would wait with it.
    const int slave = m_console.pty->slave();
    ::fcntl(slave, F_SETFL, ::fcntl(slave, F_GETFL) | O_NONBLOCK);
    std::atomic<bool> stop{false};
    std::atomic<long> taken{0};
    std::thread thief([&] {
        char buf[64];
        // The thread touches only the descriptor and the two atomics, never a widget. The 5 ms
        // poll limit lets it notice the stop flag even when nothing arrives.
        while (!stop) {
            pollfd p{slave, POLLIN, 0};
            if (::poll(&p, 1, 5) > 0) {
                const ssize_t n = ::read(slave, buf, sizeof buf);
                // The read returns -1 when the console got there first, and that must not be added
                // to the count.
                if (n > 0)
                    taken += n;
            }
        }
    });
    // Each round sends 7 bytes for the two readers to compete over, and qWait() runs the event
    // loop so that the window can react. The loop ends early if the button is released, which the
    // check after the join then reports.
    for (int i = 0; i < 400 && m_console.ui->SpeedButton1->isChecked(); ++i) {
        QVERIFY(m_console.pty->write("T[0]=1\r"));
        QTest::qWait(1);
    }
    stop = true;
    // Joined before the checks that follow, since a failing QVERIFY returns from the function and
    // destroying a thread that is still joinable ends the program.
    thief.join();
    QVERIFY(taken > 0); // the race did happen
    QVERIFY(m_console.ui->SpeedButton1->isChecked());
    QVERIFY(m_console.ui->StatusBar1->panelText(Panel::Port) != serial::status::connectionLost());
    QVERIFY(m_console.pty->write("\rX_POS=77\r")); // the first CR ends whatever part the thief left
    QTRY_COMPARE_WITH_TIMEOUT(m_console.ui->control<QLineEdit>("Edit7")->text(),
                              QStringLiteral("77"), 2000);
}

void TestSerialLink::closingWhileFlooding_data() {
    QTest::addColumn<bool>("closeWindow");
    QTest::newRow("port button") << false;
    QTest::newRow("main window") << true;
}

void TestSerialLink::closingWhileFlooding() {
    QFETCH(bool, closeWindow);
    openPort();
    // One block is 3 reports of 8 bytes, 64 times over: 1536 bytes. The object stays in scope to
    // the end of the function, past the close, the wait and the destruction of the form.
    PtyFlood flood(m_console.pty->master(), QByteArray("X_POS=1\rT[0]=25\rY_MIN=1\r").repeated(64));
    // More than 100 lines in the view show that input is streaming through the window before the
    // close is tried.
    QTRY_VERIFY_WITH_TIMEOUT(m_console.ui->RichEdit1->lineCount() > 100, 5000);
    m_console.ui->SendCmd0(QStringLiteral("G1")); // a write in flight as well
    if (closeWindow) {
        m_console.form->close();
        QVERIFY(!m_console.ui->SpeedButton1->isChecked());
    } else {
        QTest::mouseClick(m_console.ui->SpeedButton1, Qt::LeftButton);
    }
    QVERIFY(!m_console.ui->link().isOpen());
    QCOMPARE(m_console.ui->SpeedButton1->text(), QString::fromUtf8(layout::kOpenCaption));
    // The event loop runs while the form still exists, so calls already queued are delivered to a
    // window whose port is closed.
    QTest::qWait(50); // hand-overs posted before the close run harmlessly
    if (closeWindow) {
        // The probe refers to the form, so it goes first. cleanup() then calls stop() with both
        // pointers already empty.
        m_console.ui.reset();
        m_console.form.reset();
    }
}

// The class with Q_OBJECT is defined in this source file, so its generated moc code has to be
// included here, after the definition.
QTEST_MAIN(TestSerialLink)
#include "test_serial_link.moc"
