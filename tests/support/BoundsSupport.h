#pragma once
// What the bounds tests measure a console under attack with: a report source
// on the serial side, a report watcher in a thread of its own that notes when
// each line arrives, a heartbeat timer in the window's event loop that notes
// its longest gap and the highest memory, and the hostile peer process.
#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QProcess>
#include <QTimer>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using BoundsClock = std::chrono::steady_clock;

// Runs the event loop as the application does, until `done` holds or the
// time is up. (QTest::qWait sleeps between its turns, which would hold the
// console's events back by up to 10 ms each.)
template <class Done> bool loopUntil(Done done, int timeoutMs) {
    if (done())
        return true;
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    check.start(5);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

inline void runLoop(int ms) {
    loopUntil([] { return false; }, ms);
}

// Resident memory of this process.
inline qint64 rssBytes() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return qint64(resident) * ::sysconf(_SC_PAGESIZE);
}

// A timer of the window's event loop: a responsive window keeps it on time.
class Heartbeat : public QObject {
public:
    static constexpr int kIntervalMs = 10;
    Heartbeat() {
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            m_maxGapMs = std::max(m_maxGapMs, m_since.restart());
            m_peakRss = std::max(m_peakRss, rssBytes());
            ++m_beats;
        });
        restart();
        m_timer.start(kIntervalMs);
    }
    void restart() {
        m_since.start();
        m_maxGapMs = 0;
        m_beats = 0;
        m_peakRss = rssBytes();
    }
    qint64 maxGapMs() const { return std::max(m_maxGapMs, m_since.elapsed()); }
    qint64 peakRss() const { return m_peakRss; }
    qint64 beats() const { return m_beats; }

private:
    QTimer m_timer;
    QElapsedTimer m_since;
    qint64 m_maxGapMs = 0;
    qint64 m_peakRss = 0;
    qint64 m_beats = 0;
};

// The report lines of the source: "X_POS=<n>", padded with '.' to `length`.
inline QByteArray reportLine(int n, int length = 0) {
    QByteArray text = "X_POS=" + QByteArray::number(n);
    if (text.size() < length)
        text += QByteArray(length - text.size(), '.');
    return text;
}

// A report watcher that reads in a thread of its own, as a watcher on another
// machine would: the console's event loop does not serve it. It checks each
// line against the source's as it comes and keeps only when it came, so that
// a long flood costs this process little memory.
class LineWatcher {
public:
    LineWatcher(quint16 port, int length)
        : m_length(length), m_fd(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = ::connect(m_fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0;
        if (m_connected)
            m_thread = std::thread([this] { run(); });
    }
    ~LineWatcher() {
        ::shutdown(m_fd, SHUT_RDWR);
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_fd);
    }
    LineWatcher(const LineWatcher&) = delete;
    LineWatcher& operator=(const LineWatcher&) = delete;

    bool connected() const { return m_connected; }
    size_t count() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_arrivals.size();
    }
    // The first line that was not the source's, empty when all were.
    QByteArray wrong() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_wrong;
    }
    std::vector<BoundsClock::time_point> arrivals() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_arrivals;
    }

private:
    void run() {
        std::vector<char> buf(65536);
        QByteArray pending;
        for (;;) {
            const ssize_t n = ::recv(m_fd, buf.data(), buf.size(), 0);
            if (n <= 0)
                return;
            const auto now = BoundsClock::now();
            pending.append(buf.data(), n);
            qsizetype start = 0;
            std::lock_guard<std::mutex> lock(m_mutex);
            for (qsizetype end; (end = pending.indexOf("\r\n", start)) >= 0; start = end + 2) {
                const int index = int(m_arrivals.size());
                if (m_wrong.isEmpty() && QByteArrayView(pending).sliced(start, end - start) !=
                                             reportLine(index, m_length))
                    m_wrong = QByteArray::number(index) + ": " + pending.mid(start, end - start);
                m_arrivals.push_back(now);
            }
            pending.remove(0, start);
        }
    }

    int m_length = 0;
    int m_fd = -1;
    bool m_connected = false;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::vector<BoundsClock::time_point> m_arrivals;
    QByteArray m_wrong;
};

// The controller: report lines (reportLine) written to the pseudo-terminal's controller side by a
// thread, one every `every`, or as fast as the terminal takes them when `every` is zero.
class ReportSource {
public:
    ReportSource(int master, std::chrono::microseconds every, int length = 0)
        : m_thread([this, master, every, length] { run(master, every, length); }) {}
    ~ReportSource() { stop(); }
    ReportSource(const ReportSource&) = delete;
    ReportSource& operator=(const ReportSource&) = delete;

    void stop() {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    int sent() const { return m_sent; }
    // When line `n` had been handed to the terminal.
    BoundsClock::time_point sentAt(int n) const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_sentAt.at(size_t(n));
    }

private:
    void run(int master, std::chrono::microseconds every, int length) {
        auto next = BoundsClock::now();
        for (int n = 0; !m_stop;) {
            // Paced: one line a tick. Flooding: as many as fill 4 KiB.
            QByteArray bytes;
            int lines = 0;
            if (every.count() > 0) {
                next += every;
                std::this_thread::sleep_until(next);
            }
            do {
                bytes += reportLine(n + lines++, length) + '\r';
            } while (every.count() == 0 && bytes.size() < 4096);
            // A batch is written whole even when told to stop, unless the
            // console stops reading for seconds.
            qsizetype done = 0;
            const auto deadline = BoundsClock::now() + std::chrono::seconds(5);
            while (done < bytes.size() && BoundsClock::now() < deadline) {
                const ssize_t w =
                    ::write(master, bytes.constData() + done, size_t(bytes.size() - done));
                if (w > 0) {
                    done += w;
                } else {
                    pollfd p{master, POLLOUT, 0};
                    ::poll(&p, 1, 10);
                }
            }
            if (done < bytes.size())
                return;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_sentAt.insert(m_sentAt.end(), size_t(lines), BoundsClock::now());
            }
            n += lines;
            m_sent = n;
        }
    }

    std::atomic<bool> m_stop{false};
    std::atomic<int> m_sent{0};
    mutable std::mutex m_mutex;
    std::vector<BoundsClock::time_point> m_sentAt;
    std::thread m_thread; // last: it starts once the rest is in place
};

// The hostile peer (relay_peer) in a process of its own; it stops when this
// goes.
class PeerProcess {
public:
    PeerProcess(quint16 port, const char* mode, int count) {
        m_process.start(QStringLiteral(CNC_RELAY_PEER),
                        {QString::number(port), QString::fromLatin1(mode), QString::number(count)});
    }
    ~PeerProcess() {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    // The connections it has up (or made, for churn); -1 when it did not say.
    int waitReady(int timeoutMs = 20000) {
        loopUntil(
            [&] { return m_process.canReadLine() || m_process.state() == QProcess::NotRunning; },
            timeoutMs);
        const QByteArray line = m_process.readLine().trimmed();
        return line.startsWith("ready ") ? line.mid(6).toInt() : -1;
    }

private:
    QProcess m_process;
};
