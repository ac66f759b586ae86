// What the graphs' axes and their CSV write: round ticks with the decimals
// their step needs, in the interface's decimal sign, and times with their
// offset from UTC.
#include "graphdata/AxisScale.h"
#include "graphdata/GraphData.h"

#include <QTimeZone>
#include <QtTest>

// Checks the text that graph axes and their CSV export produce. For ticks, roundStep turns a span
// and a wanted number of ticks into a step, and tickLabel writes a value with the decimals of that
// step, so the two are tested as a chain. For the CSV, one sample goes through tracesCsv at a
// fixed moment moved to different UTC offsets.
class TestAxisScale : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void ticks_data();
    void ticks();
    void csvTimesCarryTheirOffset_data();
    void csvTimesCarryTheirOffset();
};

void TestAxisScale::ticks_data() {
    QTest::addColumn<double>("span");
    QTest::addColumn<int>("wanted");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("label");
    QTest::newRow("the ten-minute window ticks whole minutes") << 10.0 << 10 << 3.0 << "ru_RU"
                                                               << "3";
    QTest::newRow("the one-minute window ticks tenths, with a comma in Russian")
        << 1.0 << 10 << 0.3 << "ru_RU"
        << "0,3";
    QTest::newRow("and with a point in English") << 1.0 << 10 << 0.3 << "en_GB"
                                                 << "0.3";
    // 60 over 10 ticks would be a step of 6, which is rounded up to 10, so fewer ticks than wanted
    // are drawn.
    QTest::newRow("the hour ticks ten minutes") << 60.0 << 10 << 50.0 << "ru_RU"
                                                << "50";
    // The value is 5 s in minutes, 0.08333, cut to the two decimals of the step.
    QTest::newRow("a zoom into seconds shows two decimals, not six")
        << 0.12 << 10 << 1.0 / 60 * 5 << "ru_RU"
        << "0,08";
    QTest::newRow("a tick a hair off its round value is written round")
        << 1.0 << 10 << 0.30000000000000004 << "en_GB"
        << "0.3";
    // Plain formatting to one decimal would keep the sign and give "-0,0".
    QTest::newRow("a tick a hair below zero is zero, without a sign")
        << 1.0 << 10 << -1e-17 << "ru_RU"
        << "0,0";
    QTest::newRow("temperatures at rest tick halves") << 3.0 << 8 << 23.5 << "ru_RU"
                                                      << "23,5";
    QTest::newRow("positions tick hundreds, without a thousands gap")
        << 2200.0 << 8 << -1000.0 << "ru_RU"
        << "-1000";
    QTest::newRow("a value axis of heaters ticks fifties") << 220.0 << 8 << 150.0 << "en_GB"
                                                           << "150";
}

void TestAxisScale::ticks() {
    QFETCH(double, span);
    QFETCH(int, wanted);
    QFETCH(double, value);
    QFETCH(QString, locale);
    QFETCH(QString, label);
    QLocale numbers(locale);
    // Without this option the locale would group the digits of -1000.
    numbers.setNumberOptions(QLocale::OmitGroupSeparator);
    const double step = roundStep(span, wanted);
    // The wanted number is an upper limit. The small factor allows for rounding in the division,
    // as with steps of 0.1.
    QVERIFY(span / step <= wanted * 1.0000001);
    QCOMPARE(tickLabel(value, step, numbers), label);
}

void TestAxisScale::csvTimesCarryTheirOffset_data() {
    QTest::addColumn<int>("offsetSeconds");
    QTest::addColumn<QString>("time");
    QTest::newRow("UTC as the traffic record writes it") << 0 << "2027-01-03T09:16:09.202+00:00";
    QTest::newRow("east of Greenwich") << 3 * 3600 << "2027-01-03T12:16:09.202+03:00";
    // The sign covers hours and minutes together: 09:16 less 3:30 is 05:46.
    QTest::newRow("west, with half an hour")
        << -(3 * 3600 + 1800) << "2027-01-03T05:46:09.202-03:30";
}

void TestAxisScale::csvTimesCarryTheirOffset() {
    QFETCH(int, offsetSeconds);
    QFETCH(QString, time);
    const QDateTime utc(QDate(2027, 1, 3), QTime(9, 16, 9, 202), QTimeZone::utc());
    const QDateTime now = utc.toTimeZone(QTimeZone(offsetSeconds));
    // The sample at 0 falls exactly on now, so its line carries that time unchanged.
    const QString csv = tracesCsv({{QStringLiteral("t"), {{0, 215}}}}, now);
    QCOMPARE(csv, QStringLiteral("time,trace,value\n") + time + QStringLiteral(",t,215\n"));
}

QTEST_GUILESS_MAIN(TestAxisScale)
#include "test_axisscale.moc"
