// How late a read-out shows a report: the real window (offscreen) on a
// pseudo-terminal, its port opened with its button, while a feeder thread
// writes full report sets to the controller's end at 100, 1,000 and 10,000
// lines a second, X_POS carrying a value that rises by one a set. The feeder
// notes the steady-clock time just before it writes each value; on each paint
// of the X read-out that shows a new value (just after the paint) the bench
// takes now minus that value's time. Values skipped between two paints are
// not counted: a frame shows the newest. With a relay watcher on 127.0.0.1
// (the reader then gathers at the prompt pace) the same rates again, when the
// relay's port can be opened (scripts/bench.sh runs this in a network
// namespace of its own).
// Usage: bench_readout_latency [seconds]   (5 a row by default, twice that at 100 lines/s)
#include "app/TForm1.h"
#include "tests/support/FakeDialogs.h"
#include "tests/support/PtyController.h"
#include "tests/support/TForm1Probe.h"
#include "widgets/Widgets.h"

#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QLocale>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr quint16 kRelayPort = 1007;
constexpr double kBoundMs = 50;

// The report stream: full sets as bench/linerate sends them, X_POS first in
// each with the set's number, so that a value names the moment it was written.
struct Stream {
    QByteArray bytes;
    std::vector<qsizetype> lineEnds; // offset after each line
    std::vector<long> valueOfLine;   // the X_POS value a line carries, or -1
    long sets = 0;
};

Stream reportSets(long lines) {
    Stream s;
    for (long i = 0; long(s.lineEnds.size()) < lines; ++i) {
        const std::string v = std::to_string(i % 2000 - 1000);
        std::vector<std::string> set{"X_POS=" + std::to_string(i)};
        for (const char* a : {"Y", "Z", "C", "E"})
            set.push_back(std::string(a) + "_POS=" + v);
        for (const char* a : {"X", "Y", "Z", "C", "E"})
            set.push_back(std::string("pos_set[") + a + "]=" + v);
        set.push_back("T[0]=" + std::to_string(i % 300));
        set.push_back("T[1]=" + std::to_string(i * 7 % 300));
        for (const char* a : {"X", "Y", "Z"}) {
            set.push_back(std::string(a) + "_MIN=" + std::to_string(i % 2));
            set.push_back(std::string(a) + "_MAX=" + std::to_string((i + 1) % 2));
        }
        // X_pos is the read-out's second key: it carries the set's number too.
        set.push_back("X_pos=" + std::to_string(i));
        for (const char* a : {"Y", "Z"})
            set.push_back(std::string(a) + "_pos=" + v);
        for (std::size_t l = 0; l < set.size(); ++l) {
            s.bytes += QByteArray::fromStdString(set[l]) + '\r';
            s.lineEnds.push_back(s.bytes.size());
            s.valueOfLine.push_back(l == 0 ? i : -1);
        }
        s.sets = i + 1;
    }
    return s;
}

// Writes the stream to the controller's end at `rate` lines a second, the
// lines owed every tick in one write, noting when each X_POS value went.
class Feeder {
public:
    Feeder(int master, const Stream& stream, double rate)
        : m_writtenAt(std::size_t(stream.sets)), m_thread([this, master, &stream, rate] {
              m_whole = run(master, stream, rate);
              m_finished = true;
          }) {}
    Feeder(const Feeder&) = delete;
    Feeder& operator=(const Feeder&) = delete;
    ~Feeder() { stop(); }

