// The console drives the real cnc-sim process over its pty: read-outs follow
// the simulated axes and heaters, an end stop trips, and the simulator waits
// without spinning while no console has its line open.
#include "app/TForm1.h"
#include "tests/support/TForm1Probe.h"
#include "widgets/LogView.h"
#include "widgets/Widgets.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <unistd.h>

namespace {

// User and system CPU time of a process so far, from /proc.
double cpuSeconds(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    // Fields after the command name, which is in parentheses: utime is the 12th, stime the 13th.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) /
           double(::sysconf(_SC_CLK_TCK));
}

} // namespace

class TestSimulatorConsole : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void consoleDrivesSimulator();
};

void TestSimulatorConsole::consoleDrivesSimulator() {
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    const QString ports = config.path() + QStringLiteral("/cnc-console/ports");
    QProcess simulator;
    simulator.start(QStringLiteral(CNC_SIM), {QStringLiteral("--name"), QStringLiteral("COM4")});
    QVERIFY(simulator.waitForStarted(5000));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(ports + QStringLiteral("/COM4")).isSymLink(), 5000);

    TForm1 formWindow;
    TForm1Probe form(formWindow);
    form.form().show();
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
    QTRY_VERIFY_WITH_TIMEOUT(x->text().toInt() > 0 && x->text().toInt() < 100, 3000);
    QTRY_COMPARE_WITH_TIMEOUT(x->text(), QStringLiteral("100"), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(t0->text().toInt() > 50, 5000);

    const QImage normal = form.control<SpeedButton>("SpeedButton12")->glyph();
    form.SendCmd0(QStringLiteral("V5000"));
    form.SendCmd0(QStringLiteral("G5000"));
    QTRY_VERIFY_WITH_TIMEOUT(form.control<SpeedButton>("SpeedButton12")->glyph() != normal, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(x->text(), QStringLiteral("1000"), 5000);

    // With the axes still only the heaters speak, about once a second each,
    // so the operator's own lines stay in the view (today's full report
    // every 200 ms would be over 100 lines in these two seconds).
    const qint64 beforeQuiet = form.reportLines();
    QTest::qWait(2000);
    const qint64 quiet = form.reportLines() - beforeQuiet;
    QVERIFY2(quiet >= 2 && quiet <= 8, qPrintable(QString::number(quiet)));

    // The simulator does not hold the line itself (the console would refuse a
    // device another program holds), and it waits without spinning while no
    // console has it open.
    form.SpeedButton1->click();
    const double cpuBefore = cpuSeconds(simulator.processId());
    QTest::qWait(500);
    const double idleCpu = cpuSeconds(simulator.processId()) - cpuBefore;
    QVERIFY2(idleCpu < 0.25, qPrintable(QString::number(idleCpu)));
    const qint64 beforeReopen = form.reportLines();
    form.SpeedButton1->click();
    QVERIFY(form.SpeedButton1->isChecked());
    // A console that opens the port again gets the whole report once.
    QTRY_VERIFY_WITH_TIMEOUT(form.reportLines() - beforeReopen >= 21, 3000);
    form.SendCmd0(QStringLiteral("G200"));
    QTRY_COMPARE_WITH_TIMEOUT(xSet->text(), QStringLiteral("200"), 3000);

    form.form().close();
    simulator.terminate(); // SIGTERM: the simulator removes its link
    QVERIFY(simulator.waitForFinished(5000));
    QVERIFY(!QFileInfo(ports + QStringLiteral("/COM4")).isSymLink());
}

QTEST_MAIN(TestSimulatorConsole)
#include "test_simulator_console.moc"
