// The workshop board at a site's scale, through a real mosquitto: 500
// machines' state messages at 10 a second each (5,000 a second) for a minute,
// and side by side in the same run a `mosquitto_sub -t 'cnc/#'` writing them to
// /dev/null. Figures: CPU per message of each (the board's is this process
// less the publishing thread), the board's resident memory early and at the
// end, and the time from a message's publishing to its row drawn (median and
// 99th percentile, from the state message's own time, to the millisecond).
// Usage: bench_fleet [--seconds N] [--machines N]   (60 and 500 by default)
#include "app/BoardWindow.h"
#include "bench/support/Usage.h"
#include "mqtt/Topics.h"
#include "tests/mqtt/MqttTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <thread>
#include <vector>

namespace {

QByteArray stateOf(int machine, int round) {
    mqtt::StateValues values;
    values.shown.assign(mqtt::kStateTopicCount, QByteArray("0"));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (size_t i = 0; i < mqtt::kStateTopicCount; ++i)
        values.reported[i] = now;
    values.shown[quantities::find("x")] = QByteArray::number(machine + round * 0.01, 'f', 2);
    values.shown[quantities::find("t")] = QByteArray::number(200 + round % 10);
    values.portOpen = true;
    values.port = QStringLiteral("COM4");
    values.baud = 57600;
    return mqtt::statePayload(mqtt::stateMembers(values), now);
}

// Milliseconds since midnight UTC of the state message's "time", read by
// hand: the hook runs for every message in the board's thread, and its cost
// is billed to the board.
qint64 sentAt(const QByteArray& payload) {
    const qsizetype at = payload.lastIndexOf("\"time\": \"");
    if (at < 0 || payload.size() < at + 9 + 24)
        return -1;
    const char* t = payload.constData() + at + 9 + 11; // HH:mm:ss.zzz
    const auto n = [t](int from, int digits) {
        int v = 0;
        for (int i = from; i < from + digits; ++i) {
            if (t[i] < '0' || t[i] > '9')
                return -1;
            v = v * 10 + (t[i] - '0');
        }
        return v;
    };
    const int h = n(0, 2), m = n(3, 2), s = n(6, 2), ms = n(9, 3);
    if (h < 0 || m < 0 || s < 0 || ms < 0)
        return -1;
    return ((qint64(h) * 60 + m) * 60 + s) * 1000 + ms;
}

double processSeconds(const QString& pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.size() < 13 ? 0
                              : (fields.at(11).toDouble() + fields.at(12).toDouble()) /
                                    double(::sysconf(_SC_CLK_TCK));
}

// Each of this process's threads by name, and the CPU seconds it used.
std::map<QByteArray, double> threadSeconds() {
    std::map<QByteArray, double> seconds;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
        if (!comm.open(QIODevice::ReadOnly))
            continue;
        seconds[comm.readAll().trimmed()] +=
            processSeconds(QStringLiteral("self/task/%1").arg(tid));
    }
    return seconds;
}

