// The reader thread on its own, over a pseudo-terminal, with a UI thread that
// only counts what it is handed; printed as markdown tables:
//  (a) a report line every millisecond for a few seconds: wake-ups a second
//      and CPU a line of the reader thread and of the UI thread, from
//      /proc/self/task/<tid>/schedstat (CPU ns, times scheduled in);
//  (b) a flood through the pseudo-terminal: bytes a second delivered to the
//      UI thread against a plain read loop of the same slave, with the UI
//      thread taking a few microseconds a chunk or not.
// Usage: bench_read [paced-seconds] [flood-MiB]   (5 and 64 by default)
#include "serial/SerialPort.h"
#include "serial/SerialThreads.h"
#include "tests/support/PtyController.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <poll.h>
#include <set>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <time.h>
#include <unistd.h>

namespace {

const QString kPortName = QStringLiteral("COM7");
const QByteArray kLine = "X_POS=-123.456\r";

struct TaskStat {
    double cpu = 0;         // seconds
    unsigned long runs = 0; // times scheduled in
};

TaskStat taskStat(long tid) {
    std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/schedstat");
    unsigned long long ns = 0, wait = 0, runs = 0;
    f >> ns >> wait >> runs;
    return {double(ns) / 1e9, static_cast<unsigned long>(runs)};
}

std::set<long> tasks() {
    std::set<long> out;
    const QDir dir(QStringLiteral("/proc/self/task"));
    for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        out.insert(name.toLong());
    return out;
}

// Writes `line` every `period` from a thread of its own, on absolute times so
// that a late wake-up does not slow the pace, until the object goes.
class PacedFeeder {
public:
    PacedFeeder(int master, QByteArray line, std::chrono::microseconds period)
        : m_thread([this, master, line = std::move(line), period] {
              timespec next{};
              clock_gettime(CLOCK_MONOTONIC, &next);
              while (!m_stop) {
                  next.tv_nsec += long(period.count()) * 1000;
                  while (next.tv_nsec >= 1000000000L) {
                      next.tv_nsec -= 1000000000L;
                      ++next.tv_sec;
                  }
                  clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
                  if (::write(master, line.constData(), size_t(line.size())) > 0)
                      ++m_lines;
              }
          }) {}
    PacedFeeder(const PacedFeeder&) = delete;
    PacedFeeder& operator=(const PacedFeeder&) = delete;
    ~PacedFeeder() {
        m_stop = true;
        m_thread.join();
    }
    long lines() const { return m_lines; }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<long> m_lines{0};
    std::thread m_thread;
};

// Writes `total` bytes of report lines as fast as the line takes them.
class FloodFeeder {
public:
    FloodFeeder(int master, size_t total)
        : m_thread([master, total] {
              std::string block;
              while (block.size() < 65536)
                  block += kLine.toStdString();
              size_t left = total;
              while (left > 0) {
                  pollfd p{master, POLLOUT, 0};
                  if (::poll(&p, 1, 1000) <= 0)
                      break;
                  const size_t want = std::min(left, block.size());
                  const ssize_t n = ::write(master, block.data(), want);
                  if (n < 0)
                      break;
                  left -= size_t(n);
              }
          }) {}
    FloodFeeder(const FloodFeeder&) = delete;
    FloodFeeder& operator=(const FloodFeeder&) = delete;
    ~FloodFeeder() { m_thread.join(); }

private:
    std::thread m_thread;
};

struct Counts {
    size_t bytes = 0;
    size_t chunks = 0;
};

// Busy for `us` microseconds: a UI thread that does some work with each chunk.
void work(std::chrono::microseconds us) {
    if (us.count() == 0)
        return;
    const auto until = std::chrono::steady_clock::now() + us;
    while (std::chrono::steady_clock::now() < until) {
    }
}

class Bench {
public:
    Bench() {
        if (!m_config.isValid())
            std::exit(1);
        qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());
        m_tick.start(50); // bounds each wait of the loops below
    }

    bool open() {
        m_pty = std::make_unique<PtyController>(
            m_config.path() + QStringLiteral("/cnc-console/ports"), kPortName);
        m_port = std::make_unique<serial::Port>();
        return m_pty->ok() && m_port->open(kPortName.toStdString()) && m_port->readSettings() &&
               m_port->applyLine(115200) && m_port->applyTimeouts();
    }
    void close() {
        m_port.reset();
        m_pty.reset();
    }

    // The reader and its thread id (the one task it adds).
    std::unique_ptr<serial::ReadThread> startReader(Counts& counts,
                                                    std::chrono::microseconds perChunk, long& tid) {
        const std::set<long> before = tasks();
        auto reader = std::make_unique<serial::ReadThread>(
            *m_port, &m_ui, 1,
            serial::ReadThread::Callbacks{[&counts, perChunk](const serial::ReadThread::Chunk& c) {
                                              counts.bytes += c.len;
                                              ++counts.chunks;
                                              work(perChunk);
                                          },
                                          [] {}});
        tid = 0;
        QDeadlineTimer deadline(2000);
        while (tid == 0 && !deadline.hasExpired()) {
            for (long t : tasks())
                if (!before.count(t))
                    tid = t;
            std::this_thread::yield();
        }
        return reader;
    }

