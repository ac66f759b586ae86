// The graph's costs: a sample into the bounded store, a report into
// GraphData one by one and a chunk's at once, and with ten minutes of reports
// at 1000 a second in every trace, one redraw of each tab and one paint of it
// (offscreen), with the memory the full store takes; then the window
// (offscreen) at 1000 lines a second, 10 lines a chunk every 10 ms as the
// reader hands them over, with the graph window closed and open, rounds
// alternating, the median shown: what an open graph costs a line.
// Usage: bench_graph [paced-seconds]   (3 by default; 0 leaves the paced runs out)
#include "app/GraphWindow.h"
#include "app/TForm1.h"
#include "bench/support/Usage.h"
#include "graphdata/GraphData.h"
#include "graphdata/TimeSeries.h"
#include "tests/support/TForm1Probe.h"

#include <QApplication>
#include <QChartView>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using bench::median;
constexpr int kRounds = 20;

double nanosPer(qint64 nanos, long long count) {
    return double(nanos) / double(count);
}

// A chunk of 10 report lines, every plotted quantity among them, values moving.
std::string tickBytes(int tick) {
    std::string bytes;
    const auto line = [&](const char* key, double value) {
        bytes += key + std::to_string(value).substr(0, 7) + "\r\n";
    };
    line("T[0]=", 200 + tick % 50 * 0.1);
    line("T[1]=", 60 + tick % 30 * 0.1);
    line("X_POS=", tick % 1000);
    line("Y_POS=", -(tick % 700));
    line("Z_POS=", tick % 300 * 0.5);
    line("C_POS=", tick % 90);
    line("E_POS=", tick * 0.01);
    line("pos_set[X]=", tick % 1000);
    bytes += "X_MIN=0\r\nok\r\n";
    return bytes;
}

// CPU µs a line for `seconds` of a chunk of 10 lines every 10 ms into the window.
double pacedWindow(double seconds, bool graphOpen) {
    constexpr int kLinesPerTick = 10;
    TForm1 form;
    TForm1Probe probe(form);
    form.show();
    if (graphOpen)
        probe.showGraph(GraphTab::Positions);
    QCoreApplication::processEvents();
    const int ticks = int(seconds * 100);
    std::vector<std::string> chunks;
    for (int i = 0; i < ticks; ++i)
        chunks.push_back(tickBytes(i));
    int tick = 0;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        probe.deliverChunk(chunks[size_t(tick)]);
        if (++tick >= ticks)
            QCoreApplication::quit();
    });
    const double cpu0 = bench::cpuSeconds();
    timer.start();
    QCoreApplication::exec();
    return (bench::cpuSeconds() - cpu0) / (double(ticks) * kLinesPerTick) * 1e6;
}

