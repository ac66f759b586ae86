// A session replayed as a test: one console drives the real simulator with
// button presses while --capture records the traffic; then cnc-sim --replay
// plays that record to a second console driven with the same presses, and
// the second console shows the same read-outs while the simulator finds
// every line it sent in the record.
#include "app/TForm1.h"
#include "serial/Capture.h"
#include "tests/support/TForm1Probe.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

namespace {

// A press the operator makes: the boxes the button reads, then the button.
struct Step {
    int atMs; // after the port is open
    const char* button;
    std::vector<std::pair<const char*, const char*>> boxes;
};

const std::vector<Step> kSession = {
    {300, "SpeedButton5", {{"Edit1", "10"}}}, // x one step of 10
    {900, "SpeedButton5", {}},
    {1500, "Button12", {{"Edit42", "150"}, {"Edit43", "0"}}}, // heater t to 150
    {2100, "SpeedButton5", {}},
};
constexpr int kSessionMs = 3500;

// The read-outs compared: x, its set position, the heater t.
const char* const kReadouts[] = {"Edit7", "Edit56", "Edit30"};

void drive(TForm1Probe& form) {
    QElapsedTimer since;
    since.start();
    for (const Step& step : kSession) {
        const qint64 wait = step.atMs - since.elapsed();
        if (wait > 0)
            QTest::qWait(int(wait));
        for (const auto& [box, text] : step.boxes)
            form.control<QLineEdit>(box)->setText(QString::fromLatin1(text));
        QTest::mouseClick(form.control<QWidget>(step.button), Qt::LeftButton);
    }
    const qint64 rest = kSessionMs - since.elapsed();
    if (rest > 0)
        QTest::qWait(int(rest));
}

QStringList readouts(TForm1Probe& form) {
    QStringList texts;
    for (const char* name : kReadouts)
        texts << form.control<QLineEdit>(name)->text();
    return texts;
}

bool linked(const QString& link) {
    QElapsedTimer waited;
    waited.start();
    while (!QFileInfo(link).isSymLink() && waited.elapsed() < 5000)
        QTest::qWait(10);
    return QFileInfo(link).isSymLink();
}

} // namespace

class TestReplayConsole : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sessionReplaysAgainstASecondConsole();
};

void TestReplayConsole::sessionReplaysAgainstASecondConsole() {
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
    const QString link = home.path() + QStringLiteral("/cnc-console/ports/COM4");
    const QString record = home.filePath(QStringLiteral("traffic.txt"));

    // At the machine: the simulator's model stands in for it.
    QStringList recorded;
    {
        QProcess machine;
        machine.start(QStringLiteral(CNC_SIM), {QStringLiteral("--name"), QStringLiteral("COM4")});
        QVERIFY(machine.waitForStarted(5000));
        QVERIFY(linked(link));
        TForm1 window;
        TForm1Probe form(window);
        std::string error;
        auto capture = serial::Capture::open(record.toStdString(), error);
        QVERIFY2(capture, error.c_str());
        window.setCapture(std::move(capture));
        window.show();
        form.ComboBox1->setCurrentText(QStringLiteral("COM4"));
        QTest::mouseClick(form.SpeedButton1, Qt::LeftButton);
        QVERIFY(form.SpeedButton1->isChecked());
        drive(form);
        // x has come to rest at its set position.
        QTRY_VERIFY_WITH_TIMEOUT(!form.control<QLineEdit>("Edit56")->text().isEmpty() &&
                                     form.control<QLineEdit>("Edit7")->text() ==
                                         form.control<QLineEdit>("Edit56")->text(),
                                 5000);
        QTest::qWait(300);
        form.SpeedButton1->click(); // closed: the record holds the whole session
        recorded = readouts(form);
        window.setCapture(nullptr); // its writer joined, every line in the file
        machine.terminate();
        QVERIFY(machine.waitForFinished(5000));
    }
    QFile file(record);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    QCOMPARE(text.count(" > g10;0;0\n"), 3);
    QCOMPARE(text.count(" > T150;0\n"), 1);

    // At the desk: the record instead of the machine, the same presses.
    QProcess replay;
    replay.start(QStringLiteral(CNC_SIM),
                 {QStringLiteral("--name"), QStringLiteral("COM4"), QStringLiteral("--replay"),
                  record, QStringLiteral("--replay-strict")});
    QVERIFY(replay.waitForStarted(5000));
    QVERIFY(linked(link));
    TForm1 window;
    TForm1Probe form(window);
    window.show();
    form.ComboBox1->setCurrentText(QStringLiteral("COM4"));
    QTest::mouseClick(form.SpeedButton1, Qt::LeftButton);
    QVERIFY(form.SpeedButton1->isChecked());
    drive(form);
    QTRY_COMPARE_WITH_TIMEOUT(readouts(form), recorded, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(replay.state(), QProcess::NotRunning, 10000);
    const QByteArray said = replay.readAllStandardOutput();
    QVERIFY2(said.contains("cnc-sim: replay done: 4 of 4 sent lines matched\n"), said.constData());
    QCOMPARE(replay.exitCode(), 0);
    QCOMPARE(readouts(form), recorded);
}

QTEST_MAIN(TestReplayConsole)
#include "test_replay_console.moc"
