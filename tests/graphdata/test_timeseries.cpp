// The graph's data without a window: the bounded time series (downsampling,
// the ten-minute span, memory at any report rate) and what GraphData takes
// from reports and heater presses.
#include "graphdata/GraphData.h"
#include "graphdata/TimeSeries.h"
#include "tests/support/Presses.h"

#include <QtTest>
#include <algorithm>

using namespace std::chrono_literals;
using Millis = TimeSeries::Millis;
using Points = QList<QPair<qint64, double>>; // (ms, value), for readable rows

// The alias hides the comma of QPair<qint64, double>, which the macro would otherwise read as a
// second argument. Points has to be a known meta-type before addColumn<Points>() and QFETCH can
// carry it in a test's rows.
Q_DECLARE_METATYPE(Points)

namespace {
// Turns points into plain (ms, value) pairs in the order they came, so one QCOMPARE against a row
// checks count, order, times and values together. Times are compared as whole milliseconds and
// values exactly, so the expected rows use the very numbers that went in.
Points asRows(const std::vector<TimeSeries::Point>& points) {
    Points rows;
    for (const TimeSeries::Point& p : points)
        rows.append({p.at.count(), p.value});
    return rows;
}
} // namespace

// Checks a bare TimeSeries first, then GraphData, which fills one series per quantity from report
// texts and takes set-points from heater presses. Each test builds its own objects and shares no
// state with the others, so they can run alone or in any order. The time-series tests pass
// explicit times instead of reading a clock, which makes the window edges exact.
class TestTimeSeries : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // QtTest calls a slot named with the _data suffix to fill the rows for the test of the same
    // name and does not run it as a test. The two names must stay paired, or the test loses its
    // rows.
    void downsampling_data();
    void downsampling();
    void dropsWhatLeavesTheSpan();
    void gapsBreakTheTrace_data();
    void gapsBreakTheTrace();
    void boundedAtAnyRate();
    void reportsBecomeTraces_data();
    void reportsBecomeTraces();
    void aChunkIsTracedAsItsLinesOneByOne_data();
    void aChunkIsTracedAsItsLinesOneByOne();
    void heaterLinesSetTheSetPoints_data();
    void heaterLinesSetTheSetPoints();
    void previewedPressSetsNothing();
};

void TestTimeSeries::downsampling_data() {
    QTest::addColumn<Points>("samples");
    QTest::addColumn<Points>("drawn");
    QTest::newRow("one sample a second is drawn as it came")
        << Points{{0, 1}, {1000, 2}, {2000, 3}} << Points{{0, 1}, {1000, 2}, {2000, 3}};
    // The lowest value, 20, occurs at 0 and again at 500. The earlier one stands as the second's
    // low, and the later one is drawn only because it is the newest sample.
    QTest::newRow("a spike inside a second survives")
        << Points{{0, 20}, {100, 21}, {200, 250}, {300, 22}, {400, 21}, {500, 20}}
        << Points{{0, 20}, {200, 250}, {500, 20}};
    // The newest sample, 6 at 900, is also the highest of its second and is drawn once, not twice.
    // The first sample, 5 at 0, is neither low, high nor last, so it goes.
    QTest::newRow("a dip inside a second survives")
        << Points{{0, 5}, {300, -40}, {600, 5}, {900, 6}} << Points{{300, -40}, {900, 6}};
    QTest::newRow("lowest and highest keep their order in time")
        << Points{{0, 10}, {100, 90}, {200, 50}, {300, 1}, {400, 30}}
        << Points{{100, 90}, {300, 1}, {400, 30}};
    // Second 0 gives its low at 300 and its high at 900. Second 1 is the newest, so it gives its
    // high at 1000, its low at 1500 and also its last sample at 1700, which is neither extreme.
    QTest::newRow("an older second is its lowest and highest, the newest ends on its last")
        << Points{{0, 5}, {300, -40}, {600, 5}, {900, 6}, {1000, 9}, {1500, 8}, {1700, 8.5}}
        << Points{{300, -40}, {900, 6}, {1000, 9}, {1500, 8}, {1700, 8.5}};
    QTest::newRow("a steady value is its first and last sample")
        << Points{{0, 7}, {250, 7}, {500, 7}, {750, 7}} << Points{{0, 7}, {750, 7}};
    // In a rise the low is the first sample of a second and the high its last: 0 and 8 in second
    // 0, 12 and 16 in second 1. Only the 4 between them is lost.
    QTest::newRow("a rising ramp keeps its ends in every second")
        << Points{{0, 0}, {400, 4}, {800, 8}, {1200, 12}, {1600, 16}}
        << Points{{0, 0}, {800, 8}, {1200, 12}, {1600, 16}};
    QTest::newRow("values that are no numbers are left out")
        << Points{{0, 1}, {1000, qQNaN()}, {2000, qInf()}, {3000, 4}} << Points{{0, 1}, {3000, 4}};
    // Time never runs backwards in a series: the sample given for 4000 is stored at 5000, which
    // keeps the points in order. Both values are still drawn, at the same time.
    QTest::newRow("a sample from before the newest counts as taken with it")
        << Points{{5000, 1}, {4000, 2}} << Points{{5000, 1}, {5000, 2}};
}

