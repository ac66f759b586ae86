// Fan-out under load: fifty watchers on 127.0.0.1 each receive every one of
// 10,000 report lines, in order, while the controller floods the serial side;
// a watcher that never reads holds up neither the console nor the others, and
// once it is far enough behind it is cut off and logged.
#include "app/TForm1.h"
#include "protocol/Cp1251.h"
#include "serial/PortStatus.h"
#include "tests/support/ConsoleFixture.h"
#include "tests/support/FakeDialogs.h"
#include "tests/support/PtyController.h"
#include "tests/support/RelayTestSupport.h"
#include "tests/support/TForm1Probe.h"
#include "widgets/LogView.h"
#include "widgets/Widgets.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QtTest>
#include <atomic>
#include <thread>

using Panel = StatusBar::Panel;

namespace {

constexpr quint16 kPort = 1002;
constexpr int kWatchers = 50;
constexpr int kLines = 10000;

// Report lines long enough that the flood is a real load (the line buffer
// holds 100 bytes), each one different so that order is checked too.
QByteArray reportLine(int i) {
    return "X_POS=" + QByteArray::number(i).rightJustified(8, '0') + QByteArray(80, '.');
}

// Writes the lines to the controller's side from a thread of its own, as a
// controller would, while the UI thread serves the console and the watchers.
class Flood {
public:
    Flood(PtyController& pty, int first, int count)
        : m_thread([this, &pty, first, count] {
              for (int i = first; i < first + count && !m_stop; ++i) {
                  const QByteArray bytes = reportLine(i) + '\r';
                  qsizetype done = 0;
                  while (done < bytes.size() && !m_stop) {
                      const ssize_t n = ::write(pty.master(), bytes.constData() + done,
                                                size_t(bytes.size() - done));
                      if (n > 0) {
                          done += n;
                      } else {
                          pollfd p{pty.master(), POLLOUT, 0};
                          ::poll(&p, 1, 10);
                      }
                  }
              }
          }) {}
    ~Flood() {
        m_stop = true;
        m_thread.join();
    }
    Flood(const Flood&) = delete;
    Flood& operator=(const Flood&) = delete;

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// What a watcher receives: every line ended by CR LF.
QByteArray expectedStream(int first, int count) {
    QByteArray out;
    for (int i = first; i < first + count; ++i)
        out += reportLine(i) + "\r\n";
    return out;
}

} // namespace

class TestFanOut : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everyWatcherGetsEveryLineWhileSerialFloods();
};

void TestFanOut::everyWatcherGetsEveryLineWhileSerialFloods() {
    SKIP_WITHOUT_PORT(kPort);
    WorkDir dir;
    FakeDialogs dialogs;
    ConsoleFixture console;
    console.useHome();
    console.start(QStringLiteral("COM4"),
                  {false, {}, false, [&](TForm1Probe& ui) { ui.form().setDialogs(&dialogs); }});
    if (QTest::currentTestFailed())
        return;
    TForm1Probe& form = *console.ui;
    PtyController& pty = *console.pty;
    form.UpDown2->setPosition(kPort);
    form.CheckBox6->setChecked(true);
    QVERIFY(form.serverSocket().isListening());

    std::vector<std::unique_ptr<Watcher>> watchers;
    for (int i = 0; i < kWatchers; ++i)
        watchers.push_back(std::make_unique<Watcher>(kPort));
    StalledWatcher stalled(kPort);
    QVERIFY(stalled.connected());
    QTRY_COMPARE_WITH_TIMEOUT(form.serverSocket().activeConnections(), kWatchers + 1, 10000);

    QTest::mouseClick(form.SpeedButton1, Qt::LeftButton);
    QCOMPARE(form.StatusBar1->panelText(Panel::Port), serial::status::opened());

    const QByteArray expected = expectedStream(0, kLines);
    {
        Flood flood(pty, 0, kLines);
        QTRY_VERIFY_WITH_TIMEOUT(
            std::all_of(watchers.begin(), watchers.end(),
                        [&](const auto& w) { return w->received.size() >= expected.size(); }),
            60000); // QTRY retries a failed wait twice as long: all within the test's 240 s
    }
    for (int i = 0; i < kWatchers; ++i)
        QVERIFY2(watchers[size_t(i)]->received == expected, qPrintable(QString::number(i)));
    QCOMPARE(form.reportLines(), qint64(kLines));
    // The read-outs follow the display: the last line shows once its frame is drawn.
    form.drawFrame();
    QCOMPARE(form.control<QLineEdit>("Edit7")->text(),
             QString::fromLatin1(reportLine(kLines - 1).mid(6)));

    // One reader stays; the one that never reads falls behind until it is cut off.
    watchers.resize(1);
    QByteArray stream = watchers.front()->received;
    int next = kLines;
    constexpr int kBatch = 20000;
    constexpr int kBound = 400000; // some 36 MB: far beyond the socket buffers
    while (form.serverSocket().activeConnections() > 1 && next < kLines + kBound) {
        Flood flood(pty, next, kBatch);
        const qint64 want = form.reportLines() + kBatch;
        QTRY_VERIFY_WITH_TIMEOUT(form.reportLines() >= want, 60000);
        stream += expectedStream(next, kBatch);
        next += kBatch;
    }
    QCOMPARE(form.serverSocket().activeConnections(), 1);
    const QByteArray cutOff =
        cp1251::encode(QString::fromUtf8("Не принимает данные, отключен: 127.0.0.1"));
    QVERIFY(dir.log().contains(cutOff));
    QTRY_VERIFY_WITH_TIMEOUT(watchers.front()->received.size() >= stream.size(), 60000);
    QVERIFY(watchers.front()->received == stream);
    QVERIFY(form.ServerRelayOn());
}

QTEST_MAIN(TestFanOut)
#include "test_fanout.moc"
