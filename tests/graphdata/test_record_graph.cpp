// A traffic record read into the graphs' data: its reports at their
// recorded times, the set-points from its sent heater lines, the last hour of
// a longer record or of the part asked for, the lines that are no record
// lines counted with the first one's number.
#include "graphdata/RecordGraph.h"
#include "protocol/Quantities.h"
#include "tests/support/RecordFiles.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>

using serial::Direction;

using records::kMinute;
using records::kStart;

class TestRecordGraph : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void readsReportsAndSetPoints_data();
    void readsReportsAndSetPoints();

private:
    QTemporaryDir m_dir;
};

void TestRecordGraph::initTestCase() {
    qputenv("TZ", "MSK-3");
    ::tzset();
    QVERIFY(m_dir.isValid());
}

void TestRecordGraph::readsReportsAndSetPoints_data() {
    QTest::addColumn<qint64>("from");
    QTest::addColumn<qint64>("to");
    QTest::addColumn<int>("firstX");
    QTest::addColumn<int>("lastX");
    QTest::addColumn<double>("setPoint");
    QTest::newRow("a record longer than the hour keeps its last hour")
        << qint64(-1) << qint64(-1) << 31 << 90 << 210.0;
    QTest::newRow("the part asked for, its last hour")
        << qint64(kStart + 5 * kMinute) << qint64(kStart + 50 * kMinute) << 5 << 50 << 200.0;
}

void TestRecordGraph::readsReportsAndSetPoints() {
    QFETCH(qint64, from);
    QFETCH(qint64, to);
    QFETCH(int, firstX);
    QFETCH(int, lastX);
    QFETCH(double, setPoint);
    const QString path =
        records::write(m_dir, QStringLiteral("session.txt"), records::ninetyMinutes(kStart));
    std::string error;
    const auto reader = serial::RecordReader::open(QFile::encodeName(path).toStdString(), error);
    QVERIFY2(reader, error.c_str());
    RecordPart part;
    if (from >= 0)
        part = RecordPart{from, to};
    const RecordGraph graph = readRecordGraph(*reader, part, {});
    QCOMPARE(graph.malformed, std::uint64_t(2));
    QCOMPARE(graph.firstMalformed, std::uint64_t(84)); // after minute 40's reports
    QCOMPARE(graph.offsetMinutes, 180);

    const GraphData::Millis end(graph.lastMs);
    const std::vector<TimeSeries::Point> x =
        graph.data.trace(quantities::find("x")).points(end, TimeSeries::kSpan);
    QVERIFY(!x.empty());
    QCOMPARE(x.front().value, double(firstX));
    QCOMPARE(x.back().value, double(lastX));
    QCOMPARE(x.back().at.count(), kStart + lastX * kMinute); // at its recorded time
    QCOMPARE(graph.data.setPoint(0), std::optional<double>(setPoint));
    QCOMPARE(graph.data.setPoints(0).front().at.count(), kStart + 20 * kMinute + 20);
}

QTEST_GUILESS_MAIN(TestRecordGraph)
#include "test_record_graph.moc"