void TestTimeSeries::downsampling() {
    QFETCH(Points, samples);
    QFETCH(Points, drawn);
    TimeSeries series;
    for (const auto& [ms, value] : samples)
        series.add(Millis(ms), value);
    // The window ends at 10 s, later than any sample in the rows, and none is old enough to leave
    // it. Only the thinning within each second decides the result.
    QCOMPARE(asRows(series.points(10s)), drawn);
}

// A gap (the value stopped being live) sits after the newest sample; the
// next sample starts past it and shares no bucket's low or high with what
// came before, even within the same second.
void TestTimeSeries::gapsBreakTheTrace_data() {
    QTest::addColumn<Points>("before");
    QTest::addColumn<Points>("after");
    QTest::addColumn<Points>("drawn");
    QTest::addColumn<QList<qint64>>("gaps");
    QTest::newRow("a gap between seconds")
        << Points{{0, 1}, {1000, 2}} << Points{{5000, 9}} << Points{{0, 1}, {1000, 2}, {5000, 9}}
        << QList<qint64>{1000};
    // Without the gap these four samples would share one second and be drawn as its low, 100, and
    // its high, 111. With it, 101 and 110 survive as the ends of the two sides.
    QTest::newRow("a gap inside one second keeps both sides apart")
        << Points{{0, 100}, {100, 101}} << Points{{300, 110}, {400, 111}}
        << Points{{0, 100}, {100, 101}, {300, 110}, {400, 111}} << QList<qint64>{100};
    // The gap sits at 200, so a sample for the same millisecond is moved to 201. Otherwise the gap
    // could not lie between the two samples.
    QTest::newRow("a sample at the gap's own time goes past it")
        << Points{{200, 5}} << Points{{200, 6}} << Points{{200, 5}, {201, 6}} << QList<qint64>{200};
    // An interruption of an empty series has no sample to follow and records nothing, so the trace
    // does not begin with a gap.
    QTest::newRow("no gap before the first sample")
        << Points{} << Points{{0, 3}} << Points{{0, 3}} << QList<qint64>{};
}

void TestTimeSeries::gapsBreakTheTrace() {
    QFETCH(Points, before);
    QFETCH(Points, after);
    QFETCH(Points, drawn);
    QFETCH(QList<qint64>, gaps);
    TimeSeries series;
    for (const auto& [ms, value] : before)
        series.add(Millis(ms), value);
    series.interrupt();
    series.interrupt(); // twice without a sample between: one gap
    for (const auto& [ms, value] : after)
        series.add(Millis(ms), value);
    QCOMPARE(asRows(series.points(10s)), drawn);
    QList<qint64> got;
    for (const Millis gap : series.gaps())
        got << gap.count();
    QCOMPARE(got, gaps);
    // A gap goes with the samples before it, once they leave the span.
    series.add(TimeSeries::kSpan + 20s, 1);
    // The latest gap in the rows is at 1000 ms, while a sample at kSpan + 20 s moves the start of
    // the span to 20 s. Every gap is then too old to keep.
    QVERIFY(series.gaps().empty());
}

