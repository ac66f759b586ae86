// The grid a woken preview timer fires on: the next tick of the grid that
// began when the timer was started, whenever it is woken.
#include "preview/Ticks.h"

#include <QtTest>

using namespace std::chrono_literals;

class TestTicks : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void wakesOnTheGrid_data();
    void wakesOnTheGrid();
};

void TestTicks::wakesOnTheGrid_data() {
    QTest::addColumn<qint64>("sinceStartUs");
    QTest::addColumn<int>("untilMs");
    QTest::newRow("just after the start waits for the first tick") << qint64(1) << 30;
    QTest::newRow("on a tick fires at once") << qint64(90'000) << 0;
    QTest::newRow("between ticks waits for the next one") << qint64(100'000) << 20;
    QTest::newRow("a part of a millisecond left is waited for whole") << qint64(59'500) << 1;
    QTest::newRow("hours after the start keeps the grid") << qint64(3'600'000'007) << 30;
}

void TestTicks::wakesOnTheGrid() {
    QFETCH(qint64, sinceStartUs);
    QFETCH(int, untilMs);
    QCOMPARE(preview::untilNextTick(std::chrono::microseconds(sinceStartUs), 30ms).count(),
             untilMs);
}

QTEST_GUILESS_MAIN(TestTicks)
#include "test_ticks.moc"