    void paced(double seconds) {
        if (!open())
            std::exit(1);
        Counts counts;
        long reader = 0;
        auto thread = startReader(counts, std::chrono::microseconds(0), reader);
        const long ui = long(::syscall(SYS_gettid));
        // Settle, then measure.
        PacedFeeder feeder(m_pty->master(), kLine, std::chrono::milliseconds(1));
        loop(200);
        const TaskStat r0 = taskStat(reader), u0 = taskStat(ui);
        const long lines0 = feeder.lines();
        const size_t chunks0 = counts.chunks;
        QElapsedTimer wall;
        wall.start();
        loop(int(seconds * 1000));
        const double elapsed = double(wall.nsecsElapsed()) / 1e9;
        const TaskStat r1 = taskStat(reader), u1 = taskStat(ui);
        const double lines = double(feeder.lines() - lines0);
        const double chunks = double(counts.chunks - chunks0);
        std::printf("| thread | wake-ups/s | CPU µs/line | CPU ms/s |\n|---|---|---|---|\n");
        std::printf("| reader | %.0f | %.2f | %.2f |\n", double(r1.runs - r0.runs) / elapsed,
                    (r1.cpu - r0.cpu) * 1e6 / lines, (r1.cpu - r0.cpu) * 1e3 / elapsed);
        std::printf("| UI (event loop, incl. a 50 ms tick) | %.0f | %.2f | %.2f |\n",
                    double(u1.runs - u0.runs) / elapsed, (u1.cpu - u0.cpu) * 1e6 / lines,
                    (u1.cpu - u0.cpu) * 1e3 / elapsed);
        std::printf("\n%.0f lines/s written, %.0f chunks/s delivered (%.1f lines a chunk)\n\n",
                    lines / elapsed, chunks / elapsed, chunks > 0 ? lines / chunks : 0.0);
        thread.reset();
        close();
    }

    // Plain read loop of the slave, the most a reader of this pty can do.
    double rawFlood(size_t total) {
        if (!open())
            std::exit(1);
        const int fd = m_pty->slave();
        QElapsedTimer wall;
        wall.start();
        FloodFeeder feeder(m_pty->master(), total);
        size_t got = 0;
        char buf[serial::ReadThread::kChunkSize];
        while (got < total) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 2000) <= 0)
                break;
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0)
                break;
            got += size_t(n);
        }
        const double elapsed = double(wall.nsecsElapsed()) / 1e9;
        close();
        return double(got) / elapsed;
    }

    struct Flood {
        double bytesPerSecond = 0;
        double chunkBytes = 0;
    };
    Flood flood(size_t total, std::chrono::microseconds perChunk) {
        if (!open())
            std::exit(1);
        Counts counts;
        long reader = 0;
        auto thread = startReader(counts, perChunk, reader);
        QElapsedTimer wall;
        wall.start();
        FloodFeeder feeder(m_pty->master(), total);
        QDeadlineTimer deadline(120000);
        while (counts.bytes < total && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const double elapsed = double(wall.nsecsElapsed()) / 1e9;
        thread.reset();
        close();
        return {double(counts.bytes) / elapsed,
                counts.chunks ? double(counts.bytes) / double(counts.chunks) : 0.0};
    }

private:
    void loop(int ms) {
        QDeadlineTimer deadline(ms);
        while (!deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }

    QTemporaryDir m_config;
    std::unique_ptr<PtyController> m_pty;
    std::unique_ptr<serial::Port> m_port;
    QObject m_ui;
    QTimer m_tick;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
    const size_t mib = argc > 2 ? size_t(std::atol(argv[2])) : 64;
    Bench bench;
    std::printf("## Reader at a line a millisecond (%.0f s)\n\n", seconds);
    bench.paced(seconds);

    const size_t total = mib << 20;
    std::printf("## Flood of %zu MiB through the pseudo-terminal\n\n", mib);
    std::printf("| reader | MiB/s | bytes a chunk | of the raw read |\n|---|---|---|---|\n");
    const double raw = bench.rawFlood(total);
    std::printf("| plain read loop of the slave | %.1f | | 1.00 |\n", raw / (1 << 20));
    for (int us : {0, 20}) {
        const auto f = bench.flood(total, std::chrono::microseconds(us));
        std::printf("| ReadThread, UI %d µs a chunk | %.1f | %.0f | %.2f |\n", us,
                    f.bytesPerSecond / (1 << 20), f.chunkBytes, f.bytesPerSecond / raw);
    }
    return 0;
}
