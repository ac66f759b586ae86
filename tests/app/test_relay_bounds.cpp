// A listening console under attack by a peer on the network. Each test is one
// way to take a console down: a controller reports over a pseudo-terminal, a
// report watcher reads in a thread of its own, and a hostile peer process
// (relay_peer) attacks. Every test checks that memory stays bounded, that a
// timer of the window's event loop keeps firing, that nothing crashes, and
// that the report watcher gets every line.
#include "app/TForm1.h"
#include "serial/PortStatus.h"
#include "tests/support/BoundsSupport.h"
#include "tests/support/DescriptorLimit.h"
#include "tests/support/FakeDialogs.h"
#include "tests/support/PtyController.h"
#include "tests/support/RelayTestSupport.h"
#include "tests/support/TForm1Probe.h"
#include "widgets/LogView.h"
#include "widgets/Widgets.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QtTest>
#include <algorithm>
#include <sys/resource.h>

#if defined(__SANITIZE_ADDRESS__)
// The window repaints often, and every freed backing store would otherwise
// count as memory the attack took.
extern "C" const char* __asan_default_options() {
    return "quarantine_size_mb=16";
}
#endif

using Panel = StatusBar::Panel;

namespace {

constexpr quint16 kPort = 1003;
using std::chrono::milliseconds;

// What an attack may add to the memory of a console at rest. Under
// AddressSanitizer each allocation costs more, and freed memory waits in a
// quarantine (kept small here, below) before it is used again.
#if defined(__SANITIZE_ADDRESS__)
constexpr qint64 kRssGrowthMax = qint64(128) << 20;
#else
constexpr qint64 kRssGrowthMax = qint64(64) << 20;
#endif
// The heartbeat ticks every 10 ms; a frozen window misses it for seconds. The
// bound is generous so that a loaded machine does not fail the test.
constexpr qint64 kGapMaxMs = 1000;
// One report line a millisecond, as a controller at 115200 baud sends them.
constexpr auto kPaced = std::chrono::microseconds(1000);

// A console with its relay listening, a report watcher on it, and the serial
// port open on a pseudo-terminal whose controller side the test holds.
class Rig {
public:
    WorkDir dir;
    ModalDialogs dialogs;
    std::unique_ptr<PtyController> pty;
    std::unique_ptr<TForm1> form;
    std::unique_ptr<TForm1Probe> ui;
    std::unique_ptr<LineWatcher> watcher;

    bool start(int length = 0) {
        qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());
        pty = std::make_unique<PtyController>(
            m_config.path() + QStringLiteral("/cnc-console/ports"), QStringLiteral("COM4"));
        if (!pty->ok())
            return false;
        form = std::make_unique<TForm1>();
        ui = std::make_unique<TForm1Probe>(*form);
        form->setDialogs(&dialogs);
        form->show();
        ui->UpDown2->setPosition(kPort);
        ui->CheckBox6->setChecked(true);
        if (!ui->serverSocket().isListening())
            return false;
        watcher = std::make_unique<LineWatcher>(kPort, length);
        if (!watcher->connected() ||
            !QTest::qWaitFor([&] { return ui->serverSocket().activeConnections() == 1; }, 5000))
            return false;
        QTest::mouseClick(ui->SpeedButton1, Qt::LeftButton);
        return ui->SpeedButton1->isChecked();
    }

private:
    QTemporaryDir m_config;
};

// Every line the source sent reached the report watcher, whole and in order.
void checkNoLineLost(const Rig& rig, ReportSource& source) {
    source.stopServed();
    const size_t sent = size_t(source.sent());
    QVERIFY(sent > 0);
    QVERIFY(loopUntil([&] { return rig.watcher->count() >= sent; }, 30000));
    QCOMPARE(rig.watcher->count(), sent);
    QCOMPARE(rig.watcher->wrong(), QByteArray());
}

void checkResponsiveAndBounded(const Heartbeat& heartbeat, qint64 rssAtRest) {
    qInfo("longest heartbeat gap %lld ms over %lld beats; memory %+.1f MiB", heartbeat.maxGapMs(),
          heartbeat.beats(), double(heartbeat.peakRss() - rssAtRest) / (1 << 20));
    QVERIFY2(heartbeat.maxGapMs() < kGapMaxMs, qPrintable(QString::number(heartbeat.maxGapMs())));
    QVERIFY2(heartbeat.peakRss() - rssAtRest < kRssGrowthMax,
             qPrintable(QString::number(heartbeat.peakRss() - rssAtRest)));
}

