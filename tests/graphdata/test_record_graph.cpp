// A traffic record read into the graphs' data: its reports at their
// recorded times, the set-points from its sent heater lines, the last hour of
// a longer record or of the part asked for, the lines that are no record
// lines counted with the first one's number.
#include "graphdata/RecordGraph.h"
#include "protocol/Quantities.h"
#include "serial/Capture.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>

using serial::Direction;

namespace {

// 2027-01-03T10:00:00.000+03:00
constexpr std::int64_t kStart = 1798963200000 - 3600000;
constexpr std::int64_t kMinute = 60000;

std::size_t quantityOf(const char* name) {
    for (std::size_t i = 0; i < quantities::kCount; ++i)
        if (std::string_view(quantities::kQuantities[i].name) == name)
            return i;
    return quantities::kCount;
}

std::string line(std::int64_t ms, Direction direction, const std::string& text) {
    return serial::captureLine(std::chrono::system_clock::time_point(std::chrono::milliseconds(ms)),
                               direction, text);
}

QString writeFile(const QTemporaryDir& dir, const char* name, const std::string& text) {
    const QString path = dir.filePath(QString::fromLatin1(name));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(text.data(), qint64(text.size()));
    ::fchmod(file.handle(), 0600);
    return path;
}

// 90 minutes of a session: x moving one step a minute, the heater set to 200
// at minute 20 and reporting, two lines that are no record lines among them.
std::string session() {
    std::string text;
    for (int m = 0; m <= 90; ++m) {
        const std::int64_t at = kStart + m * kMinute;
        text += line(at, Direction::Received, "X_POS=" + std::to_string(m));
        text += line(at + 10, Direction::Received, "T[0]=" + std::to_string(25 + m));
        if (m == 20)
            text += line(at + 20, Direction::Sent, "T200;0");
        if (m == 70)
            text += line(at + 20, Direction::Sent, "T210;0");
        if (m == 40 || m == 41)
            text += "garbage that no console wrote\n";
    }
    return text;
}

} // namespace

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
    const QString path = writeFile(m_dir, "session.txt", session());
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
        graph.data.trace(quantityOf("x")).points(end, TimeSeries::kSpan);
    QVERIFY(!x.empty());
    QCOMPARE(x.front().value, double(firstX));
    QCOMPARE(x.back().value, double(lastX));
    QCOMPARE(x.back().at.count(), kStart + lastX * kMinute); // at its recorded time
    QCOMPARE(graph.data.setPoint(0), std::optional<double>(setPoint));
    QCOMPARE(graph.data.setPoints(0).front().at.count(), kStart + 20 * kMinute + 20);
}

QTEST_GUILESS_MAIN(TestRecordGraph)
#include "test_record_graph.moc"
