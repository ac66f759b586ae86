// Receive path end to end, from one run, printed as markdown tables:
//  (a) cnc-sim --flood N -> pty -> reader thread -> hand-over -> line
//      assembler -> ExecCmd -> view, with the real window offscreen, against a
//      plain read loop on the same side of a pseudo-terminal (the slave, which
//      the console opens) consuming the same flood; lines per second and ratio;
//  (b) the console's CPU time per line with the simulator paced at the line
//      rate of 115200 baud (11,520 bytes/s over the flood's mean line length).
// Usage: bench_receive [lines] [paced-seconds]   (200000 and 10 by default)
#include "app/TForm1.h"
#include "bench/support/Usage.h"
#include "sim/Controller.h"
#include "sim/FloodLines.h"
#include "tests/support/TForm1Probe.h"
#include "widgets/Widgets.h"

#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr double kLineBytesPerSecond = 115200.0 / 10; // 8N1: ten bits a byte
constexpr int kFloodTimeoutMs = 120000;
const QString kTrigger = QStringLiteral("G-5000;700;3000;5000;-20");
constexpr double kStep = 0.001; // model seconds between report sets: values move

using bench::cpuSeconds;

// Mean length, CR included, of the first `count` lines a flood started by kTrigger sends.
double meanLineBytes(long count) {
    sim::Controller controller;
    controller.feed(kTrigger.toStdString() + '\n');
    sim::FloodLines lines(controller, kStep);
    double bytes = 0;
    for (long i = 0; i < count; ++i)
        bytes += double(lines.next().size() + 1);
    return bytes / double(count);
}

// A simulator with its link in place, ended with the object.
class Simulator {
public:
    Simulator(const QString& portsDir, const QString& name, long lines, double rate) {
        m_process.start(QStringLiteral(CNC_SIM),
                        {QStringLiteral("--ports-dir"), portsDir, QStringLiteral("--name"), name,
                         QStringLiteral("--period"), QStringLiteral("0"), QStringLiteral("--flood"),
                         QString::number(lines), QStringLiteral("--rate"), QString::number(rate),
                         QStringLiteral("--flood-step"), QString::number(kStep)});
        m_link = portsDir + QLatin1Char('/') + name;
        QDeadlineTimer ready(5000);
        while (!QFileInfo(m_link).isSymLink() && !ready.hasExpired())
            m_process.waitForReadyRead(50);
    }
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;
    ~Simulator() {
        m_process.terminate();
        m_process.waitForFinished(5000);
    }
    bool ready() const { return QFileInfo(m_link).isSymLink(); }
    const QString& link() const { return m_link; }

private:
    QProcess m_process;
    QString m_link;
};

struct Run {
    long lines = 0;
    double wall = 0;
    double cpu = 0;
};

// A plain read loop on the slave: counts CRs until `lines` have come.
Run rawRead(const Simulator& simulator, long lines) {
    Run run;
    const int fd = ::open(simulator.link().toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    if (fd < 0)
        return run;
    termios t{};
    ::tcgetattr(fd, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(fd, TCSANOW, &t);
    QElapsedTimer clock;
    const double cpu0 = cpuSeconds();
    clock.start();
    const QByteArray trigger = kTrigger.toLatin1() + '\n';
    if (::write(fd, trigger.constData(), size_t(trigger.size())) == trigger.size()) {
        char buf[2048];
        while (run.lines < lines && clock.elapsed() < kFloodTimeoutMs) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 1000) <= 0)
                continue;
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0)
                break;
            run.lines += std::count(buf, buf + n, '\r');
        }
    }
    run.wall = double(clock.nsecsElapsed()) / 1e9;
    run.cpu = cpuSeconds() - cpu0;
    ::close(fd);
    return run;
}