// Delay from the terminal to the report watcher of the lines [from, to), in
// microseconds, sorted.
std::vector<qint64> delays(const Rig& rig, const ReportSource& source, int from, int to) {
    const std::vector<BoundsClock::time_point> arrivals = rig.watcher->arrivals();
    std::vector<qint64> out;
    for (int i = from; i < to && size_t(i) < arrivals.size(); ++i)
        out.push_back(std::chrono::duration_cast<std::chrono::microseconds>(arrivals[size_t(i)] -
                                                                            source.sentAt(i))
                          .count());
    std::sort(out.begin(), out.end());
    return out;
}

qint64 percentile(const std::vector<qint64>& sorted, int p) {
    return sorted.empty() ? 0
                          : sorted[std::min(sorted.size() - 1, sorted.size() * size_t(p) / 100)];
}

void checkBoxesOneAtATime(const Rig& rig) {
    const eventlog::Alerts& alerts = rig.ui->logAlerts();
    QVERIFY(
        loopUntil([&] { return !alerts.boxOpen() && alerts.told() == alerts.failures(); }, 20000));
    QCOMPARE(rig.dialogs.maxDepth, 1);
    qint64 told = 0;
    for (const FakeDialogs::Message& m : rig.dialogs.messages) {
        QCOMPARE(m.caption, QStringLiteral("File Error"));
        told += failuresTold(m.text);
    }
    QCOMPARE(told, alerts.failures());
    qInfo("%lld log failures told in %zu boxes", told, rig.dialogs.messages.size());
}

} // namespace

class TestRelayBounds : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void descriptorsRunShort();
    void acceptingResumesWhenDescriptorsReturn();
    void connectStormWhileLogUnwritable();
    void floodWhileBoxWaits();
    void textFloodWithLogWritable();
    void connectionsThatNeverRead();
    void symlinkAtLogName();
};

void TestRelayBounds::init() {
    SKIP_WITHOUT_PORT(kPort);
}

void TestRelayBounds::descriptorsRunShort() {
    Rig rig;
    QVERIFY(rig.start());
    // Few descriptors are left: as on a desktop whose limit is 1024 and a peer
    // that opens 1100 connections, in small.
    const DescriptorLimit limit(DescriptorLimit::leaving(64));
    QVERIFY(limit.set());
    ReportSource source(rig.pty->master(), kPaced);
    Heartbeat heartbeat;
    const qint64 rssAtRest = rssBytes();
    {
        PeerProcess peer(kPort, "hold", 1100);
        QVERIFY(peer.waitReady() > 0);
        runLoop(1500); // the listener pauses and resumes meanwhile
        const int watchers = rig.ui->serverSocket().activeConnections();
        QVERIFY2(watchers > 1 && watchers < 64, qPrintable(QString::number(watchers)));
        checkNoLineLost(rig, source);
        // The serial port opens again while the peer holds its connections.
        QTest::mouseClick(rig.ui->SpeedButton1, Qt::LeftButton);
        QVERIFY(!rig.ui->SpeedButton1->isChecked());
        QTest::mouseClick(rig.ui->SpeedButton1, Qt::LeftButton);
        QCOMPARE(rig.ui->StatusBar1->panelText(Panel::Port), serial::status::opened());
    }
    checkResponsiveAndBounded(heartbeat, rssAtRest);
    // The log still had its descriptor, and nobody saw a box.
    QVERIFY(rig.dir.entries().contains(cp1251::encode(
        QStringLiteral("Приём подключений приостановлен: не хватает дескрипторов"))));
    QVERIFY(rig.dialogs.messages.empty());
}

