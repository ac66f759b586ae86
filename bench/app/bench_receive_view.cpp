// CPU time per report line through ExecCmd into the real main window
// (offscreen), the receive view included: 100,000 lines, fed in chunks of 100
// with the event loop turning between chunks as it does under a 115200-baud
// line, so the view's repaints are counted too.
#include "app/TForm1.h"
#include "bench/support/Usage.h"
#include "tests/support/TForm1Probe.h"
#include "widgets/LogView.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>
#include <string>

namespace {

using bench::cpuSeconds;

void run(TForm1Probe& form, const char* label, int lines) {
    const QByteArray samples[] = {
        "X_POS=12.50", "Y_POS=-3.25", "pos_set[Z]=100",          "T[0]=215",
        "X_pos=0042",  "X_MIN=0",     "some unknown report line"};
    const double cpu0 = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    for (int i = 0; i < lines; ++i) {
        form.feedReport(samples[i % 7]);
        if (i % 100 == 99)
            QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
    const double cpu = cpuSeconds() - cpu0;
    std::printf(
        "%-28s %8d lines  %6.2f us CPU/line  %6.2f us wall/line  view holds %d  rss %ld KiB\n",
        label, lines, cpu / lines * 1e6, double(wall.nsecsElapsed()) / 1e3 / lines,
        form.RichEdit1->lineCount(), bench::peakKiB());
}

// The port's own road: chunks of 100 lines handed to the window as the reader
// hands them over, the frame drawn when it is due, the event loop turning
// between chunks.
void runChunks(TForm1Probe& form, const char* label, int lines) {
    const char* samples[] = {"X_POS=12.50", "Y_POS=-3.25", "pos_set[Z]=100",          "T[0]=215",
                             "X_pos=0042",  "X_MIN=0",     "some unknown report line"};
    std::string chunk;
    for (int i = 0; i < 100; ++i)
        chunk += std::string(samples[i % 7]) + '\r';
    const double cpu0 = cpuSeconds();
    for (int i = 0; i < lines / 100; ++i) {
        form.deliverChunk(chunk);
        QCoreApplication::processEvents();
    }
    const double cpu = cpuSeconds() - cpu0;
    std::printf("%-28s %8d lines  %6.2f us CPU/line in chunks of 100\n", label, lines,
                cpu / lines * 1e6);
}

// At the line rate of 115200 baud: 10 lines every 10 ms for five seconds, the
// view repainting on its own timer as it would for an operator. Returns the
// CPU seconds spent; linesPerTick 0 measures the bare event loop.
double runPaced(TForm1Probe& form, int linesPerTick) {
    constexpr int kTicks = 500;
    int ticks = 0;
    const double cpu0 = cpuSeconds();
    QTimer tick;
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        for (int i = 0; i < linesPerTick; ++i)
            form.feedReport(i % 2 ? QByteArray("X_POS=12.50") : QByteArray("T[0]=215"));
        if (++ticks >= kTicks)
            QCoreApplication::quit();
    });
    tick.start();
    QCoreApplication::exec();
    return cpuSeconds() - cpu0;
}

void reportPaced(TForm1Probe& form) {
    constexpr int kPerTick = 10;
    constexpr double kLines = 500.0 * kPerTick;
    const double idle = runPaced(form, 0);
    const double viewOn = runPaced(form, kPerTick);
    form.CheckBox3->setChecked(false);
    const double viewOff = runPaced(form, kPerTick);
    form.CheckBox3->setChecked(true);
    std::printf(
        "paced 1000 lines/s: bare event loop %.1f us a tick; above it %.2f us CPU/line with "
        "the view, %.2f us without: the view costs %.2f us a line, repaints included\n",
        idle / 500 * 1e6, (viewOn - idle) / kLines * 1e6, (viewOff - idle) / kLines * 1e6,
        (viewOn - viewOff) / kLines * 1e6);
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TForm1 formWindow;
    TForm1Probe form(formWindow);
    form.form().show();
    QCoreApplication::processEvents();
    run(form, "view on", 100000);
    runChunks(form, "view on", 1000000);
    reportPaced(form);
    form.CheckBox4->setChecked(true);
    run(form, "view on, [hex] on", 100000);
    form.CheckBox3->setChecked(false);
    run(form, "view off", 100000);
    return 0;
}
