// Two consoles end to end: the simulator on a pseudo-terminal reports to the
// watched console, whose relay server is watched by a second console over its
// client link; the second console's read-outs follow the machine.
#include "app/TForm1.h"
#include "tests/support/FakeDialogs.h"
#include "tests/support/RelayTestSupport.h"
#include "tests/support/TForm1Probe.h"
#include "widgets/LogView.h"
#include "widgets/Widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QProcess>
#include <QtTest>

namespace {
constexpr quint16 kRelayPort = 1007;
}

class TestTwoConsoles : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void watcherFollowsTheSimulatedMachine();
};

void TestTwoConsoles::watcherFollowsTheSimulatedMachine() {
    SKIP_WITHOUT_PORT(kRelayPort);
    WorkDir dir;
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    const QString ports = config.path() + QStringLiteral("/cnc-console/ports");
    QProcess simulator;
    // --all: the watcher, linked after the port opened, needs every value
    // again and not only those that change.
    simulator.start(QStringLiteral(CNC_SIM),
                    {QStringLiteral("--ports-dir"), ports, QStringLiteral("--name"),
                     QStringLiteral("COM4"), QStringLiteral("--all")});
    QVERIFY(simulator.waitForStarted(5000));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(ports + QStringLiteral("/COM4")).isSymLink(), 5000);

    FakeDialogs dialogs;
    TForm1 watchedWindow;
    TForm1Probe watched(watchedWindow);
    watched.form().setDialogs(&dialogs);
    watched.UpDown2->setPosition(kRelayPort);
    watched.CheckBox6->setChecked(true);
    watched.ComboBox1->setCurrentText(QStringLiteral("COM4"));
    QTest::mouseClick(watched.SpeedButton1, Qt::LeftButton);
    QVERIFY(watched.SpeedButton1->isChecked());

    TForm1 watcherWindow;
    TForm1Probe watcher(watcherWindow);
    watcher.form().setDialogs(&dialogs);
    watcher.UpDown1->setPosition(kRelayPort);
    watcher.CheckBox5->setChecked(true);
    QTRY_VERIFY_WITH_TIMEOUT(watcher.UplinkUp() && watched.ServerRelayOn(), 5000);
    QVERIFY(!watcher.SpeedButton1->isEnabled()); // the link stands in for the port

    // The machine moves; both consoles show it, the watcher line by line as
    // the relay forwards them.
    watched.SendCmd0(QStringLiteral("V100;50;50;50;50"));
    watched.SendCmd0(QStringLiteral("G100;0;0;0;0"));
    auto* watchedX = watched.control<QLineEdit>("Edit7");
    auto* watcherX = watcher.control<QLineEdit>("Edit7");
    QTRY_VERIFY_WITH_TIMEOUT(watcherX->text().toInt() > 0, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(watchedX->text(), QStringLiteral("100"), 8000);
    QTRY_COMPARE_WITH_TIMEOUT(watcherX->text(), QStringLiteral("100"), 5000);
    QVERIFY(watcher.reportLines() > 0);
    QVERIFY(watcher.RichEdit1->lineCount() > 0);
    for (const char* name : {"Edit8", "Edit56", "Edit57", "Edit30"})
        QTRY_COMPARE_WITH_TIMEOUT(watcher.control<QLineEdit>(name)->text(),
                                  watched.control<QLineEdit>(name)->text(), 5000);

    watcher.form().close();
    watched.form().close();
    simulator.terminate();
    QVERIFY(simulator.waitForFinished(5000));
}

QTEST_MAIN(TestTwoConsoles)
#include "test_two_consoles.moc"