// The real window on the simulator's port, opened with its button.
Run console(const Simulator& simulator, const QString& port, long lines) {
    Run run;
    TForm1 formWindow;
    TForm1Probe form(formWindow);
    form.form().show();
    form.ComboBox1->setCurrentText(port);
    form.ComboBox2->setCurrentText(QStringLiteral("115200"));
    form.SpeedButton1->click();
    if (!form.link().isOpen() || !simulator.ready())
        return run;
    const qint64 before = form.reportLines();
    QElapsedTimer clock;
    const double cpu0 = cpuSeconds();
    clock.start();
    form.SendCmd0(kTrigger); // starts the flood
    // Sleeps between events, so the loop's own CPU is the console's idle cost.
    QTimer tick;
    tick.start(50);
    while (form.reportLines() - before < lines && clock.elapsed() < kFloodTimeoutMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    run.wall = double(clock.nsecsElapsed()) / 1e9;
    run.cpu = cpuSeconds() - cpu0;
    run.lines = form.reportLines() - before;
    form.form().close();
    return run;
}

double perSecond(const Run& run) {
    return run.wall > 0 ? double(run.lines) / run.wall : 0;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const long lines = argc > 1 ? std::atol(argv[1]) : 200000;
    const double pacedSeconds = argc > 2 ? std::atof(argv[2]) : 10;
    if (lines <= 0 || pacedSeconds <= 0) {
        std::fprintf(stderr, "usage: bench_receive [lines] [paced-seconds]\n");
        return 2;
    }
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    const QString ports = config.path() + QStringLiteral("/cnc-console/ports");

    Run raw, window, paced;
    {
        Simulator simulator(ports, QStringLiteral("COM4"), lines, 0);
        if (!simulator.ready()) {
            std::fprintf(stderr, "simulator did not start\n");
            return 1;
        }
        raw = rawRead(simulator, lines);
    }
    {
        Simulator simulator(ports, QStringLiteral("COM5"), lines, 0);
        window = console(simulator, QStringLiteral("COM5"), lines);
    }
    const double probe = meanLineBytes(std::max(lines, 1000L));
    const double rate = kLineBytesPerSecond / probe;
    const long pacedLines = long(rate * pacedSeconds);
    const double mean = meanLineBytes(pacedLines);
    {
        Simulator simulator(ports, QStringLiteral("COM6"), pacedLines, rate);
        paced = console(simulator, QStringLiteral("COM6"), pacedLines);
    }

    std::printf("| receive path, %ld-line flood | lines | seconds | lines/s | CPU us/line |\n"
                "|---|---:|---:|---:|---:|\n",
                lines);
    std::printf("| raw read of the pty slave | %ld | %.3f | %.0f | %.2f |\n", raw.lines, raw.wall,
                perSecond(raw), raw.cpu * 1e6 / double(std::max(raw.lines, 1L)));
    std::printf("| console window | %ld | %.3f | %.0f | %.2f |\n", window.lines, window.wall,
                perSecond(window), window.cpu * 1e6 / double(std::max(window.lines, 1L)));
    std::printf("| console / raw | | | %.3f | |\n\n",
                perSecond(raw) > 0 ? perSecond(window) / perSecond(raw) : 0.0);
    std::printf("| paced at 115200 baud | mean line, bytes | lines/s | lines | seconds | CPU s | "
                "CPU us/line | share of one core |\n"
                "|---|---:|---:|---:|---:|---:|---:|---:|\n");
    std::printf("| console window | %.2f | %.0f | %ld | %.2f | %.3f | %.2f | %.2f%% |\n", mean,
                rate, paced.lines, paced.wall, paced.cpu,
                paced.cpu * 1e6 / double(std::max(paced.lines, 1L)),
                paced.wall > 0 ? 100.0 * paced.cpu / paced.wall : 0.0);
    const bool complete = raw.lines >= lines && window.lines >= lines && paced.lines >= pacedLines;
    if (!complete)
        std::fprintf(stderr, "a flood did not arrive whole\n");
    return complete ? 0 : 1;
}