    void stop() {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    // Nanoseconds of the steady clock when `value` was written; 0: not yet.
    qint64 writtenAt(long value) const {
        return value >= 0 && std::size_t(value) < m_writtenAt.size()
                   ? m_writtenAt[std::size_t(value)].load()
                   : 0;
    }
    bool whole() const { return m_whole; }
    bool finished() const { return m_finished; }

private:
    // Whether every line went.
    bool run(int master, const Stream& stream, double rate) {
        // One line a write at 100 a second, as a controller reporting slowly
        // does; several a write, every millisecond, above.
        const auto tick =
            rate <= 100 ? std::chrono::milliseconds(10) : std::chrono::milliseconds(1);
        const Clock::time_point start = Clock::now();
        Clock::time_point next = start;
        std::size_t done = 0;
        const std::size_t total = stream.lineEnds.size();
        while (!m_stop && done < total) {
            const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            const std::size_t owed = std::min(total, std::size_t(seconds * rate) + 1);
            if (owed > done) {
                const qsizetype from = done == 0 ? 0 : stream.lineEnds[done - 1];
                const qsizetype to = stream.lineEnds[owed - 1];
                const qint64 now = Clock::now().time_since_epoch().count();
                for (std::size_t l = done; l < owed; ++l)
                    if (stream.valueOfLine[l] >= 0)
                        m_writtenAt[std::size_t(stream.valueOfLine[l])] = now;
                if (!writeAll(master, stream.bytes.constData() + from, to - from))
                    return false;
                done = owed;
            }
            next += tick;
            std::this_thread::sleep_until(next);
        }
        return done == total;
    }

    bool writeAll(int master, const char* data, qsizetype size) {
        while (size > 0 && !m_stop) {
            pollfd p{master, POLLOUT, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            const ssize_t n = ::write(master, data, std::size_t(size));
            if (n < 0)
                return false;
            data += n;
            size -= n;
        }
        return size == 0;
    }

    std::vector<std::atomic<qint64>> m_writtenAt;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_whole{false};
    std::atomic<bool> m_finished{false};
    std::thread m_thread; // last: it runs on the members above
};

// On each paint of the read-out, once it is painted: how long ago the value
// it now shows was written, the first time it shows it.
class PaintWatch : public QObject {
public:
    PaintWatch(Readout& readout, const Feeder& feeder)
        : m_readout(readout), m_feeder(feeder), m_lastValue(readout.text().toLong()) {
        m_readout.installEventFilter(this);
    }
    PaintWatch(const PaintWatch&) = delete;
    PaintWatch& operator=(const PaintWatch&) = delete;
    ~PaintWatch() override { m_readout.removeEventFilter(this); }

    const std::vector<double>& lateMs() const { return m_lateMs; }
    long unknown() const { return m_unknown; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != &m_readout || event->type() != QEvent::Paint || m_inPaint)
            return false;
        // The paint itself first, through the other filters and the widget.
        m_inPaint = true;
        QCoreApplication::sendEvent(watched, event);
        m_inPaint = false;
        const qint64 now = Clock::now().time_since_epoch().count();
        bool ok = false;
        const long value = m_readout.text().toLong(&ok);
        if (ok && value != m_lastValue) {
            m_lastValue = value;
            const qint64 at = m_feeder.writtenAt(value);
            if (at > 0)
                m_lateMs.push_back(double(now - at) / 1e6);
            else
                ++m_unknown;
        }
        return true;
    }

private:
    Readout& m_readout;
    const Feeder& m_feeder;
    bool m_inPaint = false;
    long m_lastValue = 0; // the layout's "0" counts as shown
    std::vector<double> m_lateMs;
    long m_unknown = 0;
};

struct Row {
    QString name;
    bool ran = false;
    bool whole = false;
    std::vector<double> lateMs;
    long unknown = 0;
};

// Runs the event loop for `ms`, or until `done` holds.
template <class Done> void runFor(int ms, Done done) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired() && !done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
}