void TestTimeSeries::dropsWhatLeavesTheSpan() {
    TimeSeries series;
    series.add(0ms, 1);
    series.add(1min, 2);
    // The window is ten minutes when none is given, and its start is included: at 10 min it begins
    // at 0, so the sample taken at 0 is still drawn.
    QCOMPARE(asRows(series.points(10min)), (Points{{0, 1}, {60000, 2}}));
    // Ten minutes after a sample it is still drawn; a moment later it is gone.
    QCOMPARE(asRows(series.points(10min + 500ms)), (Points{{60000, 2}}));
    // At 11 min 1 s the ten-minute window begins at 61000 ms, so the sample at 60000 is no longer
    // drawn. It is still stored, as the sixty-minute reading below shows.
    series.add(11min + 1s, 3);
    QCOMPARE(asRows(series.points(11min + 1s)), (Points{{660000 + 1000, 3}}));
    // The hour is kept for the longest window, and no more.
    QCOMPARE(asRows(series.points(11min + 1s, 60min)),
             (Points{{0, 1}, {60000, 2}, {660000 + 1000, 3}}));
    // The span now begins at 11 min 2 s, one second after the previous sample. Adding a sample is
    // what discards the old buckets, so only the new one is left.
    series.add(TimeSeries::kSpan + 11min + 2s, 4);
    QCOMPARE(series.bucketCount(), size_t(1));
    // The remaining sample is 18 min 58 s old at this end time, outside the ten-minute window.
    // There is nothing to draw, yet last() still returns the value, since it takes no account of
    // the window.
    QVERIFY(series.points(TimeSeries::kSpan + 30min).empty());
    QCOMPARE(series.last()->value, 4.0);
}

// A million reports over twenty minutes, about 830 a second: the store holds
// no more than its fixed number of buckets, draws at most two points each,
// and keeps the extremes of the last ten minutes but none from before.
void TestTimeSeries::boundedAtAnyRate() {
    TimeSeries series;
    constexpr int kSamples = 1'000'000;
    const Millis total = 20min;
    const Millis spikeAt = 15min;   // inside the last ten minutes
    const Millis oldSpikeAt = 5min; // outside them
    size_t most = 0;
    for (int i = 0; i < kSamples; ++i) {
        // The product reaches about 1.2e12, beyond 32 bits, so it is computed in 64. Each step is
        // 1.2 ms, cut to whole milliseconds; sample 750000 falls exactly on 900000 ms and sample
        // 250000 on 300000 ms, so each spike is hit exactly once.
        const Millis at(qint64(total.count()) * i / kSamples);
        double value = 100 + (i % 7);
        if (at == spikeAt)
            value = 900;
        if (at == oldSpikeAt)
            value = -900;
        series.add(at, value);
        // The peak is taken after every sample, because a store that grew too large and shrank
        // again would pass a check made only at the end.
        most = std::max(most, series.bucketCount());
    }
    QVERIFY2(most <= TimeSeries::kMaxBuckets, qPrintable(QString::number(most)));
    const std::vector<TimeSeries::Point> points = series.points(total);
    // Each bucket gives at most its low and its high, and the newest adds its last sample: hence
    // twice the buckets plus one.
    QVERIFY(points.size() <= 2 * TimeSeries::kMaxBuckets + 1);
    QVERIFY(points.size() > TimeSeries::kDrawnBuckets); // it is a trace, not a summary
    QVERIFY(std::is_sorted(points.begin(), points.end(),
                           [](const auto& l, const auto& r) { return l.at < r.at; }));
    QVERIFY(points.front().at >= total - TimeSeries::kWindow);
    const auto [low, high] =
        std::minmax_element(points.begin(), points.end(),
                            [](const auto& l, const auto& r) { return l.value < r.value; });
    QCOMPARE(high->value, 900.0);
    QCOMPARE(high->at, spikeAt);
    QCOMPARE(low->value, 100.0); // the old dip is gone
    QCOMPARE(points.back().value, series.last()->value);

    // The hour's window holds both extremes, drawn from merged buckets.
    const std::vector<TimeSeries::Point> hour = series.points(total, 60min);
    QVERIFY2(hour.size() <= 2 * TimeSeries::kDrawnBuckets + 1,
             qPrintable(QString::number(hour.size())));
    // The samples fill only twenty of the sixty minutes, so far fewer points than the upper limit
    // are expected. The lower limit catches a merge that is too coarse.
    QVERIFY(hour.size() > TimeSeries::kDrawnBuckets / 2);
    QVERIFY(std::is_sorted(hour.begin(), hour.end(),
                           [](const auto& l, const auto& r) { return l.at < r.at; }));
    const auto [hourLow, hourHigh] = std::minmax_element(
        hour.begin(), hour.end(), [](const auto& l, const auto& r) { return l.value < r.value; });
    // The dip at 5 min was missing from the ten-minute drawing but is found here, so merging
    // buckets must carry over both the extreme value and its own time.
    QCOMPARE(hourLow->value, -900.0);
    QCOMPARE(hourLow->at, oldSpikeAt);
    QCOMPARE(hourHigh->value, 900.0);
    QCOMPARE(hour.back().value, series.last()->value);
}

