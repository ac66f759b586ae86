// The controller simulator: its model on its own and its choice of a port
// name. The console driving the real process is the app's test.
#include "sim/Controller.h"
#include "sim/PtyPort.h"
#include "sim/Reporter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>

// Time is an argument to the model and the reporter, so 1000 simulated seconds cost no waiting and
// results do not depend on the machine's speed. Each test builds its own objects, and only the
// port name test touches the file system and real pseudo-terminals.
class TestSimulator : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void model_data();
    void model();
    void takesNextFreeName();
    void reportsWhatChanged_data();
    void reportsWhatChanged();
    void newListenerGetsEverything();
};

void TestSimulator::model_data() {
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("reportLine");
    QTest::newRow("G moves toward its target at the V speed")
        << QStringList{"V40;50;50;50;50", "G100;0;0;0;0"} << 1.0 << "X_POS=40";
    // A step of zero seconds shows that the set position comes from the command itself and not
    // from the motion.
    QTest::newRow("G sets the set position at once")
        << QStringList{"G100;0;0;0;0"} << 0.0 << "pos_set[X]=100";
    QTest::newRow("a target is reached, not passed") << QStringList{"G;20"} << 5.0 << "Y_POS=20";
    // The move counts from the position, still 0 as no time has passed, and not from the earlier
    // target of 100, which would lead to 95. At speed 10 the 5 units are done within the second.
    QTest::newRow("g moves relative at the v speed")
        << QStringList{"v10;10;10;10;10", "G0;0;0;0;100", "g0;0;0;0;-5"} << 1.0 << "E_POS=-5";
    // An empty field differs from a 0: the second command must not send Z back from 7.
    QTest::newRow("empty field leaves an axis alone")
        << QStringList{"G7;7;7", "G;;"} << 5.0 << "Z_POS=7";
    // 136 is 111 of the 175 degrees between the room's 25 and the set-point, so the row fixes the
    // rate of heating and not just where it ends.
    QTest::newRow("heater approaches its set-point") << QStringList{"T200;0"} << 2.0 << "T[0]=136";
    QTest::newRow("second heater field") << QStringList{"T;25", "T0;125"} << 1000.0 << "T[1]=125";
    QTest::newRow("a heater set below the room stays at room temperature")
        << QStringList{"T0;0"} << 1000.0 << "T[0]=25";
    // Three seconds are enough for a heater without the floor to have dropped visibly below 25.
    QTest::newRow("the second heater set below the room too")
        << QStringList{"T0;-40"} << 3.0 << "T[1]=25";
    // At 1000 units a second the axis could reach -2000 in the two seconds, but it meets the limit
    // at -1000 after one.
    QTest::newRow("end-stop trips at the travel limit")
        << QStringList{"V;;1000", "G;;-5000"} << 2.0 << "Z_MIN=1";
    QTest::newRow("position stops at the limit")
        << QStringList{"V;;1000", "G;;-5000"} << 2.0 << "Z_pos=-1000";
    QTest::newRow("end-stop clear inside the travel") << QStringList{"G999"} << 100.0 << "X_MAX=0";
}

void TestSimulator::model() {
    QFETCH(QStringList, commands);
    QFETCH(double, seconds);
    QFETCH(QString, reportLine);
    sim::Controller c;
    for (const QString& command : commands)
        c.feed((command + QLatin1Char('\n')).toStdString());
    // The whole time passes in a single step, so the model must stop at targets and limits within
    // a step of any row's length.
    c.step(seconds);
    const auto lines = c.report();
    // Whole lines are compared, so "X_POS=4" would not pass for "X_POS=40".
    QVERIFY2(std::find(lines.begin(), lines.end(), reportLine.toStdString()) != lines.end(),
             qPrintable(reportLine));
}

void TestSimulator::takesNextFreeName() {
    QTemporaryDir dir;
    const std::string ports = dir.path().toStdString() + "/ports";
    QVERIFY(QDir().mkpath(dir.path() + "/ports"));
    QVERIFY(QFile::link(QStringLiteral("/nonexistent/pts"), dir.path() + "/ports/COM6")); // stale
    std::string secondLink;
    {
        // All three stay open together, so each finds the names before it in use. Leaving the
        // block destroys them, which must remove their links.
        sim::PtyPort first, second, third;
        QVERIFY(first.open(ports, "COM5"));
        QVERIFY(second.open(ports, "COM5"));
        QVERIFY(third.open(ports, "COM5"));
        QCOMPARE(first.name(), std::string("COM5"));
        QCOMPARE(second.name(), std::string("COM6")); // the stale link is replaced
        QCOMPARE(third.name(), std::string("COM7"));
        QCOMPARE(QFileInfo(QString::fromStdString(second.symlinkPath())).symLinkTarget(),
                 QString::fromStdString(second.device()));
        // Copied out because the port is gone when the path is checked.
        secondLink = second.symlinkPath();
    }
    QVERIFY(!QFileInfo::exists(QString::fromStdString(secondLink)));
    // The check above follows the link and would also pass for one left dangling, so the link
    // itself is looked for here.
    QVERIFY(!QFileInfo(QString::fromStdString(secondLink)).isSymLink());
}

