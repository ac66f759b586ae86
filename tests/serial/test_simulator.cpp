// The controller simulator: its model on its own, its choice of a port name,
// and the real cnc-sim process driven by the console over its pty.
#include "Controller.h"
#include "LogView.h"
#include "PtyLink.h"
#include "TForm1.h"
#include "Widgets.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <unistd.h>

namespace {

// User and system CPU time of a process so far, from /proc.
double cpuSeconds(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    // The command name may itself hold spaces or a closing parenthesis, so the split starts after
    // the last one. Skipping two characters passes the parenthesis and the space, which puts the
    // process state at index 0.
    const QByteArray text = stat.readAll();
    // Fields after the command name, which is in parentheses: utime is the 12th, stime the 13th.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    // Both counters are in clock ticks. At 100 ticks a second, 20 user and 5 system ticks give
    // 0.25 seconds.
    return double(fields[11].toLongLong() + fields[12].toLongLong()) /
           double(::sysconf(_SC_CLK_TCK));
}

} // namespace

// Qt Test runs each private slot as a test and calls model() once per row of model_data(). The
// first two tests work on the classes directly; the last one joins a real simulator process and
// the console window.
class TestSimulator : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void model_data();
    void model();
    void takesNextFreeName();
    void consoleDrivesSimulator();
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
    // No time passes between the commands, so E is still at 0 when g arrives. The move counts from
    // that position, not from the pending target of 100: at speed 10 it reaches -5 within the
    // second.
    QTest::newRow("g moves relative at the v speed")
        << QStringList{"v10;10;10;10;10", "G0;0;0;0;100", "g0;0;0;0;-5"} << 1.0 << "E_POS=-5";
    QTest::newRow("empty field leaves an axis alone")
        << QStringList{"G7;7;7", "G;;"} << 5.0 << "Z_POS=7";
    QTest::newRow("heater approaches its set-point") << QStringList{"T200;0"} << 2.0 << "T[0]=136";
    QTest::newRow("second heater field") << QStringList{"T;25", "T0;125"} << 1000.0 << "T[1]=125";
    // Two seconds at 1000 would cover 2000, but the travel ends at -1000. This row checks the
    // switch and the next one the position.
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
    // The whole time passes in one step, after all commands are in, so a large step must not carry
    // an axis past its target.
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
        // The inner scope destroys the ports, which must take their links with them. All three ask
        // for COM5 while the earlier ones are still open, so each has to move on to the next
        // number.
        sim::PtyLink first, second, third;
        QVERIFY(first.open(ports, "COM5"));
        QVERIFY(second.open(ports, "COM5"));
        QVERIFY(third.open(ports, "COM5"));
        QCOMPARE(first.name(), std::string("COM5"));
        QCOMPARE(second.name(), std::string("COM6")); // the stale link is replaced
        QCOMPARE(third.name(), std::string("COM7"));
        QCOMPARE(QFileInfo(QString::fromStdString(second.linkPath())).symLinkTarget(),
                 QString::fromStdString(second.device()));
        secondLink = second.linkPath();
    }
    QVERIFY(!QFileInfo::exists(QString::fromStdString(secondLink)));
    // exists() follows a link and is also false for a dangling one, so only isSymLink() proves
    // that the link itself is gone.
    QVERIFY(!QFileInfo(QString::fromStdString(secondLink)).isSymLink());
}

void TestSimulator::consoleDrivesSimulator() {
    QTemporaryDir config;
    // Set before the process starts, because the child inherits it: simulator and console then
    // meet in the same temporary ports folder.
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    const QString ports = config.path() + QStringLiteral("/cnc-console/ports");
    QProcess simulator;
    simulator.start(QStringLiteral(CNC_SIM), {QStringLiteral("--name"), QStringLiteral("COM4")});
    QVERIFY(simulator.waitForStarted(5000));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(ports + QStringLiteral("/COM4")).isSymLink(), 5000);

    TForm1 form;
    form.show();
    form.ComboBox1->setCurrentText(QStringLiteral("COM4"));
    QTest::mouseClick(form.SpeedButton1, Qt::LeftButton);
    QVERIFY(form.SpeedButton1->isChecked());
    auto* x = form.control<QLineEdit>("Edit7");
    auto* xSet = form.control<QLineEdit>("Edit56");
    auto* t0 = form.control<QLineEdit>("Edit30");

    form.SendCmd0(QStringLiteral("V100;50;50;50;50"));
    form.SendCmd0(QStringLiteral("G100;0;0;0;0"));
    form.SendCmd0(QStringLiteral("T150;0"));
    QTRY_COMPARE_WITH_TIMEOUT(xSet->text(), QStringLiteral("100"), 3000);
    // At speed 100 the move lasts about a second. Excluding both ends proves that the display
    // follows the motion instead of jumping to the target.
    QTRY_VERIFY_WITH_TIMEOUT(x->text().toInt() > 0 && x->text().toInt() < 100, 3000);
    QTRY_COMPARE_WITH_TIMEOUT(x->text(), QStringLiteral("100"), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(t0->text().toInt() > 50, 5000);

    // Taken while X stands at 100, inside its travel, as the reference for the changed glyph once
    // the axis runs into its limit.
    const QImage normal = form.control<SpeedButton>("SpeedButton12")->glyph();
    form.SendCmd0(QStringLiteral("V5000"));
    form.SendCmd0(QStringLiteral("G5000"));
    QTRY_VERIFY_WITH_TIMEOUT(form.control<SpeedButton>("SpeedButton12")->glyph() != normal, 5000);
    // The target was 5000, so 1000 shows that the axis stopped at the end of its travel.
    QCOMPARE(x->text(), QStringLiteral("1000"));

    // The simulator does not hold the line itself (the console would refuse a
    // device another program holds), and it waits without spinning while no
    // console has it open.
    form.SpeedButton1->click();
    const double cpuBefore = cpuSeconds(simulator.processId());
    QTest::qWait(500);
    const double idleCpu = cpuSeconds(simulator.processId()) - cpuBefore;
    // Over the 500 ms wait a busy loop would use close to 0.5 seconds of CPU; half of that is the
    // limit.
    QVERIFY2(idleCpu < 0.25, qPrintable(QString::number(idleCpu)));
    form.SpeedButton1->click();
    QVERIFY(form.SpeedButton1->isChecked());
    form.SendCmd0(QStringLiteral("G200"));
    QTRY_COMPARE_WITH_TIMEOUT(xSet->text(), QStringLiteral("200"), 3000);

    form.close();
    simulator.terminate(); // SIGTERM: the simulator removes its link
    QVERIFY(simulator.waitForFinished(5000));
    // The pty is gone with its process, so exists() would be false even for a link left behind.
    // isSymLink() looks at the link itself.
    QVERIFY(!QFileInfo(ports + QStringLiteral("/COM4")).isSymLink());
}

QTEST_MAIN(TestSimulator)
#include "test_simulator.moc"