void TestTimeSeries::reportsBecomeTraces_data() {
    QTest::addColumn<QString>("quantity"); // its short name
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("plotted");
    QTest::addColumn<double>("value");
    QTest::newRow("a temperature report plots its number") << "t"
                                                           << "215" << true << 215.0;
    QTest::newRow("t1 has its own trace") << "t1"
                                          << "31.5" << true << 31.5;
    QTest::newRow("a position as sent, decimals and all") << "x"
                                                          << "12.50" << true << 12.5;
    QTest::newRow("a negative e position") << "e"
                                           << "-3" << true << -3.0;
    QTest::newRow("blanks around the number are allowed") << "z"
                                                          << " 7 " << true << 7.0;
    QTest::newRow("a text that is no number is shown, not plotted") << "t"
                                                                    << "ERR" << false << 0.0;
    QTest::newRow("a plus sign is read") << "c"
                                         << "+5" << true << 5.0;
    QTest::newRow("two signs are no number") << "c"
                                             << "+-5" << false << 0.0;
    QTest::newRow("a number with more after it is no number") << "t"
                                                              << "215C" << false << 0.0;
    QTest::newRow("a decimal comma is no number") << "y"
                                                  << "1,5" << false << 0.0;
    // Many number readers accept this text, so being readable is not enough: a value must also be
    // finite to be plotted.
    QTest::newRow("infinity is not plotted") << "t"
                                             << "inf" << false << 0.0;
    // The name is a known quantity, and the test insists on that before reporting it. It is left
    // out because it has no trace, not because the lookup fails.
    QTest::newRow("a set-position read-out has no trace") << "x_set"
                                                          << "100" << false << 0.0;
}

void TestTimeSeries::reportsBecomeTraces() {
    QFETCH(QString, quantity);
    QFETCH(QString, text);
    QFETCH(bool, plotted);
    QFETCH(double, value);
    GraphData data;
    // The byte array is held in a variable so that the pointer given to find() stays valid.
    const QByteArray name = quantity.toLatin1();
    const std::size_t reported = quantities::find(name.constData());
    QVERIFY(reported < quantities::kCount);
    data.reported(reported, text, 1000ms);
    // Looks at all traces, not just the reported one, so a value that also lands in another
    // quantity's trace fails the test.
    for (size_t i = 0; i < quantities::kCount; ++i) {
        const std::vector<TimeSeries::Point> points = data.trace(i).points(2s);
        if (plotted && i == reported) {
            QCOMPARE(points.size(), size_t(1));
            QCOMPARE(points.front().value, value);
            QCOMPARE(points.front().at, 1000ms);
        } else {
            QVERIFY2(points.empty(), quantities::kQuantities[i].name);
        }
    }
    // The revision moves by one for a plotted report and stays put for a text that adds no point.
    QCOMPARE(data.revision(), plotted ? 1u : 0u);
}

