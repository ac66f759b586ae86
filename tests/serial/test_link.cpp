// The serial link on its own, without a window, over a pseudo-terminal whose
// controller side the test holds: what goes out and comes in, what the link
// says in texts, a device that goes away, and the close with lines waiting.
#include "serial/ArbitraryBaud.h"
#include "serial/DeviceLock.h"
#include "serial/Link.h"
#include "serial/PortStatus.h"
#include "tests/support/LockSupport.h"
#include "tests/support/PortRecorder.h"
#include "tests/support/PtyController.h"
#include "tests/support/Skips.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <memory>
#include <mutex>
#include <termios.h>
#include <thread>

namespace {

const QString kPortName = QStringLiteral("COM3");
constexpr int kBaud = 115200;

// 250 bytes and the LF: the line in flight is almost always cut inside.
QByteArray longLine(int i) {
    return "G" + QByteArray::number(i).rightJustified(3, '0') + ";" + QByteArray(245, '1') + "\n";
}

} // namespace

class TestLink : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void linesGoOutInOrder();
    void bytesComeInInOrder();
    void openFailures_data();
    void openFailures();
    void modemLinesOnlyWhileOpen();
    void deviceGoneIsToldOnce();
    void closeSaysWhatDidNotGoOut();
    void openRightAfterACloseWarnsWhole();
    void nothingSentWhileClosed();
    void noChunkOfAnOldOpening();
    void nothingToldSentIsLostAtTheClose();
    void everyLineBeforeTheCloseIsTakenIn_data();
    void everyLineBeforeTheCloseIsTakenIn();
    void burstRightBeforeTheCloseArrivesOrIsCounted_data();
    void burstRightBeforeTheCloseArrivesOrIsCounted();
    void lineSettings_data();
    void lineSettings();
    void otherHolders_data();
    void otherHolders();
    void lockFollowsOpening();
    void hangUpOnCloseLeftAlone_data();
    void hangUpOnCloseLeftAlone();

private:
    void open();
    QString lockFile() const;

    QTemporaryDir m_config;
    std::unique_ptr<PtyController> m_pty;
    PortRecorder m_recorder;
    std::unique_ptr<serial::Link> m_link;
    QByteArray m_received;
};

void TestLink::initTestCase() {
    QVERIFY(m_config.isValid());
    qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());
}

void TestLink::init() {
    m_pty = std::make_unique<PtyController>(m_config.path() + QStringLiteral("/cnc-console/ports"),
                                            kPortName);
    QVERIFY(m_pty->ok());
    m_recorder.modemCalls.clear();
    m_received.clear();
    m_link = std::make_unique<serial::Link>();
    m_link->setPortObserver(&m_recorder);
    connect(m_link.get(), &serial::Link::received, this, [this](std::string_view bytes) {
        m_received.append(bytes.data(), qsizetype(bytes.size()));
    });
}

void TestLink::cleanup() {
    m_link.reset();
    m_pty.reset();
}

void TestLink::open() {
    QCOMPARE(m_link->open(kPortName, kBaud), serial::Open::Opened);
    QVERIFY(m_link->isOpen());
    QCOMPARE(m_link->openedText(), serial::status::opened());
}

// Each line leaves whole, in the order sent, and each is told as written.
void TestLink::linesGoOutInOrder() {
    open();
    QSignalSpy written(m_link.get(), &serial::Link::written);
    QByteArray expected;
    for (int i = 0; i < 200; ++i) {
        const QByteArray line = "G" + QByteArray::number(i) + ";0;0\n";
        m_link->send(line);
        expected += line;
    }
    QCOMPARE(m_pty->read(expected.size(), 20000), expected);
    QTRY_COMPARE_WITH_TIMEOUT(written.count(), 200, 5000);
    for (const QList<QVariant>& result : written)
        QVERIFY(result.at(0).toBool());
    QCOMPARE(m_link->pending(), size_t(0));
}

void TestLink::bytesComeInInOrder() {
    open();
    QByteArray sent;
    for (int i = 0; i < 2000; ++i)
        sent += "X_POS=" + QByteArray::number(i) + "\r";
    QVERIFY(m_pty->write(sent));
    QTRY_COMPARE_WITH_TIMEOUT(m_received.size(), sent.size(), 10000);
    QCOMPARE(m_received, sent);
}

