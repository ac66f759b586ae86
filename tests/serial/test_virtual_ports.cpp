// The set-ups users try a serial program with: a socat pair of
// pseudo-terminals and a harness that keeps its slave open are the port's far
// end, not competitors; a real second opener is refused. And every refused
// open says why and what to do.
#include "serial/DeviceLock.h"
#include "serial/Link.h"
#include "tests/support/AsNobody.h"
#include "tests/support/PtyController.h"
#include "tests/support/Skips.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kBaud = 115200;

// A harness in the way Python tests do it: it keeps the slave it made open,
// prints its name, answers the first line with a report and stays.
const char* const kHarness = R"(
import os, pty, sys, time, tty
m, s = pty.openpty()
tty.setraw(s)
print(os.ttyname(s), flush=True)
data = b''
while not data.endswith(b'\n'):
    data += os.read(m, 100)
os.write(m, b'X_POS=' + data.strip() + b'\r')
time.sleep(30)
)";

// Another program that opens a slave (not its master) and keeps it.
const char* const kSecondOpener = R"(
import os, sys, time
fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY)
print('open', flush=True)
time.sleep(30)
)";

// Waits up to ten seconds for one line and returns it without its line end. False means that
// nothing but blanks came. Tests also use it as a signal, since the scripts print only once their
// device is open.
bool readLine(QProcess& process, QByteArray& line) {
    QDeadlineTimer deadline(10000);
    while (!process.canReadLine() && !deadline.hasExpired())
        process.waitForReadyRead(100);
    line = process.readLine().trimmed();
    return !line.isEmpty();
}

// Returns once at least count bytes are in, so it may give more, or fewer if the time runs out. It
// never blocks for long, because the Link under test lives in the same thread.
QByteArray readFd(int fd, qsizetype count, int timeoutMs = 5000) {
    QByteArray out;
    QDeadlineTimer deadline(timeoutMs);
    char buf[512];
    while (out.size() < count && !deadline.hasExpired()) {
        // Lets the Link's pending events run between the short polls; a plain blocking read would
        // hold up the event loop.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 5) > 0) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0)
                out.append(buf, n);
        }
    }
    return out;
}

} // namespace

// The tests work in a ports folder of their own, where a name such as COM4 is a symbolic link to a
// device. Helper programs are kept in m_children, so they outlive the block that started them and
// end in cleanup.
class TestVirtualPorts : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void socatPairOpens();
    void harnessThatKeepsItsSlaveOpens();
    void refusals_data();
    void refusals();
    void noPermissionNamesTheGroup();
    void lockGoesWithTheDevice();

private:
    QString portsDir() const { return m_config.path() + QStringLiteral("/cnc-console/ports"); }
    void linkPort(const QString& name, const QString& target);

    QTemporaryDir m_config;
    // A QProcess can be neither copied nor moved, so the vector holds pointers. The references
    // that emplace_back returns hold only until the next child is added.
    std::vector<std::unique_ptr<QProcess>> m_children;
};

// The variable is set before a test opens its first port, so that names are looked up under the
// temporary folder and not in the user's own configuration.
void TestVirtualPorts::initTestCase() {
    QVERIFY(m_config.isValid());
    qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());
    QVERIFY(QDir().mkpath(portsDir()));
}

// Runs after each test and each data row, also when a check returned early. The scripts would
// otherwise sleep on for 30 seconds with their device open. Waiting after the kill makes sure that
// they are gone before the next row.
void TestVirtualPorts::cleanup() {
    for (auto& child : m_children) {
        child->kill();
        child->waitForFinished(5000);
    }
    m_children.clear();
}

// QFile::link does not replace an existing name, so the old link goes first; refusals relies on
// this to point a port elsewhere. The target need not exist. A failed check returns only from this
// helper, not from the test that called it.
void TestVirtualPorts::linkPort(const QString& name, const QString& target) {
    const QString link = portsDir() + QLatin1Char('/') + name;
    QFile::remove(link);
    QVERIFY(QFile::link(target, link));
}

