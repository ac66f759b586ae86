/*
 * Feeds reports and session changes to an events::Watch at invented times and checks which events
 * reach its callback, in what order, and with what count and text. In the table test each row
 * becomes a run of step calls on a fresh Watch, and the callback turns every event into a short
 * string to compare. The other Watch tests call it directly, where the wording, the wall-clock
 * time or the due time of a held condition matters. Time moves only when a test passes a later
 * one, so nothing sleeps. The last test fills an events::Recent without a Watch.
 */
#include "events/Events.h"
#include "protocol/Reports.h"

#include <QtTest>
#include <vector>

// Each row is a sequence of steps, "SECONDS WHAT", fed to one Watch in order;
// before each step the held conditions due by then are said, as the
// window's timer would. WHAT is a report line, or one of
//   "limit C" (the heater limit), "set FIELD C" (a set-point sent),
//   "silent" / "talking", "lost PORT", "closed", "cut GOT|LINE",
//   "unsent N", "tick" (nothing but the time).
// An event is written "KIND QUANTITY" ("-" for none), with " xN" when it
// stands for N times.
class TestEvents : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sequences_data();
    void sequences();
    void textsNameTheQuantityAndCount();
    void timesAreUtcFromTheWallClock();
    void nextDueFollowsTheHeldCondition();
    void recentKeepsTheLastTenNewestFirst();
};

namespace {

using Clock = events::Watch::Clock;

// Counts from the clock's zero, as only the differences between times matter here. The cast is
// needed because fractional seconds do not convert implicitly to the clock's whole ticks.
Clock::time_point at(double seconds) {
    return Clock::time_point() +
           std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

QString written(const events::Event& e) {
    // The quantity is an optional index into kQuantities, so it is tested before it is used. A
    // lost port gives "port_lost -", four held changes of an end-stop "end_stop_tripped x_min x4".
    QString s = QString::fromLatin1(events::name(e.kind)) + QLatin1Char(' ') +
                (e.quantity ? QString::fromLatin1(quantities::kQuantities[*e.quantity].name)
                            : QStringLiteral("-"));
    if (e.count > 1)
        s += QStringLiteral(" x%1").arg(e.count);
    return s;
}

void step(events::Watch& watch, const QString& text) {
    // Only the first space parts the time from the step; later ones stay in what. From "0 T[1]=120
    // C" the time is 0 and "T[1]=120 C" goes to the parser whole, unit included.
    const qsizetype space = text.indexOf(QLatin1Char(' '));
    const auto now = at(text.left(space).toDouble());
    const QString what = text.mid(space + 1);
    const QStringList words = what.split(QLatin1Char(' '));
    // For "tick" this call is the whole step.
    watch.due(now);
    if (words[0] == QLatin1String("limit")) {
        watch.setHeaterLimit(words[1].toDouble());
    } else if (words[0] == QLatin1String("set")) {
        watch.setPoint(words[1].toUInt(), words[2].toDouble());
    } else if (what == QLatin1String("silent")) {
        watch.silence(true, std::chrono::milliseconds(2500), now);
    } else if (what == QLatin1String("talking")) {
        watch.silence(false, std::chrono::milliseconds(2500), now);
    } else if (words[0] == QLatin1String("lost")) {
        watch.portLost(words[1], now);
    } else if (what == QLatin1String("closed")) {
        watch.sessionEnded();
    } else if (words[0] == QLatin1String("cut")) {
        const QStringList parts = words[1].split(QLatin1Char('|'));
        watch.commandCut(parts[0], parts[1], now);
    } else if (words[0] == QLatin1String("unsent")) {
        watch.linesUnsent(words[1].toUInt(), now);
    } else if (what != QLatin1String("tick")) {
        // The bytes need a name of their own: the string_view only points at them, and a temporary
        // would be gone before the reading is used.
        const QByteArray line = what.toLatin1();
        const auto reading = reports::interpret(std::string_view(line.constData(), line.size()));
        // On failure this leaves step() only. The row is marked as failed, but the loop in
        // sequences() still runs the remaining steps.
        QVERIFY2(reading, qPrintable(what));
        watch.reading(reading->quantity, reading->text, reading->tripped, now);
    }
}

} // namespace

// Qt Test pairs this with sequences() by the _data suffix and runs that once per row. The column
// names must match the names given to QFETCH.
void TestEvents::sequences_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("expected");

