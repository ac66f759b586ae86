// The record of the traffic through the window, over a pseudo-terminal whose
// controller side the test holds: the lines the operator sends and the
// reports the controller sends back land in the file as they pass, and a
// record that fails is a red line in the receive view; a path the record may
// not use ends the start with its reason.
#include "app/Palette.h"
#include "app/TForm1.h"
#include "protocol/Cp1251.h"
#include "serial/Capture.h"
#include "serial/PortStatus.h"
#include "tests/support/ConsoleFixture.h"
#include "widgets/LogView.h"
#include "widgets/Widgets.h"

#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <unistd.h>

namespace {
const QString kPortName = QStringLiteral("COM9");

QList<QByteArray> records(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> lines = file.readAll().split('\n');
    lines.removeAll(QByteArray());
    return lines;
}
} // namespace

class TestCaptureConsole : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void linesBothWaysInTheFile();
    void failureIsARedLine();
    void linesRightBeforeTheCloseReachEverySink();
    void refusedPathEndsTheStart();

private:
    void start(std::unique_ptr<serial::Capture> capture);

    ConsoleFixture m_console;
    QTemporaryDir m_files;
};

void TestCaptureConsole::initTestCase() {
    QVERIFY(m_files.isValid());
    m_console.useHome();
}

void TestCaptureConsole::cleanup() {
    m_console.stop();
}

// The record is handed to the window before it is shown, as start-up does.
void TestCaptureConsole::start(std::unique_ptr<serial::Capture> capture) {
    ConsoleFixture::Start how;
    how.open = true;
    how.beforeShow = [this, &capture](TForm1Probe&) {
        if (capture)
            m_console.form->setCapture(std::move(capture));
    };
    m_console.start(kPortName, how);
}

void TestCaptureConsole::linesBothWaysInTheFile() {
    const QString path = m_files.filePath(QStringLiteral("both-ways.txt"));
    std::string error;
    start(serial::Capture::open(path.toStdString(), error));
    QVERIFY(!QTest::currentTestFailed());

    auto* line = m_console.ui->control<QLineEdit>("Edit10");
    line->setFocus();
    QTest::keyClicks(line, QStringLiteral("G100;50;0;0;0"));
    QTest::keyClick(line, Qt::Key_Return);
    QCOMPARE(m_console.pty->read(14), QByteArray("G100;50;0;0;0\n"));
    QVERIFY(m_console.pty->write(QByteArray("X_POS=100\r") +
                                 cp1251::encode(QStringLiteral("Тест")) + "\r"));
    // In the file while the console runs.
    QTRY_COMPARE_WITH_TIMEOUT(records(path).size(), 3, 15000);
    const QList<QByteArray> got = records(path);
    QVERIFY2(got.at(0).endsWith(" > G100;50;0;0;0"), got.at(0));
    QVERIFY2(got.at(1).endsWith(" < X_POS=100"), got.at(1));
    QVERIFY2(got.at(2).endsWith(" < " + QStringLiteral("Тест").toUtf8()), got.at(2));
}

void TestCaptureConsole::failureIsARedLine() {
    std::string error;
    start(serial::Capture::open("/dev/full", error)); // opens, and refuses every write
    QVERIFY(!QTest::currentTestFailed());
    m_console.ui->SendCmd0(QStringLiteral("G2;0;0;0;0"));
    QCOMPARE(m_console.pty->read(11), QByteArray("G2;0;0;0;0\n"));
    QTRY_VERIFY_WITH_TIMEOUT(
        m_console.ui->RichEdit1->lastLine().contains(QStringLiteral("/dev/full")), 15000);
    const int last = m_console.ui->RichEdit1->lineCount() - 1;
    QCOMPARE(m_console.ui->RichEdit1->lineColor(last), QColor(palette::kCaptureFailed));
    QVERIFY(m_console.ui->link().isOpen()); // the port goes on as before
}

// The controller sends a stretch of numbered lines while the window is busy,
// then the operator closes the port: every line reaches the receive view and
// the record, in order, and the close has nothing to say.
void TestCaptureConsole::linesRightBeforeTheCloseReachEverySink() {
    const QString path = m_files.filePath(QStringLiteral("before-close.txt"));
    std::string error;
    start(serial::Capture::open(path.toStdString(), error));
    QVERIFY(!QTest::currentTestFailed());
    QTest::qWait(100);
    constexpr int kLines = 300;
    QByteArray stretch;
    for (int i = 0; i < kLines; ++i)
        stretch += "N=" + QByteArray::number(i) + '\r';
    // Straight to the controller's end, with no turn of the event loop.
    QCOMPARE(::write(m_console.pty->master(), stretch.constData(), size_t(stretch.size())),
             ssize_t(stretch.size()));
    const qint64 before = m_console.ui->RichEdit1->totalAdded();
    m_console.ui->SpeedButton1->click(); // close
    QVERIFY(!m_console.ui->SpeedButton1->isChecked());
    const LogView& view = *m_console.ui->RichEdit1;
    QTRY_VERIFY_WITH_TIMEOUT(view.totalAdded() - before >= kLines, 5000);
    const qint64 first = view.totalAdded() - view.lineCount();
    for (int i = 0; i < kLines; ++i)
        QCOMPARE(view.lineText(int(before + i - first)), QStringLiteral("N=%1").arg(i));
    QTRY_COMPARE_WITH_TIMEOUT(records(path).size(), kLines, 15000);
    const QList<QByteArray> got = records(path);
    for (int i = 0; i < kLines; ++i)
        QVERIFY2(got.at(i).endsWith(" < N=" + QByteArray::number(i)), got.at(i));
    QTest::qWait(300);
    QVERIFY(
        !view.lastLine().contains(serial::status::notTakenIn(0).section(QLatin1Char(':'), 0, 0)));
}

void TestCaptureConsole::refusedPathEndsTheStart() {
    // A link placed where the record goes: the program says why and ends
    // before any window, and the file it points at stays as it was.
    const QString target = m_files.filePath(QStringLiteral("someone-elses.txt"));
    const QString link = m_files.filePath(QStringLiteral("planted.txt"));
    {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("kept\n");
    }
    QVERIFY(QFile::link(target, link));
    QProcess console;
    console.start(QStringLiteral(CNC_CONSOLE),
                  {QStringLiteral("--language"), QStringLiteral("en"), QStringLiteral("--capture"),
                   link, QStringLiteral("-platform"), QStringLiteral("offscreen")});
    QVERIFY(console.waitForFinished(30000));
    QCOMPARE(console.exitStatus(), QProcess::NormalExit);
    QCOMPARE(console.exitCode(), 2);
    const QString said = QString::fromLocal8Bit(console.readAllStandardError());
    QVERIFY2(said.contains(link) && said.contains(QStringLiteral("symbolic link")),
             qPrintable(said));
    QCOMPARE(records(target), QList<QByteArray>{"kept"});
}

QTEST_MAIN(TestCaptureConsole)
#include "test_capture_console.moc"