void TestVirtualPorts::socatPairOpens() {
    const QString socat = QStandardPaths::findExecutable(QStringLiteral("socat"));
    if (socat.isEmpty())
        SKIP_OR_FAIL("socat is not installed (scripts/install-deps.sh installs it)");
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("A"));
    const QString b = dir.filePath(QStringLiteral("B"));
    auto& process = m_children.emplace_back(std::make_unique<QProcess>());
    process->start(socat, {QStringLiteral("pty,raw,echo=0,link=") + a,
                           QStringLiteral("pty,raw,echo=0,link=") + b});
    // socat creates its links some time after it starts, so both must be there before the port is
    // pointed at one of them.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(a) && QFileInfo::exists(b), 10000);
    // The port now leads to the device through two links: COM4 to A, and A to the pseudo-terminal.
    linkPort(QStringLiteral("COM4"), a);

    serial::Link link;
    QByteArray received;
    // The view is copied at once, as the bytes it points to may not outlast the call.
    connect(&link, &serial::Link::received, this, [&](std::string_view bytes) {
        received.append(bytes.data(), qsizetype(bytes.size()));
    });
    QCOMPARE(link.open(QStringLiteral("COM4"), kBaud), serial::Open::Opened);
    // The test plays the machine on B, a different pseudo-terminal from the one the Link opened.
    // O_NOCTTY keeps it from becoming the test's controlling terminal.
    const int far = ::open(b.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    QVERIFY(far >= 0);
    QCOMPARE(::write(far, "X_POS=1\r", 8), ssize_t(8));
    QTRY_COMPARE_WITH_TIMEOUT(received, QByteArray("X_POS=1\r"), 5000);
    link.send("G1;2;3\n");
    QCOMPARE(readFd(far, 7), QByteArray("G1;2;3\n"));
    link.close();
    ::close(far);
}

// The script holds both the master and the slave. Having the slave open must not count as another
// program using the port, unlike the "held" row of refusals, where the opener has no master.
void TestVirtualPorts::harnessThatKeepsItsSlaveOpens() {
    auto& process = m_children.emplace_back(std::make_unique<QProcess>());
    process->start(QStringLiteral("python3"),
                   {QStringLiteral("-c"), QString::fromLatin1(kHarness)});
    QByteArray device;
    // The name is printed after the slave was put in raw mode, so nothing sent from here on is
    // echoed or changed by the terminal.
    QVERIFY(readLine(*process, device));
    linkPort(QStringLiteral("COM7"), QString::fromLocal8Bit(device));
    serial::Link link;
    QByteArray received;
    connect(&link, &serial::Link::received, this, [&](std::string_view bytes) {
        received.append(bytes.data(), qsizetype(bytes.size()));
    });
    QCOMPARE(link.open(QStringLiteral("COM7"), kBaud), serial::Open::Opened);
    link.send("PING\n");
    // The answer carries the word that was sent, so one comparison covers both directions:
    // "PING\n" goes out, the script strips the LF and returns "X_POS=PING\r".
    QTRY_COMPARE_WITH_TIMEOUT(received, QByteArray("X_POS=PING\r"), 5000);
}

// The setUp words choose a branch in refusals. The reason travels as an int, which Qt Test can
// store in a column without registering the enum.
void TestVirtualPorts::refusals_data() {
    QTest::addColumn<QString>("setUp");
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("why");
    QTest::newRow("a name that leads to no device")
        << "nothing" << kBaud << int(serial::Refusal::NoDevice);
    QTest::newRow("a device that does not exist")
        << "missing" << kBaud << int(serial::Refusal::Missing);
    QTest::newRow("a device that is no serial port")
        << "full" << kBaud << int(serial::Refusal::NotSerial);
    // Both reasons would apply here, and the one about the device must win: closing the other
    // program would not turn it into a serial port.
    QTest::newRow("a device that is no serial port, which another program has open")
        << "full, held" << kBaud << int(serial::Refusal::NotSerial);
    QTest::newRow("a pty another program has open")
        << "held" << kBaud << int(serial::Refusal::HeldBy);
    QTest::newRow("a pty whose lock a running process holds")
        << "locked" << kBaud << int(serial::Refusal::LockedBy);
    QTest::newRow("a FIFO at the lock name") << "fifo" << kBaud << int(serial::Refusal::LockUnsafe);
    QTest::newRow("a speed the driver does not take") << "pty" << 0 << int(serial::Refusal::Speed);
}