void TestTimeSeries::aChunkIsTracedAsItsLinesOneByOne_data() {
    // Each chunk: the time it is taken in (ms), then "quantity=text" a line.
    QTest::addColumn<QList<QStringList>>("chunks");
    // All five samples carry the same time, so order within the chunk is all that tells them
    // apart. The low 20, the high 250 and the last 20 are what matter; 21 and 22 lie between.
    QTest::newRow("a spike among steady values of one chunk")
        << QList<QStringList>{{"500", "t=20", "t=21", "t=250", "t=22", "t=20"}};
    QTest::newRow("a dip that comes before a high")
        << QList<QStringList>{{"300", "x=5", "x=-40", "x=5", "x=60", "x=6"}};
    QTest::newRow("quantities interleaved, each its own trace")
        << QList<QStringList>{{"100", "t=20", "x=1", "t1=30", "x=2", "t=19", "y=-3", "x=3"}};
    QTest::newRow("a text that is no number among numbers is left out")
        << QList<QStringList>{{"100", "t=20", "t=ERR", "t=25", "t=inf", "t=21"}};
    QTest::newRow("a chunk of texts that are no numbers plots nothing")
        << QList<QStringList>{{"100", "t=20"}, {"600", "t=ERR", "x=n/a"}};
    QTest::newRow("a quantity that is not plotted adds nothing")
        << QList<QStringList>{{"100", "x_set=100", "x=1"}};
    // Times 500 and 999 share second 0, while 1000 and 2700 fall in seconds 1 and 2. The second
    // chunk must therefore join the bucket the first one opened.
    QTest::newRow("chunks in seconds of their own keep their buckets")
        << QList<QStringList>{{"500", "z=1", "z=9"},
                              {"999", "z=4"},
                              {"1000", "z=2", "z=3"},
                              {"2700", "z=7", "z=0", "z=5"}};
    QTest::newRow("a chunk older than the newest sample counts as taken with it")
        << QList<QStringList>{{"2000", "e=1", "e=2"}, {"1500", "e=3", "e=-1"}};
    QTest::newRow("an empty chunk changes nothing")
        << QList<QStringList>{{"100", "c=1"}, {"200"}, {"300", "c=2"}};
}

// Feeds the same lines to two GraphData objects, one line at a time and one chunk at a time, and
// requires the same result. The single-line path serves as the reference, so the rows need no
// expected values.
void TestTimeSeries::aChunkIsTracedAsItsLinesOneByOne() {
    QFETCH(QList<QStringList>, chunks);
    GraphData oneByOne;
    GraphData together;
    GraphSamples samples;
    Millis now{0};
    for (const QStringList& chunk : chunks) {
        const Millis at{chunk.front().toLongLong()};
        // Chunks may go back in time, as 2000 then 1500 does. The traces are read at the newest
        // time seen, so no stored sample lies after the end of the window.
        now = std::max(now, at);
        for (const QString& line : chunk.mid(1)) {
            const QByteArray name = line.section(QLatin1Char('='), 0, 0).toLatin1();
            const QString text = line.section(QLatin1Char('='), 1);
            const std::size_t q = quantities::find(name.constData());
            QVERIFY2(q < quantities::kCount, name.constData());
            oneByOne.reported(q, text, at);
            samples.add(q, text);
        }
        together.reported(samples, at);
        // The same sample buffer serves every chunk. If it were not emptied, the earlier chunk's
        // lines would be traced again with the next one.
        samples.clear();
        QVERIFY(samples.empty());
    }
    for (std::size_t q = 0; q < quantities::kCount; ++q) {
        const char* name = quantities::kQuantities[q].name;
        QCOMPARE(asRows(together.trace(q).points(now)), asRows(oneByOne.trace(q).points(now)));
        QVERIFY2(together.trace(q).last() == oneByOne.trace(q).last(), name);
        QCOMPARE(together.trace(q).bucketCount(), oneByOne.trace(q).bucketCount());
    }
    // A chunk must move the revision as far as its lines do one by one, and not at all when none
    // of them is plotted.
    QCOMPARE(together.revision(), oneByOne.revision());
}