    // End-stops.
    QTest::newRow("an end-stop that goes from 0 to 1 trips once, however often 1 is repeated")
        << QStringList{"0 X_MIN=0", "1 X_MIN=1", "1.1 X_MIN=1", "30 X_MIN=1"}
        << QStringList{"end_stop_tripped x_min"};
    QTest::newRow("a trip and a clear far apart are both said")
        << QStringList{"0 Y_MAX=0", "1 Y_MAX=1", "20 Y_MAX=0"}
        << QStringList{"end_stop_tripped y_max", "end_stop_cleared y_max"};
    QTest::newRow("the first report of a session is a state, not an event")
        << QStringList{"0 Z_MIN=1", "1 Z_MIN=1", "30 Z_MIN=0"}
        << QStringList{"end_stop_cleared z_min"};
    QTest::newRow("each end-stop is its own condition")
        << QStringList{"0 X_MIN=0", "0 X_MAX=0", "1 X_MIN=1", "1.5 X_MAX=1"}
        << QStringList{"end_stop_tripped x_min", "end_stop_tripped x_max"};
    // The trip at 1 is said and starts a quiet of 5 s, up to 6. The changes at 1.2, 1.4, 1.6 and
    // 1.8 are held and counted, the repeated 1 at 2 is no change, and the tick at 6.5 says the
    // last state with x4.
    QTest::newRow("a chattering end-stop is said once, then once more after the quiet with a count")
        << QStringList{"0 X_MIN=0",   "1 X_MIN=1",   "1.2 X_MIN=0", "1.4 X_MIN=1",
                       "1.6 X_MIN=0", "1.8 X_MIN=1", "2 X_MIN=1",   "6.5 tick"}
        << QStringList{"end_stop_tripped x_min", "end_stop_tripped x_min x4"};
    // A held event carries the latest state, not the one that began the quiet: the changes at 2, 3
    // and 4 end with a clear, so the clear is said with x3.
    QTest::newRow("a held chatter that ends cleared says cleared")
        << QStringList{"0 X_MIN=0", "1 X_MIN=1", "2 X_MIN=0", "3 X_MIN=1", "4 X_MIN=0", "9 tick"}
        << QStringList{"end_stop_tripped x_min", "end_stop_cleared x_min x3"};
    // The quiet began with the trip at 1 and ends at 6, so at 5.9 the clear is still held and the
    // row ends without it.
    QTest::newRow("nothing held is said before its quiet ends")
        << QStringList{"0 X_MIN=0", "1 X_MIN=1", "2 X_MIN=0", "5.9 tick"}
        << QStringList{"end_stop_tripped x_min"};
    // Neither the 0 at 21 nor the 1 at 41 is an event, though each differs from the value before
    // it, because the close has made that value unknown.
    QTest::newRow("after a close the next session's first report is a state again")
        << QStringList{"0 X_MIN=0",  "1 X_MIN=1", "20 closed",
                       "21 X_MIN=0", "40 closed", "41 X_MIN=1"}
        << QStringList{"end_stop_tripped x_min"};

    // The heater limit.
    QTest::newRow("without a limit no temperature is an event")
        << QStringList{"0 T[0]=20", "1 T[0]=900"} << QStringList{};
    // The limit itself is still allowed: 250 says nothing, 251 does. The reading at 30 comes long
    // after the quiet, so it is the lasting condition, not the quiet, that keeps it from being
    // said again.
    QTest::newRow("a heater that passes its limit is said once while it stays over")
        << QStringList{"0 limit 250", "0 T[0]=240", "1 T[0]=250",
                       "2 T[0]=251",  "3 T[0]=260", "30 T[0]=255"}
        << QStringList{"heater_over_limit t"};
    // With a limit of 250 the heater counts as over until it reaches 248. The dips to 249 and
    // 248.5 do not get there, so the later 250.5 readings are no new passing. The steps lie 20 s
    // apart to keep the quiet from hiding a repeat.
    QTest::newRow("noise about the limit is said once: it is over until 2 °C below")
        << QStringList{"0 limit 250",   "0 T[0]=249.5",  "1 T[0]=250.5", "20 T[0]=249",
                       "40 T[0]=250.5", "60 T[0]=248.5", "80 T[0]=250.5"}
        << QStringList{"heater_over_limit t"};
    // Exactly 248 is enough to end the condition, so 250.5 passes the limit anew.
    QTest::newRow("a heater back 2 °C below its limit passes it again")
        << QStringList{"0 limit 250", "0 T[0]=251", "20 T[0]=248", "40 T[0]=250.5"}
        << QStringList{"heater_over_limit t", "heater_over_limit t"};
    QTest::newRow("a first report over the limit is over the limit")
        << QStringList{"0 limit 100", "0 T[1]=120 C"} << QStringList{"heater_over_limit t1"};
    QTest::newRow("the two heaters are their own conditions")
        << QStringList{"0 limit 100", "0 T[0]=101", "0.5 T[1]=101"}
        << QStringList{"heater_over_limit t", "heater_over_limit t1"};
    QTest::newRow("a text that is no number is no temperature")
        << QStringList{"0 limit 100", "0 T[0]=n/a", "1 T[0]=abc", "2 T[0]=-"} << QStringList{};