// One row per reason: the panel's short text stays the window's; the reason
// names what the operator needs.
void TestVirtualPorts::refusals() {
    QFETCH(QString, setUp);
    QFETCH(int, baud);
    QFETCH(int, why);
    const QString name = QStringLiteral("COM8");
    // Each row starts from a working port, then spoils one thing. Rows about another device
    // replace the link that was made here.
    auto pty = std::make_unique<PtyController>(portsDir(), name);
    QVERIFY(pty->ok());
    const std::string lock = serial::lockPath(pty->device().toStdString());
    // Collects what the refusal text must mention, beginning with the port's name.
    QStringList expected{name};
    if (setUp == QLatin1String("nothing")) {
        // No link may be left under this name, and the expected list is started afresh because
        // this row opens COM16 and not COM8.
        QFile::remove(portsDir() + QStringLiteral("/COM16"));
        expected = QStringList{QStringLiteral("COM16")};
    } else if (setUp == QLatin1String("missing")) {
        linkPort(name, QStringLiteral("/dev/ttyNoSuchDevice9"));
        expected << QStringLiteral("/dev/ttyNoSuchDevice9");
    } else if (setUp.startsWith(QLatin1String("full"))) {
        linkPort(name, QStringLiteral("/dev/full"));
        expected << QStringLiteral("/dev/full");
        if (setUp.endsWith(QLatin1String("held"))) {
            auto& process = m_children.emplace_back(std::make_unique<QProcess>());
            process->start(QStringLiteral("python3"),
                           {QStringLiteral("-c"), QString::fromLatin1(kSecondOpener),
                            QStringLiteral("/dev/full")});
            QByteArray line;
            // The script prints after its open succeeded, so the device is certainly held by the
            // time the Link tries it.
            QVERIFY(readLine(*process, line));
        }
    } else if (setUp == QLatin1String("held")) {
        auto& process = m_children.emplace_back(std::make_unique<QProcess>());
        process->start(QStringLiteral("python3"),
                       {QStringLiteral("-c"), QString::fromLatin1(kSecondOpener), pty->device()});
        QByteArray line;
        QVERIFY(readLine(*process, line));
        // The operator needs to know what to close, so the text must give the device, the process
        // number and the program's name.
        expected << pty->device() << QString::number(process->processId())
                 << QStringLiteral("python3");
    } else if (setUp == QLatin1String("locked") || setUp == QLatin1String("fifo")) {
        if (::access(serial::kLockDir, W_OK) != 0)
            SKIP_OR_FAIL("the lock folder is not writable here");
        if (setUp == QLatin1String("fifo")) {
            QCOMPARE(::mkfifo(lock.c_str(), 0666), 0);
        } else {
            QFile file(QString::fromStdString(lock));
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The parent is a process that is surely running and is not this one, so the lock is
            // neither stale nor our own. Its number is padded to ten characters: 1234 becomes six
            // spaces and 1234, then an LF. The file is closed at the end of this block, before the
            // Link looks at it.
            file.write(QByteArray::number(::getppid()).rightJustified(10, ' ') + "\n");
            expected << QString::number(::getppid());
        }
        expected << QString::fromStdString(lock);
    } else {
        expected << pty->device() << QStringLiteral("0");
    }
    const QString port = setUp == QLatin1String("nothing") ? QStringLiteral("COM16") : name;
    serial::Link link;
    QVERIFY(link.open(port, baud) != serial::Open::Opened);
    ::unlink(lock.c_str());
    // The lock name has been removed by now, so a check that fails from here on leaves nothing
    // behind for later rows.
    QCOMPARE(int(link.refused().why), why);
    const QString text = link.refusal();
    for (const QString& part : expected)
        QVERIFY2(text.contains(part), qPrintable(text + QStringLiteral(" lacks ") + part));
    QVERIFY(!link.isOpen());
}