void TestTimeSeries::heaterLinesSetTheSetPoints_data() {
    // Each press: the button, then its field texts.
    QTest::addColumn<QList<QStringList>>("presses");
    // An invalid QVariant is kept distinct from 0.0, because zero is a set-point in its own right:
    // the first row expects t1 to be 0, not absent.
    QTest::addColumn<QVariant>("t"); // invalid: no set-point
    QTest::addColumn<QVariant>("t1");
    using Presses = QList<QStringList>;
    QTest::newRow("the first Temp box's press sets both")
        << Presses{{"Button12", "200", "0"}} << QVariant(200.0) << QVariant(0.0);
    QTest::newRow("a later press replaces the set-points")
        << Presses{{"Button12", "200", "0"}, {"Button13", "180", "60"}} << QVariant(180.0)
        << QVariant(60.0);
    QTest::newRow("an empty field leaves its set-point")
        << Presses{{"Button12", "200", "40"}, {"Button12", "", "50"}} << QVariant(200.0)
        << QVariant(50.0);
    QTest::newRow("a field that is no number leaves its set-point")
        << Presses{{"Button12", "200", "40"}, {"Button12", "abc", "7"}} << QVariant(200.0)
        << QVariant(7.0);
    QTest::newRow("a press with t alone sets t alone")
        << Presses{{"Button12", "150", ""}} << QVariant(150.0) << QVariant();
    QTest::newRow("other commands set nothing")
        << Presses{{"Button1", "0", "0", "0", "0", "0"},
                   {"Button5", "10", "50", "2", "50", "50"},
                   {"Button15", "5000", "5000", "0", "0", "0"}}
        << QVariant() << QVariant();
    // The line goes nowhere, so the heaters are not set to it.
    QTest::newRow("a refused line sets nothing")
        << Presses{{"Button12", "200", "5\x01"}} << QVariant() << QVariant();
    // The 180 in the first field would be acceptable alone, but the second field gets the whole
    // line refused. So t stays at 200 instead of being half updated.
    QTest::newRow("a refused line leaves the set-points as they were")
        << Presses{{"Button12", "200", "40"}, {"Button12", "180", QString::fromUtf8("6\u2713")}}
        << QVariant(200.0) << QVariant(40.0);
}

void TestTimeSeries::heaterLinesSetTheSetPoints() {
    QFETCH(QList<QStringList>, presses);
    QFETCH(QVariant, t);
    QFETCH(QVariant, t1);
    GraphData data;
    for (const QStringList& p : presses)
        data.pressed(pressOf(p.front().toLatin1().constData(), p.mid(1)));
    // Index 0 is the set-point for t and index 1 the one for t1. An empty optional becomes an
    // invalid QVariant, to match the rows.
    const auto asVariant = [](std::optional<double> v) { return v ? QVariant(*v) : QVariant(); };
    QCOMPARE(asVariant(data.setPoint(0)), t);
    QCOMPARE(asVariant(data.setPoint(1)), t1);
}

// Shift routes a "Temp" press to the preview: nothing reaches the heaters.
void TestTimeSeries::previewedPressSetsNothing() {
    GraphData data;
    data.pressed(pressOf("Button12", {"200", "60"}, Qt::ShiftModifier));
    QVERIFY(!data.setPoint(0));
    QVERIFY(!data.setPoint(1));
    // The revision is checked too, so a previewed press may not even count as a change.
    QCOMPARE(data.revision(), 0u);
}

// Runs the tests under a QCoreApplication, so they need no display.
QTEST_GUILESS_MAIN(TestTimeSeries)
#include "test_timeseries.moc"