    // A heater that falls.
    QTest::newRow("a heater that cools 5 °C below where it was, its set-point above, falls")
        << QStringList{"0 set 0 200", "0 T[0]=20",     "10 T[0]=150",
                       "20 T[0]=146", "21 T[0]=144.5", "22 T[0]=130"}
        << QStringList{"heater_falling t"};
    // From 203 to 195.5 is a drop of 7.5, more than the 5 that make a fall, yet nothing is said:
    // the overshoot above the set-point of 200 does not count, and 195.5 is only 4.5 below that.
    QTest::newRow("noise and the controller's swing about its set-point do not fall")
        << QStringList{"0 set 0 200", "0 T[0]=198", "1 T[0]=203", "2 T[0]=197",
                       "3 T[0]=199",  "4 T[0]=196", "5 T[0]=201", "6 T[0]=195.5"}
        << QStringList{};
    QTest::newRow("without a set-point, or with it off, nothing falls")
        << QStringList{"0 T[0]=200", "1 T[0]=100", "2 set 0 0", "3 T[0]=200", "4 T[0]=100"}
        << QStringList{};
    // The drop from 200 to 120 is large, but after the change to 100 each reading is still above
    // the set-point.
    QTest::newRow("a lowered set-point starts again: cooling towards it is no fall")
        << QStringList{"0 set 0 200", "0 T[0]=200", "1 set 0 100", "2 T[0]=180", "3 T[0]=120"}
        << QStringList{};
    // At 20 the heater is lower still, but it is the same fall. The 79 at 40 ends it, and 70 is
    // then 9 below that, a new fall.
    QTest::newRow("a fall is said again only after the heater has recovered")
        << QStringList{"0 set 1 80", "0 T[1]=80",  "1 T[1]=70",
                       "20 T[1]=60", "40 T[1]=79", "60 T[1]=70"}
        << QStringList{"heater_falling t1", "heater_falling t1"};

    // Silence, loss, cut.
    QTest::newRow("a silence is said once, and again after reports came back")
        << QStringList{"0 silent", "1 silent", "20 talking", "40 silent"}
        << QStringList{"controller_silent -", "controller_silent -"};
    // The first loss is said at 0, the ones at 1 and 2 are held, and the tick at 7 finds the quiet
    // over since 5.
    QTest::newRow("a port lost is said; lost again at once it is held and counted")
        << QStringList{"0 lost COM4", "1 lost COM4", "2 lost COM4", "7 tick"}
        << QStringList{"port_lost -", "port_lost - x2"};
    QTest::newRow("a loss ends the session: the end-stops start unknown")
        << QStringList{"0 X_MIN=0", "10 lost COM4", "11 X_MIN=1"} << QStringList{"port_lost -"};
    // Zero lines unsent is no event, so the last step adds nothing to what is expected.
    QTest::newRow("a cut command and lines left unsent are said")
        << QStringList{"0 cut GA|GAB100", "0 unsent 3", "0 unsent 0"}
        << QStringList{"command_cut -", "lines_unsent -"};
}

void TestEvents::sequences() {
    QFETCH(QStringList, steps);
    QFETCH(QStringList, expected);
    QStringList said;
    // The callback writes into said by reference, so said is declared first and outlives the
    // watch.
    events::Watch watch([&](const events::Event& e) { said << written(e); });
    for (const QString& s : steps)
        step(watch, s);
    QCOMPARE(said, expected);
}

