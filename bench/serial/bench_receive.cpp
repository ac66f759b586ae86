// Receive path end to end: cnc-sim --flood N -> pty -> reader thread ->
// hand-over -> line assembler -> ExecCmd -> view, with the real window
// offscreen. Prints lines per second and the console's CPU time per line.
// The count includes the few periodic reports the simulator sends meanwhile.
#include "LogView.h"
#include "TForm1.h"
#include "Widgets.h"

#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>

namespace {

// User and system time of the whole process, so the reader thread's work counts as well as the UI
// thread's. The simulator is a process of its own and stays out of the figure.
double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    // QApplication picks its platform plugin while it is constructed, so this has to come first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const long lines = argc > 1 ? std::atol(argv[1]) : 200000;
    QTemporaryDir config;
    // Set before the simulator starts, since a child process inherits the environment as it is at
    // that moment.
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    const QString link = config.path() + QStringLiteral("/cnc-console/ports/COM4");

    QProcess simulator;
    simulator.start(QStringLiteral(CNC_SIM), {QStringLiteral("--flood"), QString::number(lines)});
    QDeadlineTimer ready(5000);
    // The wait for output serves as a pause of up to 50 ms between looks at the link.
    while (!QFileInfo(link).isSymLink() && !ready.hasExpired())
        simulator.waitForReadyRead(50);
    if (!QFileInfo(link).isSymLink()) {
        std::fprintf(stderr, "simulator did not start\n");
        return 1;
    }

    TForm1 form;
    form.show();
    form.ComboBox2->setCurrentText(QStringLiteral("115200"));
    form.SpeedButton1->click();
    if (!form.serialPort().isOpen()) {
        std::fprintf(stderr, "port did not open\n");
        return 1;
    }
    const qint64 before = form.RichEdit1->totalAdded();
    QElapsedTimer clock;
    const double cpu0 = cpuSeconds();
    clock.start();
    form.SendCmd0(QStringLiteral("go")); // starts the flood
    // One line beyond the flood is expected, and `got` leaves out the same one: with 10 lines
    // before and 200000 asked for, the loop waits for 200011 and `got` is then 200000.
    const qint64 wanted = before + 1 + lines;
    QDeadlineTimer deadline(120000);
    // Lines lost on the way would keep the count short for good, so the deadline ends the loop and
    // the shortfall gives status 1.
    while (form.RichEdit1->totalAdded() < wanted && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    const double wall = double(clock.nsecsElapsed()) / 1e9;
    const double cpu = cpuSeconds() - cpu0;
    const qint64 got = form.RichEdit1->totalAdded() - before - 1;

    std::printf("receive path: %lld of %ld lines in %.3f s\n", static_cast<long long>(got), lines,
                wall);
    std::printf("  %.0f lines/s, console CPU %.2f us/line (%.0f%% of one core)\n",
                double(got) / wall, cpu * 1e6 / double(got), 100.0 * cpu / wall);
    form.close();
    simulator.terminate();
    simulator.waitForFinished(5000);
    return got >= lines ? 0 : 1;
}
