// The graph's costs: a sample into the bounded store, a report into
// GraphData, and with ten minutes of reports at 1000 a second in every trace,
// one redraw of each tab and one paint of it (offscreen), with the memory the
// full store takes.
#include "app/GraphWindow.h"
#include "bench/support/Usage.h"
#include "graphdata/GraphData.h"
#include "graphdata/TimeSeries.h"

#include <QApplication>
#include <QChartView>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using namespace std::chrono_literals;
constexpr int kRounds = 20;

double nanosPer(qint64 nanos, long long count) {
    return double(nanos) / double(count);
}

} // namespace

// The steps build on each other: the GraphData filled by the timed report loop is the same one the
// window draws from afterwards.
int main(int argc, char** argv) {
    // Must come before the QApplication, which picks its platform plugin while it is constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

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

    // A peak never falls, so the difference printed later shows only growth beyond what the
    // process had already reached here.
    const long kiBBefore = bench::peakKiB();
    GraphData data;
    const QString texts[] = {QStringLiteral("215.3"), QStringLiteral("12.50"), QStringLiteral("-3"),
                             QStringLiteral("0042")};
    // Ten minutes at 1000 reports a second for each of the seven traces.
    constexpr long long kPerTrace = 600'000;
    QElapsedTimer clock;
    clock.start();
    // Starts one full span in the past, so the reports fill the stretch that leads up to the
    // present.
    const GraphData::Millis start = data.now() - TimeSeries::kSpan;
    std::vector<std::size_t> plotted;
    for (std::size_t q = 0; q < quantities::kCount; ++q)
        if (quantities::kQuantities[q].plotted)
            plotted.push_back(q);
    for (long long i = 0; i < kPerTrace; ++i) {
        // The sum equals i, one report a millisecond: i = 1234 gives 1000 + 234.
        const GraphData::Millis at = start + GraphData::Millis(i / 1000 * 1000 + i % 1000);
        for (std::size_t t = 0; t < plotted.size(); ++t)
            data.reported(plotted[t], texts[(i + t) % 4], at);
    }
    const long long reports = kPerTrace * (long long)plotted.size();
    std::printf("GraphData::reported: %.1f ns a report (%lld reports); store peak +%ld KiB\n",
                nanosPer(clock.nsecsElapsed(), reports), reports, bench::peakKiB() - kiBBefore);
    // Runs after the report clock has been read, so the press is not part of that figure. Edit42
    // answers 200 and every other edit 60.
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
        // Lets the tab switch settle before the clock starts, so that its pending events are not
        // counted as redraw time.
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
            // Made anew each round, because an image takes one active painter at a time; this one
            // ends with the loop body.
            QPainter painter(&image);
            view->render(&painter);
        }
        const double paintMicros = double(paint.nsecsElapsed()) / 1e3 / kRounds;
        // Counted outside both timings, for the traces that belong to this tab only.
        std::size_t points = 0;
        for (const std::size_t q : plotted)
            if (quantities::kQuantities[q].tab == tab)
                points += data.trace(q).points(data.now()).size();
        // The share is the time for one redraw and one paint, in seconds, times the redraws a
        // second. With 3000 us and 2000 us at a period of 200 ms, that is 0.005 * 5 = 2.5 %. The
        // printed rate is cut to a whole number, while the share uses the exact one.
        std::printf("%s tab: %zu points, redraw %.0f us, paint %dx%d %.0f us; at %d redraws a "
                    "second %.1f %% of a core\n",
                    tab == GraphTab::Heaters ? "heaters" : "positions", points, redrawMicros,
                    image.width(), image.height(), paintMicros,
                    int(1000 / GraphWindow::kRedrawPeriod.count()),
                    (redrawMicros + paintMicros) * 1e-6 * 1000.0 /
                        double(GraphWindow::kRedrawPeriod.count()) * 100);
    }
    std::printf("peak memory %ld KiB\n", bench::peakKiB());
    return 0;
}