void TestLink::openFailures_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("a name whose device is missing") << QStringLiteral("COM9");
    QTest::newRow("the empty name") << QString();
    QTest::newRow("a name that climbs out of the port folder") << QStringLiteral("../COM3");
}

void TestLink::openFailures() {
    QFETCH(QString, name);
    QCOMPARE(m_link->open(name, kBaud), serial::Open::NoDevice);
    QVERIFY(!m_link->isOpen());
    QVERIFY(!m_link->port().isOpen());
    QVERIFY(serial::openFailure(serial::Open::NoDevice).isEmpty()); // the window says it
    m_link->send("G1\n");
    QCOMPARE(m_link->pending(), size_t(0));
    open(); // and the right name opens afterwards
}

void TestLink::modemLinesOnlyWhileOpen() {
    m_link->setDtr(true);
    m_link->setRts(true);
    QVERIFY(m_recorder.modemCalls.empty());
    open();
    m_link->setDtr(false);
    m_link->setRts(true);
    QCOMPARE(m_recorder.modemCalls,
             (ModemLog{{serial::ModemLine::Dtr, false}, {serial::ModemLine::Rts, true}}));
    m_link->close();
    m_link->setDtr(true);
    QCOMPARE(m_recorder.modemCalls.size(), size_t(2));
}

// Told once, and not again after the close that follows.
void TestLink::deviceGoneIsToldOnce() {
    open();
    QSignalSpy lost(m_link.get(), &serial::Link::lost);
    m_pty->closeMaster();
    QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, 2000);
    m_link->close(serial::status::connectionLost());
    QVERIFY(!m_link->isOpen());
    QTest::qWait(100);
    QCOMPARE(lost.count(), 1);
}

// A controller that does not read: the lines wait and are counted; the close
// answers at once, and once the device is closed the link says, after the
// cause, what did not go out. The next open says it again when a line was cut.
void TestLink::closeSaysWhatDidNotGoOut() {
    open();
    QSignalSpy status(m_link.get(), &serial::Link::status);
    constexpr int kLines = 120;
    for (int i = 0; i < kLines; ++i)
        m_link->send(longLine(i));
    QTRY_VERIFY_WITH_TIMEOUT(!status.isEmpty(), 5000);
    const QString queued = status.last().at(0).toString();
    const QString prefix = serial::status::queued(0).chopped(1); // "В очереди: "
    QVERIFY2(queued.startsWith(prefix), qPrintable(queued));
    const int waiting = queued.mid(prefix.size()).toInt();
    QVERIFY2(waiting > 1 && waiting < kLines, qPrintable(queued));

    status.clear();
    const QString cause = QStringLiteral("cause");
    m_link->close(cause);
    QVERIFY(!m_link->isOpen());
    QTRY_COMPARE_WITH_TIMEOUT(status.count(), 1, 3000);
    const QString said = status.last().at(0).toString();
    const QRegularExpression shape(
        QStringLiteral("^cause\\. (%1\\. )?%2$")
            .arg(QRegularExpression::escape(serial::status::lineCut()),
                 QRegularExpression::escape(serial::status::unsent(0))
                     .replace(QStringLiteral("0"), QStringLiteral("(\\d+)"))));
    const QRegularExpressionMatch m = shape.match(said);
    QVERIFY2(m.hasMatch(), qPrintable(said));
    const bool cut = m.capturedLength(1) > 0;
    QCOMPARE(m.captured(2).toInt() + (cut ? 1 : 0), waiting);

    QCOMPARE(m_link->open(kPortName, kBaud), serial::Open::Opened);
    QCOMPARE(m_link->openedText(),
             cut ? serial::status::joined({serial::status::opened(), serial::status::lineCut()})
                 : serial::status::opened());
    QCOMPARE(m_link->heldFragment().has_value(), cut);
    // Nothing went out after the fragment: the controller still holds it.
    m_link->close();
    QCOMPARE(m_link->open(kPortName, kBaud), serial::Open::Opened);
    QCOMPARE(m_link->openedText(),
             cut ? serial::status::joined({serial::status::opened(), serial::status::lineCut()})
                 : serial::status::opened());
    // Once a line has been let follow it, it is told no more.
    m_link->releaseFragment();
    m_link->close();
    QCOMPARE(m_link->open(kPortName, kBaud), serial::Open::Opened);
    QCOMPARE(m_link->openedText(), serial::status::opened());
    QVERIFY(!m_link->heldFragment());
}