void TestEvents::textsNameTheQuantityAndCount() {
    std::vector<events::Event> said;
    events::Watch watch([&](const events::Event& e) { said.push_back(e); });
    watch.setHeaterLimit(250);
    watch.reading(quantities::find("x_min"), {}, false, at(0));
    watch.reading(quantities::find("x_min"), {}, true, at(1));
    watch.reading(quantities::find("x_min"), {}, false, at(2));
    watch.reading(quantities::find("x_min"), {}, true, at(3));
    // The trip at 1 is said, the changes at 2 and 3 are held, and 6 is exactly the end of the 5 s
    // quiet, which makes said[1] the trip with two repeats.
    watch.due(at(6));
    watch.reading(quantities::find("t"), QStringLiteral("261.5"), false, at(7));
    watch.commandCut(QStringLiteral("GA"), QStringLiteral("GAB"), at(8));
    watch.silence(true, std::chrono::milliseconds(2500), at(9));
    // This check comes before the indexing below: on a mismatch it ends the test, so said[4] is
    // never read out of range.
    QCOMPARE(said.size(), std::size_t(5));
    QCOMPARE(said[4].text, QString::fromUtf8("Контроллер молчит дольше 2.5 с"));
    QCOMPARE(said[0].text, QString::fromUtf8("Сработал концевик X_MIN"));
    QCOMPARE(said[1].text, QString::fromUtf8("Сработал концевик X_MIN (повторов: 2 за 5 с)"));
    QCOMPARE(said[1].count, 2);
    QCOMPARE(said[2].text, QString::fromUtf8("Нагреватель T[0]: 261.5 °C, выше предела 250.0 °C"));
    QVERIFY(said[3].text.contains(QString::fromUtf8("«GA» из «GAB»")));
}

void TestEvents::timesAreUtcFromTheWallClock() {
    // The zone is a fixed three hours ahead of UTC, so the result does not depend on the machine's
    // own zone: 23:07:14 there is 20:07:14 in UTC.
    const QDateTime local(QDate(2026, 12, 21), QTime(23, 7, 14), QTimeZone(3 * 3600));
    std::vector<events::Event> said;
    events::Watch watch([&](const events::Event& e) { said.push_back(e); }, [&] { return local; });
    watch.portLost(QStringLiteral("COM4"), at(0));
    QCOMPARE(said.size(), std::size_t(1));
    QCOMPARE(said[0].time.timeSpec(), Qt::UTC);
    // QDateTime compares instants, whatever zone each is written in, so this would also hold for
    // an unconverted time. The checks before and after it prove the conversion.
    QCOMPARE(said[0].time, local);
    QCOMPARE(said[0].time.time(), QTime(20, 7, 14));
}

void TestEvents::nextDueFollowsTheHeldCondition() {
    int said = 0;
    int held = 0;
    events::Watch watch([&](const events::Event&) { ++said; });
    watch.setOnHeld([&] { ++held; });
    QVERIFY(!watch.nextDue());
    watch.portLost(QStringLiteral("COM4"), at(10));
    QVERIFY(!watch.nextDue()); // said, nothing held
    QCOMPARE(held, 0);
    watch.portLost(QStringLiteral("COM4"), at(12));
    QCOMPARE(held, 1);
    // The quiet runs from the event that was said at 10, not from the held one at 12: the due time
    // is 15, not 17, and the further loss at 13 does not move it.
    QCOMPARE(watch.nextDue(), std::optional(at(10) + events::Watch::kQuiet));
    watch.portLost(QStringLiteral("COM4"), at(13));
    QCOMPARE(held, 1); // held already
    watch.due(at(14.9));
    QCOMPARE(said, 1);
    watch.due(at(15));
    QCOMPARE(said, 2);
    QVERIFY(!watch.nextDue());
}

void TestEvents::recentKeepsTheLastTenNewestFirst() {
    events::Recent recent;
    QCOMPARE(recent.text(), QString());
    // The start is local time and each event is stored in UTC, so the 10:00 expected below shows
    // that text() turns the times back to local.
    const QDateTime start = QDateTime(QDate(2026, 12, 21), QTime(10, 0), Qt::LocalTime);
    for (int i = 0; i < 25; ++i) {
        events::Event e;
        e.text = QStringLiteral("event %1").arg(i);
        e.time = start.addSecs(i).toUTC();
        recent.add(e);
    }
    QCOMPARE(recent.events().size(), events::Recent::kKept);
    const QStringList lines = recent.text().split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 10);
    // Events 0 to 24 go in and the last ten, 15 to 24, stay. Event 24 was stamped 24 s after the
    // start and stands first.
    QCOMPARE(lines.first(), QStringLiteral("10:00:24 event 24"));
    QCOMPARE(lines.last(), QStringLiteral("10:00:15 event 15"));
}

QTEST_GUILESS_MAIN(TestEvents)
#include "test_events.moc"
