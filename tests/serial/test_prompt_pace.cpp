// The watchers' gather from the hand-overs it has seen: as long as the bound
// allows, shorter by what the slowest recent hand-over took, never below the
// least, and a slow hand-over forgotten over the chunks after it.
#include "serial/PromptPace.h"

#include <QtTest>
#include <chrono>

using namespace std::chrono_literals;
using Duration = serial::PromptPace::Clock::duration;
Q_DECLARE_METATYPE(Duration)

class TestPromptPace : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void gatherFromTheHandOvers_data();
    void gatherFromTheHandOvers();
    void aSlowHandOverIsForgottenSlowly();
};

void TestPromptPace::gatherFromTheHandOvers_data() {
    QTest::addColumn<QList<Duration>>("handOvers"); // in the order they came
    QTest::addColumn<Duration>("least");            // the gather after them, at least
    QTest::addColumn<Duration>("most");             // and at most
    const Duration longest = serial::PromptPace::kLongest;
    const Duration least = serial::PromptPace::kLeast;
    QTest::newRow("nothing handed over yet: the longest gather")
        << QList<Duration>{} << longest << longest;
    QTest::newRow("quick hand-overs leave nearly all of it, less the slowest")
        << QList<Duration>{200us, 100us, 300us, 150us} << longest - 300us << longest - 250us;
    QTest::newRow("a slow hand-over shortens the next gather by as much")
        << QList<Duration>{200us, 200us, 3ms} << longest - 3ms << longest - 3ms;
    QTest::newRow("a hand-over slower than the bound allows: never below the least")
        << QList<Duration>{200us, 20ms} << least << least;
    QTest::newRow("a hand-over that took no time at all: still the longest, not more")
        << QList<Duration>{0us, 0us} << longest << longest;
}

void TestPromptPace::gatherFromTheHandOvers() {
    QFETCH(QList<Duration>, handOvers);
    QFETCH(Duration, least);
    QFETCH(Duration, most);
    serial::PromptPace pace;
    for (const Duration took : handOvers)
        pace.handedOver(took);
    QVERIFY(pace.gather() >= least);
    QVERIFY(pace.gather() <= most);
}

// A UI thread slow now and then (a frame's painting every few chunks) keeps
// the gathers short while it is, and the pace returns to the longest once
// it has been quick for a while.
void TestPromptPace::aSlowHandOverIsForgottenSlowly() {
    serial::PromptPace pace;
    pace.handedOver(3ms);
    const Duration afterSlow = pace.gather();
    Duration before = afterSlow;
    for (int chunk = 0; chunk < serial::PromptPace::kForgetting / 4; ++chunk) {
        pace.handedOver(100us);
        QVERIFY(pace.gather() >= before); // never shorter for a quick one
        before = pace.gather();
    }
    QVERIFY2(pace.gather() < afterSlow + 1ms, "still remembered a few chunks on");
    for (int chunk = 0; chunk < 20 * serial::PromptPace::kForgetting; ++chunk)
        pace.handedOver(100us);
    QCOMPARE(pace.gather(), serial::PromptPace::kLongest - Duration(100us));
}

QTEST_GUILESS_MAIN(TestPromptPace)
#include "test_prompt_pace.moc"