// An open that follows the close at once cuts the close short: what it did
// not send is said at the open, in panel 0 and whole as warnings, before
// anything of the new opening is sent.
void TestLink::openRightAfterACloseWarnsWhole() {
    open();
    QSignalSpy status(m_link.get(), &serial::Link::status);
    QSignalSpy warning(m_link.get(), &serial::Link::warning);
    constexpr int kLines = 120;
    for (int i = 0; i < kLines; ++i)
        m_link->send(longLine(i));
    QTRY_VERIFY_WITH_TIMEOUT(!status.isEmpty(), 5000);
    QTest::qWait(600); // panel 0 is told the count again; the warning came once
    QCOMPARE(warning.count(), 1);
    QCOMPARE(warning.first().at(0).toString(), status.first().at(0).toString());
    warning.clear();
    m_link->close();
    QCOMPARE(m_link->open(kPortName, kBaud), serial::Open::Opened);
    const QString opened = m_link->openedText();
    const bool cut = opened.contains(serial::status::lineCut());
    QStringList said;
    for (const QList<QVariant>& args : warning)
        said << args.at(0).toString();
    QCOMPARE(said.size(), cut ? 2 : 1);
    QVERIFY2(opened.endsWith(said.last()), qPrintable(opened));
    QVERIFY2(said.last().startsWith(serial::status::unsent(0).chopped(1)), qPrintable(said.last()));
    if (cut)
        QVERIFY2(said.first().startsWith(serial::status::lineCut() + QStringLiteral(": ")),
                 qPrintable(said.first()));
    warning.clear();
    m_link->releaseFragment(); // a line has been let follow the fragment
    m_link->close();
    QCOMPARE(m_link->open(kPortName, kBaud), serial::Open::Opened);
    QTest::qWait(100);
    QCOMPARE(warning.count(), 0); // told once
}

void TestLink::nothingSentWhileClosed() {
    open();
    m_link->close();
    m_link->send("G1\n");
    QCOMPARE(m_link->pending(), size_t(0));
    QCOMPARE(m_pty->readUntilQuiet(200), QByteArray());
}

// The controller floods while the link closes and opens again in one go: a
// chunk read before the close never follows the new opening.
void TestLink::noChunkOfAnOldOpening() {
    open();
    int oldAfterOpen = 0;
    for (int round = 0; round < 20; ++round) {
        auto flood = std::make_unique<PtyFlood>(m_pty->master(), QByteArray("OLD\r").repeated(256));
        const qsizetype before = m_received.size();
        QTRY_VERIFY_WITH_TIMEOUT(m_received.size() > before + 400, 5000);
        m_link->close();
        flood.reset();
        QCOMPARE(m_link->open(kPortName, kBaud), serial::Open::Opened); // purges the input
        const qsizetype mark = m_received.size();
        QVERIFY(m_pty->write("NEW\r"));
        QTRY_VERIFY_WITH_TIMEOUT(m_received.endsWith("NEW\r"), 2000);
        oldAfterOpen += m_received.mid(mark).count("OLD");
    }
    QCOMPARE(oldAfterOpen, 0);
}