// Publishes `machines` state messages every 100 ms from a thread of its own,
// which also drives its client, so its CPU is its own.
class Feeder {
public:
    Feeder(quint16 port, int machines, double seconds) {
        m_thread = std::thread([=] { run(port, machines, seconds); });
    }
    ~Feeder() { m_thread.join(); }
    std::atomic<long long> sent{0};
    std::atomic<double> cpu{0};
    std::atomic<bool> done{false};

private:
    void run(quint16 port, int machines, double seconds) {
        pthread_setname_np(pthread_self(), "bench-feed");
        const double before = bench::threadCpuSeconds();
        mosquitto* m = mosquitto_new(nullptr, true, nullptr);
        if (mosquitto_connect(m, "127.0.0.1", port, 30) != MOSQ_ERR_SUCCESS) {
            done = true;
            return;
        }
        std::vector<QByteArray> topics;
        for (int i = 0; i < machines; ++i)
            topics.push_back("cnc/machine-" + QByteArray::number(i).rightJustified(4, '0') +
                             "/state");
        const auto start = std::chrono::steady_clock::now();
        const int rounds = int(seconds * 10);
        for (int round = 0; round < rounds; ++round) {
            for (int i = 0; i < machines; ++i) {
                const QByteArray payload = stateOf(i, round);
                mosquitto_publish(m, nullptr, topics[size_t(i)].constData(), int(payload.size()),
                                  payload.constData(), 0, false);
                ++sent;
                if (i % 50 == 49)
                    mosquitto_loop(m, 0, 1);
            }
            const auto next = start + std::chrono::milliseconds(100 * (round + 1));
            while (std::chrono::steady_clock::now() < next)
                mosquitto_loop(m, 5, 1);
        }
        for (int i = 0; i < 50; ++i)
            mosquitto_loop(m, 10, 1);
        mosquitto_disconnect(m);
        mosquitto_destroy(m);
        cpu = bench::threadCpuSeconds() - before;
        done = true;
    }
    std::thread m_thread;
};

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    double seconds = 60;
    int machines = 500;
    const QStringList args = QCoreApplication::arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--seconds"))
            seconds = std::max(1.0, args[i + 1].toDouble());
        if (args[i] == QLatin1String("--machines"))
            machines = std::clamp(args[i + 1].toInt(), 1, 1000);
    }
    mosquitto_lib_init();

    mqtttest::Broker broker;
    if (!broker.start({QStringLiteral("listener %1 127.0.0.1").arg(broker.port()),
                       QStringLiteral("allow_anonymous true")})) {
        std::fprintf(stderr, "bench_fleet: no broker\n");
        return 1;
    }
    QProcess sub;
    sub.setStandardOutputFile(QProcess::nullDevice());
    sub.start(QStringLiteral(MOSQUITTO_SUB),
              {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
               QString::number(broker.port()), QStringLiteral("-t"), QStringLiteral("cnc/#")});
    if (!sub.waitForStarted(5000))
        return 1;

    BoardWindow window(mqtttest::settings(broker.port(), QStringLiteral("board")));
    window.show();
    std::vector<double> latencies;
    latencies.reserve(size_t(seconds * machines * 10) + 1000);
    // The wall clock read once a frame, not once a message.
    BoardWindow::Clock::time_point lastDrawn{};
    qint64 drawnAt = 0;
    window.onDrawn([&](const fleet::Inbox::Message& m, BoardWindow::Clock::time_point drawn) {
        if (drawn != lastDrawn) {
            lastDrawn = drawn;
            drawnAt = QDateTime::currentDateTimeUtc().time().msecsSinceStartOfDay();
        }
        const qint64 sent = sentAt(m.payload);
        if (sent < 0)
            return;
        qint64 ms = drawnAt - sent;
        if (ms < -1000)
            ms += 86400000; // past midnight
        latencies.push_back(double(ms));
    });
    QElapsedTimer wait;
    wait.start();
    while (!window.board().brokerUp() && wait.elapsed() < 10000)
        QTest::qWait(20);
    QTest::qWait(500); // mosquitto_sub subscribed too

    const std::map<QByteArray, double> threadsBefore = threadSeconds();
    const double boardBefore = bench::cpuSeconds();
    const double subBefore = processSeconds(QString::number(sub.processId()));
    long rssEarly = 0;
    QElapsedTimer clock;
    clock.start();
    Feeder feeder(broker.port(), machines, seconds);
    {
        // The board's thread waits in its event loop as in the program, not
        // in QTest::qWait's turns of 10 ms sleeps.
        QEventLoop loop;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, &loop, [&] {
            if (!rssEarly && clock.elapsed() > std::min(10000.0, seconds * 1000 / 4))
                rssEarly = mqtttest::rssKiB();
            if (feeder.done)
                loop.quit();
        });
        watch.start(50);
        loop.exec();
        QTimer::singleShot(300, &loop, &QEventLoop::quit); // the last frame
        loop.exec();
    }
    const double wall = clock.elapsed() / 1000.0;
    const double boardCpu = bench::cpuSeconds() - boardBefore - feeder.cpu;
    const double subCpu = processSeconds(QString::number(sub.processId())) - subBefore;
    const long rssEnd = mqtttest::rssKiB();
    std::map<QByteArray, double> threads = threadSeconds();
    for (auto& [name, used] : threads) {
        const auto before = threadsBefore.find(name);
        used -= before == threadsBefore.end() ? 0.0 : before->second;
    }
    const long long sent = feeder.sent;
    const auto machinesShown = window.board().machines().size();
    std::sort(latencies.begin(), latencies.end());
    const auto at = [&](double q) {
        return latencies.empty() ? -1.0 : latencies[size_t(q * double(latencies.size() - 1))];
    };
    std::printf("| what | messages | seconds | CPU us/message | ratio to mosquitto_sub |\n"
                "|---|---|---|---|---|\n");
    std::printf("| board (--fleet) | %lld | %.1f | %.2f | %.2f |\n", sent, wall,
                boardCpu / double(sent) * 1e6, subCpu > 0 ? boardCpu / subCpu : 0.0);
    std::printf("| mosquitto_sub -t 'cnc/#' > /dev/null | %lld | %.1f | %.2f | 1 |\n", sent, wall,
                subCpu / double(sent) * 1e6);
    std::printf("\nthe board's threads, CPU us/message:");
    for (const auto& [name, used] : threads)
        if (name != "bench-feed" && used > 0)
            std::printf(" %s %.2f;", name.constData(), used / double(sent) * 1e6);
    std::printf("\nmachines on the board: %zu; drawn %zu of %lld messages; dropped %lld\n",
                machinesShown, latencies.size(), sent,
                static_cast<long long>(window.board().dropped().total() + window.droppedBefore()));
    std::printf("board RSS: %ld KiB early, %ld KiB at the end (%+ld KiB)\n", rssEarly, rssEnd,
                rssEnd - rssEarly);
    std::printf("publish to row drawn: median %.0f ms, 99th percentile %.0f ms (frame %lld ms)\n",
                at(0.5), at(0.99), static_cast<long long>(BoardWindow::kFrame.count()));
    sub.terminate();
    sub.waitForFinished(3000);
    return 0;
}