Row measure(const QString& portsDir, double rate, double seconds, bool watcher) {
    Row row;
    row.name = QLocale(QLocale::English).toString(qlonglong(rate)) + QStringLiteral(" lines/s") +
               (watcher ? QStringLiteral(", a relay watcher") : QString());
    PtyController pty(portsDir, QStringLiteral("COM4"));
    if (!pty.ok())
        return row;
    FakeDialogs dialogs;
    TForm1 formWindow;
    formWindow.setDialogs(&dialogs);
    TForm1Probe form(formWindow);
    form.form().show();
    form.ComboBox1->setCurrentText(QStringLiteral("COM4"));
    form.ComboBox2->setCurrentText(QStringLiteral("115200"));
    form.SpeedButton1->click();
    Readout* x = form.shownBy<Readout>(quantities::find("x"));
    if (!form.link().isOpen() || !x)
        return row;
    QTcpSocket peer;
    if (watcher) {
        form.UpDown2->setPosition(kRelayPort);
        form.CheckBox6->setChecked(true);
        if (!form.serverSocket().isListening())
            return row;
        QObject::connect(&peer, &QTcpSocket::readyRead, [&peer] { peer.readAll(); });
        peer.connectToHost(QStringLiteral("127.0.0.1"), kRelayPort);
        runFor(5000, [&] { return form.ServerRelayOn(); });
        if (!form.ServerRelayOn())
            return row;
    }
    runFor(200, [] { return false; }); // the window settles: first paints done

    const Stream stream = reportSets(long(rate * seconds));
    {
        Feeder feeder(pty.master(), stream, rate);
        PaintWatch watch(*x, feeder);
        runFor(int(seconds * 1000) + 2000, [&] { return feeder.finished(); });
        runFor(200, [] { return false; }); // the last frame
        feeder.stop();
        row.whole = feeder.whole();
        row.lateMs = watch.lateMs();
        row.unknown = watch.unknown();
    }
    row.ran = true;
    form.form().close();
    return row;
}

double quantile(const std::vector<double>& sorted, double q) {
    const std::size_t at = std::size_t(std::ceil(q * double(sorted.size())));
    return sorted[std::min(sorted.size() - 1, at == 0 ? 0 : at - 1)];
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 5;
    if (seconds <= 0) {
        std::fprintf(stderr, "usage: bench_readout_latency [seconds]\n");
        return 2;
    }
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
    QDir::setCurrent(home.path()); // the relay's log.txt lands there
    const QString ports = home.path() + QStringLiteral("/cnc-console/ports");

    std::vector<Row> rows;
    for (const bool watcher : {false, true})
        for (const double rate : {100.0, 1000.0, 10000.0})
            rows.push_back(measure(ports, rate, rate <= 100 ? 2 * seconds : seconds, watcher));

    std::printf("| report lines, full sets | samples | ms from bytes to read-out painted: median "
                "| p99 | max | over %.0f ms |\n"
                "|---|---:|---:|---:|---:|---:|\n",
                kBoundMs);
    bool complete = true;
    for (Row& row : rows) {
        if (!row.ran) {
            std::printf("| %s | skipped: %s | | | | |\n", qPrintable(row.name),
                        row.name.contains(QStringLiteral("relay"))
                            ? "the relay's port would not open"
                            : "the port would not open");
            complete = complete && row.name.contains(QStringLiteral("relay"));
            continue;
        }
        std::sort(row.lateMs.begin(), row.lateMs.end());
        if (row.lateMs.empty() || !row.whole) {
            std::printf("| %s | %zu | | | | |\n", qPrintable(row.name), row.lateMs.size());
            complete = false;
            continue;
        }
        const auto over = std::count_if(row.lateMs.begin(), row.lateMs.end(),
                                        [](double ms) { return ms > kBoundMs; });
        std::printf("| %s | %zu | %.1f | %.1f | %.1f | %ld |\n", qPrintable(row.name),
                    row.lateMs.size(), quantile(row.lateMs, 0.5), quantile(row.lateMs, 0.99),
                    row.lateMs.back(), long(over));
        if (row.unknown > 0)
            std::fprintf(stderr, "%s: %ld values painted with no time noted\n",
                         qPrintable(row.name), row.unknown);
    }
    if (!complete)
        std::fprintf(stderr, "a row did not run whole\n");
    return complete ? 0 : 1;
}