void TestRelayBounds::acceptingResumesWhenDescriptorsReturn() {
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("the sanitizers need free descriptors to check memory (a pipe each time)");
#endif
    Rig rig;
    QVERIFY(rig.start());
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    QVERIFY(socket >= 0);
    std::vector<int> held;
    {
        // Every descriptor taken: the listener's accept fails and it pauses.
        const DescriptorLimit limit(DescriptorLimit::leaving(16));
        QVERIFY(limit.set());
        for (int fd; (fd = ::dup(0)) >= 0;)
            held.push_back(fd);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(kPort);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        QCOMPARE(::connect(socket, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
        runLoop(300);
        QCOMPARE(rig.ui->serverSocket().activeConnections(), 1);
        for (const int fd : held)
            ::close(fd);
    }
    // Once they are back, the listener resumes by itself.
    QVERIFY(loopUntil([&] { return rig.ui->serverSocket().activeConnections() == 2; }, 5000));
    ::close(socket);
    ReportSource source(rig.pty->master(), kPaced);
    runLoop(100);
    checkNoLineLost(rig, source);
}

void TestRelayBounds::connectStormWhileLogUnwritable() {
    Rig rig;
    QVERIFY(QDir(rig.dir.path()).mkdir(QStringLiteral("log.txt")));
    QVERIFY(rig.start());
    rig.dialogs.holdMs = 200;
    ReportSource source(rig.pty->master(), kPaced);
    Heartbeat heartbeat;
    const qint64 rssAtRest = rssBytes();
    QElapsedTimer clock;
    clock.start();
    {
        PeerProcess peer(kPort, "churn", 1500);
        QVERIFY(peer.waitReady(60000) > 500);
    }
    checkNoLineLost(rig, source);
    checkBoxesOneAtATime(rig);
    checkResponsiveAndBounded(heartbeat, rssAtRest);
    // One box at a time, each telling what failed meanwhile.
    const qint64 boxes = qint64(rig.dialogs.messages.size());
    QVERIFY2(boxes <= clock.elapsed() / rig.dialogs.holdMs + 2, qPrintable(QString::number(boxes)));
    // Every connection the console took failed twice (connected, left): many
    // failures, few boxes.
    QVERIFY(rig.ui->logAlerts().failures() > 4 * boxes);
}

void TestRelayBounds::floodWhileBoxWaits() {
    Rig rig;
    QVERIFY(QDir(rig.dir.path()).mkdir(QStringLiteral("log.txt")));
    QVERIFY(rig.start());
    rig.dialogs.holdMs = 700; // the operator takes a while to read it
    ReportSource source(rig.pty->master(), kPaced);
    Heartbeat heartbeat;
    const qint64 rssAtRest = rssBytes();
    {
        PeerProcess peer(kPort, "flood", 2);
        QCOMPARE(peer.waitReady(), 2);
        runLoop(1500);
    }
    QVERIFY(!rig.dialogs.messages.empty());
    checkNoLineLost(rig, source);
    checkBoxesOneAtATime(rig);
    checkResponsiveAndBounded(heartbeat, rssAtRest);
}

void TestRelayBounds::textFloodWithLogWritable() {
    Rig rig;
    QVERIFY(rig.start());
    ReportSource source(rig.pty->master(), kPaced);
    runLoop(500);
    const int quietLines = source.sent();
    Heartbeat heartbeat;
    const qint64 rssAtRest = rssBytes();
    const qint64 logAtRest = rig.dir.log().size();
    constexpr int kFlooders = 4;
    constexpr int kSeconds = 2;
    int floodFrom = 0;
    int floodTo = 0;
    {
        PeerProcess peer(kPort, "flood", kFlooders);
        QCOMPARE(peer.waitReady(), kFlooders);
        floodFrom = source.sent();
        runLoop(kSeconds * 1000);
        floodTo = source.sent();
    }
    checkNoLineLost(rig, source);
    checkResponsiveAndBounded(heartbeat, rssAtRest);

    // About 4 KiB a second a flooder reaches the log, plus its notes.
    const qint64 grown = rig.dir.log().size() - logAtRest;
    const qint64 bound = kFlooders * (relay::TextBudget::kBytesPerSecond * (kSeconds + 2) + 4096);
    qInfo("log.txt grew by %lld bytes (bound %lld)", grown, bound);
    QVERIFY2(grown < bound, qPrintable(QString::number(grown)));
    const QByteArray note = cp1251::encode(QStringLiteral("Не записано в журнал от 127.0.0.1: "));
    QVERIFY(rig.dir.log().count(note) >= kFlooders);

    // Report lines come first: the flood adds little to their delay.
    const std::vector<qint64> quiet = delays(rig, source, 0, quietLines);
    const std::vector<qint64> flooded = delays(rig, source, floodFrom, floodTo);
    qInfo("delay terminal -> watcher, quiet:   median %lld us, 99%% %lld us, max %lld us",
          percentile(quiet, 50), percentile(quiet, 99), percentile(quiet, 100));
    qInfo("delay terminal -> watcher, flooded: median %lld us, 99%% %lld us, max %lld us",
          percentile(flooded, 50), percentile(flooded, 99), percentile(flooded, 100));
    QVERIFY(!flooded.empty());
    QVERIFY2(percentile(flooded, 99) < 250000,
             qPrintable(QString::number(percentile(flooded, 99))));
}

void TestRelayBounds::connectionsThatNeverRead() {
    constexpr int kLength = 100;
    Rig rig;
    QVERIFY(rig.start(kLength));
    rig.ui->CheckBox3->setChecked(false); // nothing to see: keep the flood quick
    Heartbeat heartbeat;
    const qint64 rssAtRest = rssBytes();
    {
        PeerProcess peer(kPort, "hold", 1000);
        QVERIFY(peer.waitReady() > 64);
        QVERIFY(loopUntil(
            [&] {
                return rig.ui->serverSocket().activeConnections() ==
                       relay::ServerSocket::kMaxWatchers;
            },
            10000));
        ReportSource source(rig.pty->master(), std::chrono::microseconds(0), kLength);
        // Far more than the watchers' buffers take.
        constexpr qint64 kFlood = relay::ServerSocket::kBacklogTotalMax * 2;
        QVERIFY(loopUntil([&] { return qint64(source.sent()) * kLength > kFlood; }, 30000));
        qInfo("%d lines of %d bytes sent", source.sent(), kLength);
        checkNoLineLost(rig, source);
    }
    checkResponsiveAndBounded(heartbeat, rssAtRest);
    const QList<QByteArray> entries = rig.dir.entries();
    const QByteArray refused =
        cp1251::encode(QStringLiteral("Отказано в подключении (не более 64 наблюдателей): "));
    const auto firstRefusals = std::count_if(entries.cbegin(), entries.cend(),
                                             [&](const auto& e) { return e.startsWith(refused); });
    QVERIFY2(firstRefusals >= 1 && firstRefusals <= 3, qPrintable(QString::number(firstRefusals)));
    QVERIFY(entries.contains(watcherEntry("Не принимает данные, отключен: ")));
}

void TestRelayBounds::symlinkAtLogName() {
    Rig rig;
    const QString elsewhere = rig.dir.path() + QStringLiteral("/elsewhere.txt");
    {
        QFile target(elsewhere);
        QVERIFY(target.open(QIODevice::WriteOnly));
        target.write("keep\n");
    }
    QVERIFY(QFile::link(elsewhere, rig.dir.logPath()));
    QVERIFY(rig.start());
    rig.dialogs.holdMs = 100;
    ReportSource source(rig.pty->master(), kPaced);
    Heartbeat heartbeat;
    const qint64 rssAtRest = rssBytes();
    {
        PeerProcess flood(kPort, "flood", 1);
        PeerProcess churn(kPort, "churn", 300);
        QCOMPARE(flood.waitReady(), 1);
        QVERIFY(churn.waitReady() > 0);
        runLoop(1000);
    }
    checkNoLineLost(rig, source);
    checkBoxesOneAtATime(rig);
    checkResponsiveAndBounded(heartbeat, rssAtRest);
    QFile target(elsewhere);
    QVERIFY(target.open(QIODevice::ReadOnly));
    QCOMPARE(target.readAll(), QByteArray("keep\n"));
    QVERIFY(!rig.dialogs.messages.empty());
    for (const FakeDialogs::Message& m : rig.dialogs.messages)
        QVERIFY(m.text.startsWith(QStringLiteral("Не удалось открыть или создать файл")));
}

QTEST_MAIN(TestRelayBounds)
#include "test_relay_bounds.moc"
