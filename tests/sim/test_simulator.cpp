// The controller simulator: its model on its own and its choice of a port
// name. The console driving the real process is the app's test.
#include "sim/Controller.h"
#include "sim/PtyPort.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>

// model() runs once per row of model_data(): it feeds the commands, lets the given time pass and
// looks for one line in the report. takesNextFreeName() works with real ptys and links in a
// temporary folder.
class TestSimulator : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void model_data();
    void model();
    void takesNextFreeName();
};

void TestSimulator::model_data() {
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("reportLine");
    QTest::newRow("G moves toward its target at the V speed")
        << QStringList{"V40;50;50;50;50", "G100;0;0;0;0"} << 1.0 << "X_POS=40";
    QTest::newRow("G sets the set position at once")
        << QStringList{"G100;0;0;0;0"} << 0.0 << "pos_set[X]=100";
    QTest::newRow("a target is reached, not passed") << QStringList{"G;20"} << 5.0 << "Y_POS=20";
    // The relative move starts from the actual position 0, not from the target of 100 set just
    // before. At speed 10 the 5 units are done within the second.
    QTest::newRow("g moves relative at the v speed")
        << QStringList{"v10;10;10;10;10", "G0;0;0;0;100", "g0;0;0;0;-5"} << 1.0 << "E_POS=-5";
    QTest::newRow("empty field leaves an axis alone")
        << QStringList{"G7;7;7", "G;;"} << 5.0 << "Z_POS=7";
    QTest::newRow("heater approaches its set-point") << QStringList{"T200;0"} << 2.0 << "T[0]=136";
    QTest::newRow("second heater field") << QStringList{"T;25", "T0;125"} << 1000.0 << "T[1]=125";
    // The set-point of 0 is below the starting temperature. Even after 1000 seconds the heater
    // must not have cooled under 25.
    QTest::newRow("a heater set below the room stays at room temperature")
        << QStringList{"T0;0"} << 1000.0 << "T[0]=25";
    // Three seconds are enough to show a fall: a heater that followed -40 would already read below
    // 25.
    QTest::newRow("the second heater set below the room too")
        << QStringList{"T0;-40"} << 3.0 << "T[1]=25";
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
    // Time passes only here, in a single step, so commands in one row never see motion caused by
    // an earlier one.
    c.step(seconds);
    const auto lines = c.report();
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
        // All three stay open together, so each finds the earlier names taken. Leaving the scope
        // destroys them, and the checks after it expect the links to be gone.
        sim::PtyPort first, second, third;
        QVERIFY(first.open(ports, "COM5"));
        QVERIFY(second.open(ports, "COM5"));
        QVERIFY(third.open(ports, "COM5"));
        QCOMPARE(first.name(), std::string("COM5"));
        QCOMPARE(second.name(), std::string("COM6")); // the stale link is replaced
        QCOMPARE(third.name(), std::string("COM7"));
        QCOMPARE(QFileInfo(QString::fromStdString(second.symlinkPath())).symLinkTarget(),
                 QString::fromStdString(second.device()));
        secondLink = second.symlinkPath();
    }
    QVERIFY(!QFileInfo::exists(QString::fromStdString(secondLink)));
    // A dangling link also fails exists(), so this second check is the one that proves the link
    // was removed.
    QVERIFY(!QFileInfo(QString::fromStdString(secondLink)).isSymLink());
}

// No widgets are used, so the test runs without a display.
QTEST_GUILESS_MAIN(TestSimulator)
#include "test_simulator.moc"