// As a user outside the device's group: which group, and the usermod line.
void TestVirtualPorts::noPermissionNamesTheGroup() {
    const QString name = QStringLiteral("COM9");
    PtyController pty(portsDir(), name);
    QVERIFY(pty.ok());
    // For the group alone: neither "nobody" (as root runs it) nor the device's
    // owner (an ordinary user) may use it.
    QCOMPARE(::chmod(pty.device().toLocal8Bit().constData(), 0060), 0);
    // The ports folder must stay readable to the other user.
    for (QString at = portsDir(); at != QStringLiteral("/"); at = QFileInfo(at).path())
        ::chmod(at.toLocal8Bit().constData(), 0755);
    // The callback returns true only for the expected refusal. The message comes back through
    // text, so that the checks below can run as the original user.
    const auto result = asNobody([&name](QByteArray& text) {
        serial::Link link;
        const bool opened = link.open(name, kBaud) == serial::Open::Opened;
        text = link.refusal().toUtf8();
        return !opened && link.refused().why == serial::Refusal::NoPermission;
    });
    QVERIFY(result);
    QVERIFY2(result->expected, result->text.constData());
    const QByteArray& text = result->text;
    const QString said = QString::fromUtf8(text);
    struct stat st {};
    // The group is read from the device itself, so the test does not depend on which group the
    // system gives to pseudo-terminals.
    QCOMPARE(::stat(pty.device().toLocal8Bit().constData(), &st), 0);
    const group* g = ::getgrgid(st.st_gid);
    // getgrgid returns null for a group number that has no entry, and the name is read from the
    // result next.
    QVERIFY(g);
    const QString groupName = QString::fromLocal8Bit(g->gr_name);
    // For a group called tty the text must hold the device, «tty» and a command starting "sudo
    // usermod -aG tty", completed by the user's name, so that it can be pasted as it stands.
    QVERIFY2(
        said.contains(pty.device()) && said.contains(QStringLiteral("«%1»").arg(groupName)) &&
            said.contains(QStringLiteral("sudo usermod -aG %1 %2").arg(groupName, pieceUserName())),
        qPrintable(said));
}

// The far end goes away: the close that follows removes the lock.
void TestVirtualPorts::lockGoesWithTheDevice() {
    if (::access(serial::kLockDir, W_OK) != 0)
        SKIP_OR_FAIL("the lock folder is not writable here");
    PtyController pty(portsDir(), QStringLiteral("COM10"));
    QVERIFY(pty.ok());
    const QString lock = QString::fromStdString(serial::lockPath(pty.device().toStdString()));
    serial::Link link;
    QSignalSpy lost(&link, &serial::Link::lost);
    QSignalSpy status(&link, &serial::Link::status);
    QCOMPARE(link.open(QStringLiteral("COM10"), kBaud), serial::Open::Opened);
    // Without this check the test would also pass if no lock had ever been made.
    QVERIFY(QFileInfo::exists(lock));
    // Closing the master hangs up the slave, much as pulling out a USB adapter does.
    pty.closeMaster();
    // The loss must be reported before close is called, so that the lock is removed on the path a
    // vanished device takes.
    QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, 5000);
    link.close();
    // Waits a little instead of checking once, so the removal need not be finished when close
    // returns.
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(lock), 3000);
}

QTEST_GUILESS_MAIN(TestVirtualPorts)
#include "test_virtual_ports.moc"