// A pseudo-terminal cannot count its output queue: what it took is in the
// far end's input. Lines told sent are all on the wire after the close, and
// the count of lines not sent is exact.
void TestLink::nothingToldSentIsLostAtTheClose() {
    open();
    QSignalSpy written(m_link.get(), &serial::Link::written);
    QSignalSpy status(m_link.get(), &serial::Link::status);
    QSignalSpy cutAtClose(m_link.get(), &serial::Link::cutAtClose);
    QSignalSpy unsentAtClose(m_link.get(), &serial::Link::unsentAtClose);
    constexpr int kLines = 400;
    const auto line = [](int i) {
        return "G" + QByteArray::number(i).rightJustified(3, '0') + ";" + QByteArray(248, '7') +
               "\n"; // 254 bytes
    };
    for (int i = 0; i < kLines; ++i)
        m_link->send(line(i));
    // Until the controller's input is full and the writer stands.
    QTRY_VERIFY_WITH_TIMEOUT(!status.isEmpty(), 5000);
    int told = 0;
    for (const QList<QVariant>& result : written)
        told += result.at(0).toBool() ? 1 : 0;
    QVERIFY(told > 0);
    status.clear();
    m_link->close();
    QTRY_COMPARE_WITH_TIMEOUT(status.count(), 1, 3000);
    const QString said = status.last().at(0).toString();
    const bool cut = said.contains(serial::status::lineCut());
    const QRegularExpression number(QStringLiteral("(\\d+)$"));
    const int unsent = number.match(said).captured(1).toInt();

    const QByteArray wire = m_pty->readUntilQuiet(300);
    const int whole = int(wire.count('\n'));
    for (int i = 0; i < whole; ++i)
        QCOMPARE(wire.mid(qsizetype(i) * 254, 254), line(i));
    QVERIFY2(whole >= told,
             qPrintable(QStringLiteral("%1 told sent, %2 on the wire").arg(told).arg(whole)));
    const QByteArray rest = wire.mid(qsizetype(whole) * 254);
    QCOMPARE(cut, !rest.isEmpty());
    if (cut)
        QVERIFY(line(whole).startsWith(rest));
    QCOMPARE(unsent, kLines - whole - (cut ? 1 : 0));
    // The same, for whoever tells the operator: the fragment and its line.
    QCOMPARE(cutAtClose.count(), cut ? 1 : 0);
    if (cut) {
        QCOMPARE(cutAtClose.first().at(0).toString(), QString::fromLatin1(rest));
        QCOMPARE(cutAtClose.first().at(1).toString(), QString::fromLatin1(line(whole).chopped(1)));
    }
    QCOMPARE(unsentAtClose.count(), unsent > 0 ? 1 : 0);
    if (unsent > 0)
        QCOMPARE(unsentAtClose.first().at(0).value<std::size_t>(), std::size_t(unsent));
}

void TestLink::everyLineBeforeTheCloseIsTakenIn_data() {
    QTest::addColumn<bool>("prompt");
    QTest::newRow("a watcher needs each report soon: the close comes amid short gathers") << true;
    QTest::newRow("nobody does: the close comes amid a frame's pause") << false;
}