// Ticks of 200 ms as cnc-sim makes them; each row's commands come before
// `tick` and the keys compared are those sent at that tick.
void TestSimulator::reportsWhatChanged_data() {
    QTest::addColumn<bool>("everyPeriod");
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<int>("tick");
    QTest::addColumn<QStringList>("sent");
    const QStringList heaters{"T[0]", "T[1]"};
    // Tick 5 is 1.0 s after the heaters were last sent at tick 0; tick 3 in the next row is only
    // 0.6 s.
    QTest::newRow("a still machine sends only its heaters, once a second")
        << false << QStringList{} << 5 << heaters;
    QTest::newRow("between the heaters' seconds a still machine says nothing")
        << false << QStringList{} << 3 << QStringList{};
    // The new set position went out at tick 1, so by tick 3 only the two position keys still
    // change.
    QTest::newRow("a moving axis sends its position each tick, the others nothing")
        << false << QStringList{"V100", "G500"} << 3 << QStringList{"X_POS", "X_pos"};
    QTest::newRow("a new target sends the set position once, with the move")
        << false << QStringList{"V100", "G500"} << 1 << QStringList{"X_POS", "pos_set[X]", "X_pos"};
    // 2500 units a second is 500 a tick, so Z reaches -1000 and trips at tick 2.
    QTest::newRow("an end-stop is sent when it trips")
        << false << QStringList{"V;;2500", "G;;-1000"} << 2
        << QStringList{"Z_POS", "Z_MIN", "Z_pos"};
    // Tick 4 is 0.8 s, so the changed temperature is held back until 1.0 s.
    QTest::newRow("a heater that changes still waits for its second")
        << false << QStringList{"T200;0"} << 4 << QStringList{};
    QTest::newRow("--all sends every quantity every tick")
        << true << QStringList{} << 3
        << QStringList{"X_POS",      "Y_POS",      "Z_POS",      "C_POS",      "E_POS",
                       "pos_set[X]", "pos_set[Y]", "pos_set[Z]", "pos_set[C]", "pos_set[E]",
                       "T[0]",       "T[1]",       "X_MIN",      "X_MAX",      "Y_MIN",
                       "Y_MAX",      "Z_MIN",      "Z_MAX",      "X_pos",      "Y_pos",
                       "Z_pos"};
}

void TestSimulator::reportsWhatChanged() {
    QFETCH(bool, everyPeriod);
    QFETCH(QStringList, commands);
    QFETCH(int, tick);
    QFETCH(QStringList, sent);
    sim::Controller c;
    sim::Reporter reporter(everyPeriod ? sim::Reporter::Every::Period
                                       : sim::Reporter::Every::Change);
    // Tick 0 is a new listener's: everything.
    QCOMPARE(reporter.due(c.report(), 0).size(), c.report().size());
    // Fed after the full first report, so what the commands change shows from tick 1 on.
    for (const QString& command : commands)
        c.feed((command + QLatin1Char('\n')).toStdString());
    QStringList keys;
    for (int i = 1; i <= tick; ++i) {
        c.step(0.2);
        // The reporter must be asked at every tick, even those not compared, because what is due
        // depends on what it gave before.
        const auto lines = reporter.due(c.report(), 0.2 * i);
        if (i < tick)
            continue;
        // Only the keys are kept, in report order; the values are model()'s concern.
        for (const std::string& line : lines)
            keys << QString::fromStdString(line.substr(0, line.find('=')));
    }
    QCOMPARE(keys, sent);
}

void TestSimulator::newListenerGetsEverything() {
    sim::Controller c;
    sim::Reporter reporter(sim::Reporter::Every::Change);
    QCOMPARE(reporter.due(c.report(), 0).size(), c.report().size());
    // The controller is never stepped here, so nothing changes, and 0.2 s is too soon for the
    // heaters.
    QVERIFY(reporter.due(c.report(), 0.2).empty());
    // Makes the next call a full report again, though the values are the same and the heaters'
    // second is not up. The call after that must be quiet once more.
    reporter.forget();
    QCOMPARE(reporter.due(c.report(), 0.4).size(), c.report().size());
    QVERIFY(reporter.due(c.report(), 0.6).empty());
}

QTEST_GUILESS_MAIN(TestSimulator)
#include "test_simulator.moc"