void paced(double seconds) {
    constexpr int kRounds = 5;
    std::vector<double> closed, open, extra;
    for (int round = 0; round < kRounds; ++round) {
        closed.push_back(pacedWindow(seconds, false));
        open.push_back(pacedWindow(seconds, true));
        extra.push_back(open.back() - closed.back());
    }
    std::printf(
        "| window at 1000 lines/s, 10 a chunk, median of %d runs of %.0f s | CPU us/line |\n"
        "|---|---:|\n"
        "| graph window closed | %.2f |\n"
        "| graph window open (positions) | %.2f |\n"
        "| **extra for the open graph** | **%.2f** |\n\n",
        kRounds, seconds, median(closed), median(open), median(extra));
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const double pacedSeconds = argc > 1 ? std::atof(argv[1]) : 3;

    {
        TimeSeries series;
        constexpr long long kSamples = 10'000'000;
        QElapsedTimer clock;
        clock.start();
        for (long long i = 0; i < kSamples; ++i)
            series.add(TimeSeries::Millis(i / 10), double(i % 1000));
        std::printf("TimeSeries::add: %.1f ns a sample (%lld samples, %zu buckets kept)\n",
                    nanosPer(clock.nsecsElapsed(), kSamples), kSamples, series.bucketCount());
    }

    const long kiBBefore = bench::peakKiB();
    GraphData data;
    const QString texts[] = {QStringLiteral("215.3"), QStringLiteral("12.50"), QStringLiteral("-3"),
                             QStringLiteral("0042")};
    // Ten minutes at 1000 reports a second for each of the seven traces.
    constexpr long long kPerTrace = 600'000;
    QElapsedTimer clock;
    clock.start();
    const GraphData::Millis start = data.now() - TimeSeries::kWindow; // ending now: drawn whole
    std::vector<std::size_t> plotted;
    for (std::size_t q = 0; q < quantities::kCount; ++q)
        if (quantities::kQuantities[q].plotted)
            plotted.push_back(q);
    for (long long i = 0; i < kPerTrace; ++i) {
        const GraphData::Millis at = start + GraphData::Millis(i / 1000 * 1000 + i % 1000);
        for (std::size_t t = 0; t < plotted.size(); ++t)
            data.reported(plotted[t], texts[(i + t) % 4], at);
    }
    const long long reports = kPerTrace * (long long)plotted.size();
    std::printf("GraphData::reported: %.1f ns a report (%lld reports); store peak +%ld KiB\n",
                nanosPer(clock.nsecsElapsed(), reports), reports, bench::peakKiB() - kiBBefore);
    // [chunk] The same reports, 10 a chunk as the window hands them over.
    {
        GraphData chunked;
        GraphSamples samples;
        QElapsedTimer chunkClock;
        chunkClock.start();
        constexpr long long kChunk = 10;
        for (long long i = 0; i < kPerTrace; i += kChunk) {
            for (long long j = i; j < i + kChunk; ++j)
                for (std::size_t t = 0; t < plotted.size(); ++t)
                    samples.add(plotted[t], texts[(j + t) % 4]);
            chunked.reported(samples, start + GraphData::Millis(i / 1000 * 1000 + i % 1000));
            samples.clear();
        }
        std::printf("GraphData::reported, %lld reports a chunk: %.1f ns a report\n",
                    kChunk * (long long)plotted.size(),
                    nanosPer(chunkClock.nsecsElapsed(), reports));
    }
    // [/chunk]
    data.pressed(commands::press(
        *commands::find("Button12"),
        [](const char* edit) {
            return QString::fromLatin1(std::strcmp(edit, "Edit42") == 0 ? "200" : "60");
        },
        {}, 255));

    GraphWindow window(data);
    window.show();
    QCoreApplication::processEvents();
    for (GraphTab tab : {GraphTab::Heaters, GraphTab::Positions}) {
        window.showTab(tab);
        QCoreApplication::processEvents();
        QElapsedTimer redraw;
        redraw.start();
        for (int i = 0; i < kRounds; ++i)
            window.redraw();
        const double redrawMicros = double(redraw.nsecsElapsed()) / 1e3 / kRounds;
        QChartView* view = window.chartView(tab);
        QImage image(view->size(), QImage::Format_RGB32);
        QElapsedTimer paint;
        paint.start();
        for (int i = 0; i < kRounds; ++i) {
            QPainter painter(&image);
            view->render(&painter);
        }
        const double paintMicros = double(paint.nsecsElapsed()) / 1e3 / kRounds;
        std::size_t points = 0;
        for (const std::size_t q : plotted)
            if (quantities::kQuantities[q].tab == tab)
                points += data.trace(q).points(data.now()).size();
        std::printf("%s tab: %zu points, redraw %.0f us, paint %dx%d %.0f us; at %d redraws a "
                    "second %.1f %% of a core\n",
                    tab == GraphTab::Heaters ? "heaters" : "positions", points, redrawMicros,
                    image.width(), image.height(), paintMicros,
                    int(1000 / GraphWindow::kRedrawPeriod.count()),
                    (redrawMicros + paintMicros) * 1e-6 * 1000.0 /
                        double(GraphWindow::kRedrawPeriod.count()) * 100);
    }
    std::printf("peak memory %ld KiB\n", bench::peakKiB());
    if (pacedSeconds > 0)
        paced(pacedSeconds);
    return 0;
}