// Numbered lines at about 1000 a second, the port closed seven times amid
// them: the last line the controller sent before the close is the last one
// taken in, and none before it is missing.
void TestLink::everyLineBeforeTheCloseIsTakenIn() {
    QFETCH(bool, prompt);
    m_link->setPrompt(prompt);
    std::mutex sending;
    std::atomic<bool> stop{false};
    std::atomic<int> next{0};
    std::thread controller([&] {
        while (!stop) {
            {
                std::lock_guard lock(sending);
                const QByteArray text = "N=" + QByteArray::number(next.load()) + "\r";
                if (::write(m_pty->master(), text.constData(), size_t(text.size())) == text.size())
                    ++next;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    const auto joined = qScopeGuard([&] {
        stop = true;
        controller.join();
    });
    for (int round = 0; round < 7; ++round) {
        // The controller goes on after each close: what it sent until the
        // device closed is counted, and the open that follows says so.
        QCOMPARE(m_link->open(kPortName, kBaud), serial::Open::Opened);
        m_received.clear();
        QTest::qWait(150 + 20 * round);
        int last = 0;
        {
            std::lock_guard lock(sending); // the controller sends nothing more meanwhile
            last = next - 1;
            m_link->close();
        }
        const QList<QByteArray> lines = m_received.split('\r');
        QVERIFY(lines.size() > 2);
        QCOMPARE(lines.last(), QByteArray()); // ends with a whole line
        const QByteArray expectedLast = "N=" + QByteArray::number(last);
        QVERIFY2(lines.at(lines.size() - 2) == expectedLast,
                 qPrintable(QStringLiteral("round %1: the last line taken in is %2, not %3")
                                .arg(round)
                                .arg(QString::fromLatin1(lines.at(lines.size() - 2)),
                                     QString::fromLatin1(expectedLast))));
        // None missing between the first whole line and the last.
        const int first = lines.at(1).mid(2).toInt();
        QCOMPARE(lines.size() - 2, last - first + 1);
    }
}

void TestLink::burstRightBeforeTheCloseArrivesOrIsCounted_data() {
    QTest::addColumn<bool>("flood");
    QTest::newRow("a burst written right before the close arrives whole") << false;
    QTest::newRow("a flood past what a close takes in is counted in the close's own line") << true;
}

// The controller writes a burst while the window is busy (no event loop
// turn), then the close comes: every byte reaches the receiver. A controller
// that floods on through the close: what the close read past its bound is
// counted, and what reached the receiver, what was counted and what the tty
// still holds after the close add up to what was written.
void TestLink::burstRightBeforeTheCloseArrivesOrIsCounted() {
    QFETCH(bool, flood);
    open();
    QTest::qWait(50); // the reader waits for input
    QSignalSpy status(m_link.get(), &serial::Link::status);
    QSignalSpy warnings(m_link.get(), &serial::Link::warning);
    QByteArray burst;
    for (int i = 0; i < 100; ++i)
        burst += "N=" + QByteArray::number(i) + '\r';
    std::atomic<bool> stop{false};
    std::atomic<qint64> written{0};
    std::thread controller;
    if (flood) {
        controller = std::thread([&] {
            while (!stop) {
                const ssize_t n = ::write(m_pty->master(), burst.constData(), size_t(burst.size()));
                if (n > 0)
                    written += n;
                else
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
        QTest::qWait(20);
    } else {
        QVERIFY(m_pty->write(burst));
        written = burst.size();
    }
    m_link->close();
    stop = true;
    if (controller.joinable())
        controller.join();
    // What came after the close stays with the tty, whose slave the test holds.
    qint64 after = 0;
    for (char buf[4096];;) {
        const ssize_t n = ::read(m_pty->slave(), buf, sizeof buf);
        if (n <= 0)
            break;
        after += n;
    }
    const qint64 notTaken = written - after - m_received.size();
    QVERIFY2(notTaken >= 0, qPrintable(QString::number(notTaken)));
    QCOMPARE(notTaken > 0, flood);
    if (notTaken == 0) {
        QCOMPARE(m_received, burst);
        QTest::qWait(300);
        QCOMPARE(status.count(), 0); // nothing to say
        return;
    }
    const QString said = serial::status::notTakenIn(std::size_t(notTaken));
    QTRY_COMPARE_WITH_TIMEOUT(status.count(), 1, 5000);
    QCOMPARE(status.first().at(0).toString(), said);
    QCOMPARE(warnings.count(), 1);
    QCOMPARE(warnings.first().at(0).toString(), said);
}

QString TestLink::lockFile() const {
    return QString::fromStdString(serial::lockPath(m_pty->device().toStdString()));
}

void TestLink::lineSettings_data() {
    QTest::addColumn<int>("baud");
    for (int baud :
         {110, 300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 38400, 56000, 57600, 115200})
        QTest::addRow("%d baud", baud) << baud;
}

// Whatever an earlier user left on the device (flow control of every kind, an
// arbitrary rate), the open leaves it raw at exactly the chosen rate, the
// input rate included, as the driver reports it.
void TestLink::lineSettings() {
    QFETCH(int, baud);
    termios t{};
    QCOMPARE(::tcgetattr(m_pty->slave(), &t), 0);
    t.c_iflag |= IXON | IXOFF | IXANY;
    t.c_cflag |= CRTSCTS;
    QCOMPARE(::tcsetattr(m_pty->slave(), TCSANOW, &t), 0);
    QVERIFY(serial::setArbitraryBaud(m_pty->slave(), 31250));

    QCOMPARE(m_link->open(kPortName, baud), serial::Open::Opened);
    QCOMPARE(m_link->openedText(), serial::status::opened());
    unsigned output = 0;
    unsigned input = 0;
    QVERIFY(serial::readBaud(m_pty->slave(), output, input));
    QCOMPARE(output, unsigned(baud));
    QVERIFY2(input == 0 || input == unsigned(baud), qPrintable(QString::number(input)));
    QCOMPARE(m_link->port().speed(), unsigned(baud));
    QCOMPARE(::tcgetattr(m_pty->slave(), &t), 0);
    QCOMPARE(t.c_iflag & (IXON | IXOFF | IXANY), tcflag_t(0));
    QCOMPARE(t.c_cflag & (CRTSCTS | PARENB | CSTOPB | CSIZE), tcflag_t(CS8));
}

void TestLink::otherHolders_data() {
    QTest::addColumn<QString>("holder");
    QTest::addColumn<bool>("opens");
    QTest::newRow("a program that opened the device first") << "process" << false;
    QTest::newRow("a lock file of a running process") << "live lock" << false;
    QTest::newRow("a stale lock of a process that is gone") << "stale lock" << true;
}

// Another program already using the device keeps the link out, as its lock
// file does; a lock left by a crash is taken over.
void TestLink::otherHolders() {
    QFETCH(QString, holder);
    QFETCH(bool, opens);
    std::unique_ptr<Sleeper> other;
    QByteArray lock;
    if (holder == QStringLiteral("process")) {
        other = std::make_unique<Sleeper>(m_pty->device());
        QVERIFY(other->process.state() == QProcess::Running);
    } else {
        if (!QFileInfo(QString::fromLatin1(serial::kLockDir)).isWritable())
            SKIP_OR_FAIL("the lock folder cannot be written here");
        other = std::make_unique<Sleeper>();
        lock = lockText(holder == QStringLiteral("live lock") ? other->process.processId()
                                                              : deadPid());
        QVERIFY(writeFile(lockFile(), lock));
    }
    QCOMPARE(m_link->open(kPortName, kBaud) == serial::Open::Opened, opens);
    QCOMPARE(m_link->isOpen(), opens);
    if (!lock.isEmpty())
        QCOMPARE(readFile(lockFile()), opens ? lockText(QCoreApplication::applicationPid()) : lock);
    QFile::remove(lockFile());
}

// The link's own lock lives exactly as long as its opening.
void TestLink::lockFollowsOpening() {
    if (!QFileInfo(QString::fromLatin1(serial::kLockDir)).isWritable())
        SKIP_OR_FAIL("the lock folder cannot be written here");
    QFile::remove(lockFile());
    open();
    QCOMPARE(readFile(lockFile()), lockText(QCoreApplication::applicationPid()));
    m_link->close();
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(lockFile()), 2000);
    open(); // and again, after a close
    QVERIFY(QFileInfo::exists(lockFile()));
    m_link.reset(); // the link goes with the port open
    QVERIFY(!QFileInfo::exists(lockFile()));
}

void TestLink::hangUpOnCloseLeftAlone_data() {
    QTest::addColumn<bool>("hupcl");
    QTest::newRow("drops DTR on close, as by default") << true;
    QTest::newRow("keeps DTR up on close (stty -hupcl)") << false;
}

// Whether the driver drops DTR when the port closes is the user's choice: a
// controller that resets on DTR stays quiet when DTR is kept up between
// sessions (the README's advice). Opening and closing leave it as it was, and
// the port keeps its speed: speed 0 would drop DTR as well, and the kernel
// raises DTR again as soon as the next open sets a speed.
void TestLink::hangUpOnCloseLeftAlone() {
    QFETCH(bool, hupcl);
    termios t{};
    QCOMPARE(::tcgetattr(m_pty->slave(), &t), 0);
    t.c_cflag = hupcl ? (t.c_cflag | HUPCL) : (t.c_cflag & ~tcflag_t(HUPCL));
    QCOMPARE(::tcsetattr(m_pty->slave(), TCSANOW, &t), 0);
    open();
    QCOMPARE(::tcgetattr(m_pty->slave(), &t), 0);
    QCOMPARE(bool(t.c_cflag & HUPCL), hupcl);
    m_link->close();
    QTest::qWait(50);
    QCOMPARE(::tcgetattr(m_pty->slave(), &t), 0);
    QCOMPARE(bool(t.c_cflag & HUPCL), hupcl);
    QVERIFY(t.c_cflag & CBAUD); // not left at speed 0
}

QTEST_GUILESS_MAIN(TestLink)
#include "test_link.moc"
