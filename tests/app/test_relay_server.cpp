// The relay server against watchers on 127.0.0.1: activation, every report
// line to every watcher ended by CR LF, a chunk's lines in one write, a
// watcher leaving, text from a watcher and its budget, a port that is taken, a
// watcher that stops reading, the watcher limit, the watchers' host names and
// listening on one address.
#include "app/TForm1.h"
#include "protocol/Cp1251.h"
#include "relay/RelayStatus.h"
#include "tests/support/FakeDialogs.h"
#include "tests/support/PtyController.h"
#include "tests/support/RelayTestSupport.h"
#include "tests/support/Skips.h"
#include "tests/support/TForm1Probe.h"
#include "widgets/LogView.h"
#include "widgets/Widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <optional>
#include <poll.h>
#include <thread>
#include <unistd.h>

using Panel = StatusBar::Panel;

namespace {

// The expected deactivation entry in deactivationClosesWatchers spells this number out as 1001, so
// the two have to change together.
constexpr quint16 kPort = 1001;
constexpr quint16 kLinkPort = 1003; // another console's relay, for the client link

// Numbered report lines, so that a line lost, doubled or out of order shows.
QList<QByteArray> numberedLines(int count) {
    QList<QByteArray> lines;
    for (int i = 0; i < count; ++i)
        lines << "X_POS=" + QByteArray::number(i);
    return lines;
}

// The controller: writes the lines to its end of the line from a thread of
// its own, `perWrite` at a time, `pause` apart; gives up after 20 s or when
// the object goes.
class PacedController {
public:
    // The thread starts in the initializer list and works on its own copy of the lines, but it
    // uses the caller's descriptor, which therefore has to stay open until the destructor has run.
    // perWrite has to be at least 1, or the loop would not advance.
    PacedController(int master, const QList<QByteArray>& lines, int perWrite,
                    std::chrono::microseconds pause)
        : m_thread([this, master, lines, perWrite, pause] {
              QDeadlineTimer deadline(20000);
              for (qsizetype at = 0; at < lines.size() && !m_stop && !deadline.hasExpired();
                   at += perWrite) {
                  // The list's mid() clips at its end, so the last write may be shorter: 600 lines
                  // at 28 a write make 21 full writes and one of 12. join() puts CR between the
                  // lines only, hence the extra one to end the last line.
                  const QByteArray bytes = lines.mid(at, perWrite).join('\r') + '\r';
                  qsizetype done = 0;
                  // One write() may take only part of the bytes, so the loop goes on from `done`
                  // until the whole group is out. Without it a line could reach the reader cut
                  // short.
                  while (done < bytes.size() && !m_stop && !deadline.hasExpired()) {
                      const ssize_t n =
                          ::write(master, bytes.constData() + done, size_t(bytes.size() - done));
                      if (n > 0) {
                          done += n;
                      } else {
                          // When nothing was taken, wait up to 10 ms for room and try again. The
                          // short wait lets the loop look at m_stop and the deadline regularly; a
                          // lasting error is retried in the same way until one of them ends it.
                          pollfd p{master, POLLOUT, 0};
                          ::poll(&p, 1, 10);
                      }
                  }
                  std::this_thread::sleep_for(pause);
              }
          }) {}
    PacedController(const PacedController&) = delete;
    PacedController& operator=(const PacedController&) = delete;
    // The flag has to be set before the join, otherwise the join would wait for all remaining
    // lines. The join itself is required, because destroying a std::thread that is still joinable
    // ends the program.
    ~PacedController() {
        m_stop = true;
        m_thread.join();
    }

private:
    // Declared before m_thread on purpose: members are initialised in this order, and the thread
    // reads the flag as soon as it starts.
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace

// Qt Test runs the private slots as tests, once for each row of the matching _data slot, with
// init() and cleanup() around each run. The tests work the form's own widgets and connect real
// sockets, so most results are awaited with QTRY macros, which keep the event loop running. Checks
// without a wait state that something has happened by the time the previous call returned.
class TestRelayServer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void activation_data();
    void activation();
    void everyLineToEveryWatcher_data();
    void everyLineToEveryWatcher();
    void chunkInOneWrite_data();
    void chunkInOneWrite();
    void pacedLinesReachEveryWatcherWhole_data();
    void pacedLinesReachEveryWatcherWhole();
    void watcherLeavesOthersKeepReceiving();
    void watcherTextOnlyLogged_data();
    void watcherTextOnlyLogged();
    void deactivationClosesWatchers();
    void portInUse();
    void stalledWatcherCutOff_data();
    void stalledWatcherCutOff();
    void linesLeaveWithoutDelay();
    void watcherLimit();
    void watcherTextWithinBudget_data();
    void watcherTextWithinBudget();
    void watcherNames_data();
    void watcherNames();
    void nameThatNeverComes();
    void listenAddress_data();
    void listenAddress();

private:
    void activate(quint16 port);
    std::unique_ptr<Watcher> connectWatcher(const QHostAddress& from = QHostAddress());

    // The log entries the form writes are read back through this object, so it is created before
    // the form and released after it.
    std::unique_ptr<WorkDir> m_dir;
    // The form holds a pointer to this member. It is declared before m_form, so it also outlives
    // the form if the test object is destroyed without cleanup().
    FakeDialogs m_dialogs;
    std::unique_ptr<TForm1> m_form;
    // Refers to *m_form, so it has to go before the form does.
    std::unique_ptr<TForm1Probe> m_ui;
};

void TestRelayServer::init() {
    // Checked before anything is built, since nearly every test listens on this port.
    SKIP_WITHOUT_PORT(kPort);
    m_dir = std::make_unique<WorkDir>();
    // Drops the dialogs recorded by the previous test; portInUse counts the errors exactly and
    // would otherwise see old ones.
    m_dialogs = FakeDialogs();
    m_form = std::make_unique<TForm1>();
    m_ui = std::make_unique<TForm1Probe>(*m_form);
    m_form->setDialogs(&m_dialogs);
}

void TestRelayServer::cleanup() {
    m_ui.reset();
    m_form.reset();
    m_dir.reset();
}

// Works the way a user would: the port is set first, because a change of the up-down while
// listening has no effect until the next activation. A failed QVERIFY here leaves only this
// helper; the calling test is marked as failed but runs on.
void TestRelayServer::activate(quint16 port) {
    m_ui->UpDown2->setPosition(port);
    m_ui->CheckBox6->setChecked(true);
    QVERIFY(m_ui->serverSocket().isListening());
}

// A watcher whose connection is counted and logged.
std::unique_ptr<Watcher> TestRelayServer::connectWatcher(const QHostAddress& from) {
    const int before = m_ui->serverSocket().activeConnections();
    const qsizetype logged = m_dir->entries().size();
    auto watcher = std::make_unique<Watcher>(kPort, QHostAddress(QHostAddress::LocalHost), from);
    if (!QTest::qWaitFor(
            [&] {
                return m_ui->serverSocket().activeConnections() == before + 1 &&
                       m_dir->entries().size() == logged + 1;
            },
            5000))
        return nullptr;
    return watcher;
}

void TestRelayServer::activation_data() {
    QTest::addColumn<int>("port");
    QTest::newRow("lowest") << 1000;
    QTest::newRow("middle") << 1005;
    QTest::newRow("highest") << 1010;
}

void TestRelayServer::activation() {
    QFETCH(int, port);
    // init() has only asked about kPort; this row may need a different port.
    SKIP_WITHOUT_PORT(quint16(port));
    TForm1Probe f(*m_form);
    activate(quint16(port));
    QCOMPARE(int(f.serverSocket().serverPort()), port);
    QVERIFY(!f.ServerRelayOn()); // nobody watches yet

    // Moving the up-down while listening changes nothing until re-activation.
    f.UpDown2->setPosition(port == 1010 ? 1009 : port + 1);
    // The move goes down to 1009 for the top row, because 1010 is the highest position used here
    // and a step up would leave the range. The socket has to keep the port it was opened on.
    QCOMPARE(int(f.serverSocket().serverPort()), port);
    // Put back before deactivation, so that the expected log entry names the same port whether the
    // number comes from the up-down or from the socket.
    f.UpDown2->setPosition(port);

    // No watcher has connected, so the panel is filled by hand; only then does the empty text
    // below prove that deactivation cleared it.
    f.StatusBar1->setPanelText(Panel::Relay, relay::status::watcherConnected());
    f.CheckBox6->setChecked(false);
    QVERIFY(!f.serverSocket().isListening());
    QCOMPARE(f.StatusBar1->panelText(Panel::Relay), QString());
    QVERIFY(!f.ServerRelayOn());
    const QByteArray number = QByteArray::number(port);
    // Compares the whole log, so this also shows that moving the up-down wrote nothing.
    QCOMPARE(m_dir->entries(),
             (QList<QByteArray>{entry("Активирован сервер с портом ") + number,
                                entry("Деактивирован сервер с портом ") + number}));
}

void TestRelayServer::everyLineToEveryWatcher_data() {
    QTest::addColumn<QList<QByteArray>>("lines");
    QTest::newRow("positions") << QList<QByteArray>{"X_POS=100", "Y_POS=-20", "pos_set[Z]=7"};
    // X_MIN comes twice with different values: both reports have to arrive, the later one must not
    // replace the earlier.
    QTest::newRow("end stops and heaters") << QList<QByteArray>{"X_MIN=1", "T[0]=215", "X_MIN=0"};
    QTest::newRow("bytes 128-255 as they are")
        << QList<QByteArray>{"\xcf\xf0\xe8\xe2\xe5\xf2", QByteArray(100, '\xff')};
}

void TestRelayServer::everyLineToEveryWatcher() {
    QFETCH(QList<QByteArray>, lines);
    TForm1Probe f(*m_form);
    activate(kPort);
    auto first = connectWatcher();
    QVERIFY(first);
    auto second = connectWatcher();
    QVERIFY(second);
    QVERIFY(f.ServerRelayOn());
    QCOMPARE(f.StatusBar1->panelText(Panel::Relay),
             relay::status::watcherAccepted({QStringLiteral("127.0.0.1"), {}}));
    // mid(1) leaves out the activation entry, which is first in the log.
    QCOMPARE(m_dir->entries().mid(1),
             (QList<QByteArray>{watcherEntry("Подключился: "), watcherEntry("Подключился: ")}));

    for (const QByteArray& line : lines)
        f.feedReport(line);
    // The whole stream is compared, so a lost, doubled or reordered line fails as well as a wrong
    // line end. For the first row it is X_POS=100, Y_POS=-20 and pos_set[Z]=7, each followed by CR
    // LF.
    const QByteArray all = relayed(lines);
    QTRY_COMPARE_WITH_TIMEOUT(first->received, all, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(second->received, all, 5000);
}

void TestRelayServer::chunkInOneWrite_data() {
    QTest::addColumn<bool>("overLink"); // else from the serial port
    QTest::newRow("a chunk read from the port") << false;
    QTest::newRow("a read of the client link") << true;
}

// However many lines one chunk holds, each watcher gets them in one write,
// in order, at once; the next chunk is the next write.
void TestRelayServer::chunkInOneWrite() {
    QFETCH(bool, overLink);
    SKIP_WITHOUT_PORT(kLinkPort);
    TForm1Probe f(*m_form);
    QTemporaryDir config;
    // The variable has to point at the temporary directory before the port is opened, since the
    // name COM4 is tied to the pseudo-terminal under that directory and not in the user's own
    // settings.
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    PtyController pty(config.path() + QStringLiteral("/cnc-console/ports"), QStringLiteral("COM4"));
    QVERIFY(pty.ok());
    // Plays the other console's relay for the link row. The accepted socket belongs to this
    // server, so `link` is valid only as long as `other` lives.
    QTcpServer other;
    QTcpSocket* link = nullptr;
    if (overLink) {
        QVERIFY(other.listen(QHostAddress::LocalHost, kLinkPort));
        f.UpDown1->setPosition(kLinkPort);
        f.CheckBox5->setChecked(true);
        QVERIFY(other.waitForNewConnection(5000));
        link = other.nextPendingConnection();
        // The listening side may have accepted before the form knows that its link is up, so wait
        // for the form's view before sending reports.
        QTRY_VERIFY_WITH_TIMEOUT(f.UplinkUp(), 5000);
    } else {
        f.ComboBox1->setCurrentText(QStringLiteral("COM4"));
        f.SpeedButton1->click();
        QVERIFY(f.link().isOpen());
    }
    activate(kPort);
    std::vector<std::unique_ptr<Watcher>> watchers;
    for (int i = 0; i < 3; ++i) {
        watchers.push_back(connectWatcher());
        QVERIFY(watchers.back());
    }
    // Each write the server side makes, per watcher, in bytes.
    // The watchers' sockets are the server's children.
    const auto sockets = f.serverSocket().findChildren<QTcpSocket*>();
    // Makes sure only the watchers' connections were found. Which socket belongs to which watcher
    // does not matter, as the same writes are expected on all of them.
    QCOMPARE(sockets.size(), qsizetype(watchers.size()));
    std::vector<std::vector<qint64>> writes(watchers.size());
    for (qsizetype i = 0; i < sockets.size(); ++i)
        connect(sockets[i], &QTcpSocket::bytesWritten, this,
                [&writes, i](qint64 bytes) { writes[size_t(i)].push_back(bytes); });

    QList<QByteArray> lines;
    for (int i = 0; i < 20; ++i)
        lines << "X_POS=" + QByteArray::number(i);
    const QList<QList<QByteArray>> chunks{lines.mid(0, 10), lines.mid(10)};
    for (const QList<QByteArray>& chunk : chunks) {
        // The controller ends its lines with CR alone; the relay sends them on with CR LF, so the
        // sizes below are not those of these bytes.
        const QByteArray bytes = chunk.join('\r') + '\r';
        const qint64 before = f.reportLines();
        if (overLink)
            QVERIFY(link->write(bytes) == bytes.size() && link->flush());
        else
            QVERIFY(pty.write(bytes));
        // The next chunk may go out only when all ten lines of this one have been counted. Sent
        // back to back, both could be picked up in a single read and would then rightly make one
        // write.
        QTRY_COMPARE_WITH_TIMEOUT(f.reportLines(), before + chunk.size(), 5000);
    }
    for (const auto& watcher : watchers)
        QTRY_COMPARE_WITH_TIMEOUT(watcher->received, relayed(lines), 5000);
    // The first chunk has ten lines of 7 bytes plus CR LF, 90 bytes; the second has ten of 8 plus
    // CR LF, 100 bytes. The expected list is therefore 90, 100: one merged write would give 190,
    // and a write per line twenty small numbers.
    const std::vector<qint64> oneWriteEach{relayed(chunks[0]).size(), relayed(chunks[1]).size()};
    for (const std::vector<qint64>& bytes : writes)
        QCOMPARE(bytes, oneWriteEach);
}

void TestRelayServer::pacedLinesReachEveryWatcherWhole_data() {
    QTest::addColumn<int>("perWrite"); // lines the controller writes at once
    QTest::addColumn<int>("pauseMs");  // between its writes
    QTest::addColumn<int>("busyMs");   // the UI thread busy this long every 7 ms
    QTest::newRow("a line a millisecond") << 1 << 1 << 0;
    // 600 lines at 28 a write take 22 writes, so this row feeds for a little under half a second.
    QTest::newRow("a report set at once every 20 ms") << 28 << 20 << 0;
    QTest::newRow("a line a millisecond while the UI thread is busy now and then") << 1 << 1 << 3;
}

// From a real line to watchers on 127.0.0.1 at the controller's pace: every
// watcher gets every line once, in order, each ended by CR LF; the reader
// gathers several lines a hand-over (fewer writes than lines), and no write
// to a watcher ends inside a line. How soon is the benchmarks' to measure.
void TestRelayServer::pacedLinesReachEveryWatcherWhole() {
    QFETCH(int, perWrite);
    QFETCH(int, pauseMs);
    QFETCH(int, busyMs);
    TForm1Probe f(*m_form);
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    PtyController pty(config.path() + QStringLiteral("/cnc-console/ports"), QStringLiteral("COM4"));
    QVERIFY(pty.ok());
    f.ComboBox1->setCurrentText(QStringLiteral("COM4"));
    f.SpeedButton1->click();
    QVERIFY(f.link().isOpen());
    activate(kPort);
    std::vector<std::unique_ptr<Watcher>> watchers;
    for (int i = 0; i < 2; ++i) {
        watchers.push_back(connectWatcher());
        QVERIFY(watchers.back());
    }
    // Wait until the reader has switched to quick hand-over, which follows from watchers being
    // there, so that the whole run is made in that mode.
    QTRY_VERIFY_WITH_TIMEOUT(f.link().prompt(), 5000);
    const auto sockets = f.serverSocket().findChildren<QTcpSocket*>();
    QCOMPARE(sockets.size(), qsizetype(watchers.size()));
    std::vector<std::vector<qint64>> writes(watchers.size());
    for (qsizetype i = 0; i < sockets.size(); ++i)
        connect(sockets[i], &QTcpSocket::bytesWritten, this,
                [&writes, i](qint64 bytes) { writes[size_t(i)].push_back(bytes); });
    // The timer runs on the test's thread, which is also the UI thread, so sleeping in its handler
    // holds up everything the form does. It is started only for rows with a busy time.
    QTimer busy; // a paint, a dialog's layout: the UI thread away for a while
    busy.setInterval(7);
    connect(&busy, &QTimer::timeout, this,
            [busyMs] { std::this_thread::sleep_for(std::chrono::milliseconds(busyMs)); });
    if (busyMs > 0)
        busy.start();

    // With CR LF these come to 6490 bytes: 10 lines of 9, 90 of 10 and 500 of 11.
    const QList<QByteArray> lines = numberedLines(600);
    const QByteArray all = relayed(lines);
    {
        // The block ends the controller before the pseudo-terminal goes, also when a check inside
        // it fails and returns early. The 30 s wait is longer than the 20 s after which the
        // controller gives up.
        PacedController controller(pty.master(), lines, perWrite,
                                   std::chrono::milliseconds(pauseMs));
        // Only the sizes are polled, which is cheap; the content is compared once afterwards.
        for (const auto& watcher : watchers)
            QTRY_COMPARE_WITH_TIMEOUT(watcher->received.size(), all.size(), 30000);
    }
    busy.stop();
    for (size_t i = 0; i < watchers.size(); ++i) {
        QCOMPARE(watchers[i]->received, all);
        qint64 at = 0;
        for (const qint64 bytes : writes[i]) {
            at += bytes;
            QVERIFY2(all.mid(at - 2, 2) == "\r\n", "a write ended inside a line");
        }
        QCOMPARE(at, all.size());
        // Fewer than 300 writes for 600 lines, so on average more than two lines went out
        // together.
        QVERIFY2(
            writes[i].size() < size_t(lines.size()) / 2,
            qPrintable(
                QStringLiteral("%1 writes for %2 lines").arg(writes[i].size()).arg(lines.size())));
    }
}

// The reader hands reports over within 10 ms while a watcher is there, and
// gathers a frame's worth once the last has gone.
void TestRelayServer::watcherLeavesOthersKeepReceiving() {
    TForm1Probe f(*m_form);
    activate(kPort);
    // Listening alone is not enough for quick hand-over; it takes a watcher.
    QVERIFY(!f.link().prompt());
    auto leaving = connectWatcher();
    QVERIFY(leaving);
    QTRY_VERIFY_WITH_TIMEOUT(f.link().prompt(), 5000);
    auto staying = connectWatcher();
    QVERIFY(staying);
    f.feedReport("X_POS=1");
    QTRY_COMPARE_WITH_TIMEOUT(staying->received, QByteArray("X_POS=1\r\n"), 5000);

    leaving->socket.disconnectFromHost();
    QTRY_COMPARE_WITH_TIMEOUT(f.serverSocket().activeConnections(), 1, 5000);
    // The panel and the log are read without a further wait: both have to be up to date once the
    // count has dropped. The panel tells of the last event, even though another watcher is still
    // connected.
    QCOMPARE(f.StatusBar1->panelText(Panel::Relay), relay::status::disconnected());
    QCOMPARE(m_dir->entries().last(), watcherEntry("Отсоеденился: "));
    QVERIFY(f.ServerRelayOn());
    QVERIFY(f.link().prompt());

    f.feedReport("X_POS=2");
    QTRY_COMPARE_WITH_TIMEOUT(staying->received, QByteArray("X_POS=1\r\nX_POS=2\r\n"), 5000);

    staying->socket.disconnectFromHost();
    QTRY_COMPARE_WITH_TIMEOUT(f.serverSocket().activeConnections(), 0, 5000);
    QVERIFY(!f.ServerRelayOn());
    QTRY_VERIFY_WITH_TIMEOUT(!f.link().prompt(), 5000);
}

void TestRelayServer::watcherTextOnlyLogged_data() {
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArray>("logged"); // the log's bytes after the time prefix
    // The sent LF is logged as CR LF and the entry then gets its own line end, hence two; text
    // without LF, as in the last row, gets only one.
    QTest::newRow("command line with its line feed")
        << QByteArray("G1;100;0;0;0;0\n") << QByteArray("[127.0.0.1] G1;100;0;0;0;0\r\n\r\n");
    QTest::newRow("cyrillic bytes") << QByteArray("\xcf\xf0\xe8\xe2\xe5\xf2\n")
                                    << QByteArray("[127.0.0.1] \xcf\xf0\xe8\xe2\xe5\xf2\r\n\r\n");
    QTest::newRow("no line feed") << QByteArray("abc") << QByteArray("[127.0.0.1] abc\r\n");
}

void TestRelayServer::watcherTextOnlyLogged() {
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, logged);
    TForm1Probe f(*m_form);
    activate(kPort);
    auto talker = connectWatcher();
    QVERIFY(talker);
    auto listener = connectWatcher();
    QVERIFY(listener);
    // Taken after both connections have been logged, so that what follows this point is the
    // talker's text alone.
    const QByteArray before = m_dir->log();
    const qint64 shown = f.RichEdit1->totalAdded();

    talker->socket.write(sent);
    QTRY_VERIFY_WITH_TIMEOUT(m_dir->log().size() > before.size(), 5000);
    // The time prefix is 11 bytes long. The comparison runs as soon as the log has grown, so the
    // entry has to be written in one piece.
    QCOMPARE(m_dir->log().mid(before.size() + 11), logged);
    QCOMPARE(f.RichEdit1->totalAdded(), shown); // not shown
    QCOMPARE(f.reportLines(), 0);               // not interpreted
    // Something that must not arrive cannot be waited for, so relayed text is given 50 ms to show
    // up before both watchers are checked.
    QTest::qWait(50);
    QVERIFY(listener->received.isEmpty()); // not relayed
    QVERIFY(talker->received.isEmpty());
}

void TestRelayServer::deactivationClosesWatchers() {
    TForm1Probe f(*m_form);
    activate(kPort);
    auto first = connectWatcher();
    QVERIFY(first);
    auto second = connectWatcher();
    QVERIFY(second);
    QVERIFY(f.link().prompt());
    f.CheckBox6->setChecked(false);
    // From here to the log check the event loop does not run, so the watchers have to be gone, the
    // panel cleared and the entries written before unchecking the box returns.
    QCOMPARE(f.serverSocket().activeConnections(), 0);
    QVERIFY(!f.ServerRelayOn());
    QVERIFY(!f.link().prompt());
    QCOMPARE(f.StatusBar1->panelText(Panel::Relay), QString());
    // mid(3) skips the activation and the two connections. The departures have to come before the
    // deactivation entry.
    QCOMPARE(m_dir->entries().mid(3),
             (QList<QByteArray>{watcherEntry("Отсоеденился: "), watcherEntry("Отсоеденился: "),
                                entry("Деактивирован сервер с портом 1001")}));
    // The watchers' own sockets learn of the close only through the event loop, so these checks
    // wait.
    QTRY_COMPARE_WITH_TIMEOUT(first->socket.state(), QAbstractSocket::UnconnectedState, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(second->socket.state(), QAbstractSocket::UnconnectedState, 5000);
}

void TestRelayServer::portInUse() {
    QTcpServer holder;
    // Held on all addresses, as the relay listens by default, so that the relay's attempt is sure
    // to collide.
    QVERIFY(holder.listen(QHostAddress::Any, kPort));
    TForm1Probe f(*m_form);
    f.UpDown2->setPosition(kPort);
    f.CheckBox6->setChecked(true);
    QCOMPARE(m_dialogs.errors.size(), 1);
    QVERIFY(!m_dialogs.errors[0].isEmpty());
    // The box has to uncheck itself on failure; otherwise checking it again below would be no
    // change and would start nothing.
    QVERIFY(!f.CheckBox6->isChecked());
    QVERIFY(!f.serverSocket().isListening());
    QVERIFY(!f.ServerRelayOn());
    QCOMPARE(f.StatusBar1->panelText(Panel::Relay), QString());
    QVERIFY(m_dir->entries().isEmpty()); // no activation was logged

    // Once the port is free, the box works again.
    holder.close();
    f.CheckBox6->setChecked(true);
    QVERIFY(f.serverSocket().isListening());
    // Still the one error from the first attempt: the second raised no new one.
    QCOMPARE(m_dialogs.errors.size(), 1);
}

void TestRelayServer::stalledWatcherCutOff_data() {
    QTest::addColumn<bool>("batched");
    QTest::newRow("lines sent one by one") << false;
    QTest::newRow("lines sent a thousand to a write, as in a chunk") << true;
}

void TestRelayServer::stalledWatcherCutOff() {
    QFETCH(bool, batched);
    TForm1Probe f(*m_form);
    f.CheckBox3->setChecked(false); // nothing to see: keep the feed quick
    activate(kPort);
    auto healthy = connectWatcher();
    QVERIFY(healthy);
    StalledWatcher stalled(kPort);
    QVERIFY(stalled.connected());
    QTRY_COMPARE_WITH_TIMEOUT(f.serverSocket().activeConnections(), 2, 5000);

    const QByteArray line = "X_POS=" + QByteArray(94, '7');
    // 100 bytes of text and two for the line end, 102 in all, so a round of a thousand lines adds
    // 102000 bytes to `fed`.
    const qint64 sent = line.size() + 2;             // CR LF
    // 256 MiB, about 2630 rounds. It only ends the loop if the server never drops the stalled
    // watcher; the count check after the loop then fails.
    constexpr qint64 kFeedBound = qint64(256) << 20; // far beyond any socket buffers
    qint64 fed = 0;
    while (f.serverSocket().activeConnections() == 2 && fed < kFeedBound) {
        std::optional<relay::ServerSocket::Batch> batch;
        if (batched)
            batch.emplace(f.serverSocket());
        for (int i = 0; i < 1000; ++i)
            f.feedReport(line);
        // Ends the batch before the event loop runs, so that the thousand lines are on their way
        // when the healthy watcher gets its turn. Does nothing in the row without a batch.
        batch.reset();
        fed += 1000 * sent;
        QTest::qWait(1); // the healthy watcher reads meanwhile
    }
    QCOMPARE(f.serverSocket().activeConnections(), 1);
    const QList<QByteArray> entries = m_dir->entries();
    // The cut-off leaves two entries: one with the reason and, after it as the last, the usual one
    // for a watcher that has left.
    QVERIFY(entries.contains(watcherEntry("Не принимает данные, отключен: ")));
    QCOMPARE(entries.last(), watcherEntry("Отсоеденился: "));
    QVERIFY(f.ServerRelayOn());

    // The healthy watcher got everything, and gets what follows.
    f.feedReport("Y_POS=1");
    // Seven characters of Y_POS=1 and CR LF.
    fed += 9;
    QTRY_COMPARE_WITH_TIMEOUT(healthy->received.size(), fed, 20000);
    // With this much data only the total and the tail are compared; the tail shows that the new
    // line follows directly on a whole one.
    QVERIFY(healthy->received.endsWith(line + "\r\nY_POS=1\r\n"));
}

void TestRelayServer::linesLeaveWithoutDelay() {
    activate(kPort);
    auto watcher = connectWatcher();
    QVERIFY(watcher);
    // No Nagle: a line is not held back waiting for the previous one's ACK.
    // The server keeps its connections as its children.
    const auto connections = m_ui->serverSocket().findChildren<QTcpSocket*>();
    QCOMPARE(connections.size(), 1);
    QCOMPARE(connections.front()->socketOption(QAbstractSocket::LowDelayOption), QVariant(1));
}

void TestRelayServer::watcherLimit() {
    TForm1Probe f(*m_form);
    activate(kPort);
    constexpr int kMax = relay::ServerSocket::kMaxWatchers;
    std::vector<std::unique_ptr<Watcher>> watchers;
    for (int i = 0; i < kMax; ++i)
        watchers.push_back(std::make_unique<Watcher>(kPort));
    // These watchers are connected all at once and not through connectWatcher, so wait until every
    // place is taken; before that an extra one would still be let in.
    QTRY_COMPARE_WITH_TIMEOUT(f.serverSocket().activeConnections(), kMax, 10000);

    // Every one more is accepted and closed at once.
    constexpr int kRefused = 100;
    std::vector<std::unique_ptr<Watcher>> refused;
    for (int i = 0; i < kRefused; ++i)
        refused.push_back(std::make_unique<Watcher>(kPort));
    QTRY_VERIFY_WITH_TIMEOUT(std::all_of(refused.begin(), refused.end(),
                                         [](const auto& w) {
                                             return w->socket.state() ==
                                                    QAbstractSocket::UnconnectedState;
                                         }),
                             10000);
    QCOMPARE(f.serverSocket().activeConnections(), kMax);
    // Refusing newcomers must not cost any of the earlier watchers their place.
    for (const auto& w : watchers)
        QCOMPARE(w->socket.state(), QAbstractSocket::ConnectedState);

    // Logged once per burst: the first refusal, then a count once a second.
    const QByteArray first = entry("Отказано в подключении (не более 64 наблюдателей): 127.0.0.1");
    const QByteArray more = entry("Отказано в подключении ещё: ");
    // Adds up the refusals told in the log: the first entry stands for one, each later one for the
    // number at its end. One first entry and a single follow-up with 99 give the 100 expected.
    const auto told = [&] {
        qint64 n = 0;
        for (const QByteArray& e : m_dir->entries()) {
            if (e == first)
                ++n;
            else if (e.startsWith(more))
                n += e.mid(more.size()).toLongLong();
        }
        return n;
    };
    QTRY_COMPARE_WITH_TIMEOUT(told(), qint64(kRefused), 5000);
    const QList<QByteArray> entries = m_dir->entries();
    const auto refusalEntries =
        std::count_if(entries.cbegin(), entries.cend(),
                      [&](const QByteArray& e) { return e == first || e.startsWith(more); });
    // The first refusal and at most three counts for a hundred refusals, so a burst cannot fill
    // the log.
    QVERIFY2(refusalEntries <= 4, qPrintable(QString::number(refusalEntries)));

    // A place that comes free is taken again, and the newcomer gets the lines.
    watchers.front()->socket.disconnectFromHost();
    // The place has to be seen as free before the newcomer connects, or it would be refused too.
    QTRY_COMPARE_WITH_TIMEOUT(f.serverSocket().activeConnections(), kMax - 1, 5000);
    Watcher newcomer(kPort);
    QTRY_COMPARE_WITH_TIMEOUT(f.serverSocket().activeConnections(), kMax, 5000);
    f.feedReport("X_POS=64");
    QTRY_COMPARE_WITH_TIMEOUT(newcomer.received, QByteArray("X_POS=64\r\n"), 5000);
    QVERIFY(m_dialogs.messages.empty());
}

void TestRelayServer::watcherTextWithinBudget_data() {
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArray>("logged"); // the first entry's text
    QTest::addColumn<qint64>("dropped");    // told once a second
    const QByteArray longLine = QByteArray(3000, 'a') + '\n';
    // Of 3000 letters 1024 are logged and 1976 are reported as dropped; the line feed is not
    // counted.
    QTest::newRow("a line is logged up to 1 KiB")
        << longLine << "[127.0.0.1] " + QByteArray(1024, 'a') + "\r\n"
        << qint64(3000 - 1024);
    // Twenty lines of 1000 bytes, line feed included, each of one letter from a to t, so logged
    // text can be counted by its letters.
    QByteArray flood;
    for (int i = 0; i < 20; ++i)
        flood += QByteArray(999, char('a' + i)) + '\n';
    // The empty text and the -1 mark the row whose exact split depends on timing; the test then
    // checks bounds instead of values.
    QTest::newRow("a flood is logged up to the budget") << flood << QByteArray() << qint64(-1);
}

void TestRelayServer::watcherTextWithinBudget() {
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, logged);
    QFETCH(qint64, dropped);
    TForm1Probe f(*m_form);
    activate(kPort);
    auto talker = connectWatcher();
    QVERIFY(talker);
    const qsizetype before = m_dir->log().size();
    talker->socket.write(sent);
    const QByteArray note = entry("Не записано в журнал от 127.0.0.1: ");
    // Sums the number that follows the colon in each note, since the dropped bytes may be told in
    // more than one.
    const auto noted = [&] {
        qint64 n = 0;
        for (const QByteArray& e : m_dir->entries()) {
            if (e.startsWith(note))
                n += e.mid(note.size()).split(' ').first().toLongLong();
        }
        return n;
    };
    QTRY_VERIFY_WITH_TIMEOUT(noted() > 0, 5000);
    const QByteArray log = m_dir->log().mid(before);
    if (!logged.isEmpty())
        QCOMPARE(log.mid(11, logged.size()), logged);
    if (dropped >= 0) {
        QCOMPARE(noted(), dropped);
    } else {
        // Whatever was not logged was counted, and at most the budget was logged.
        const auto text =
            std::count_if(log.cbegin(), log.cend(), [](char c) { return c >= 'a' && c <= 't'; });
        QVERIFY2(text <= relay::TextBudget::kBytesPerSecond, qPrintable(QString::number(text)));
        // At most the budget may be logged, so at least the rest has to be noted as dropped. The
        // strict bound below shows that part of the flood did get in.
        QVERIFY(noted() >= sent.size() - relay::TextBudget::kBytesPerSecond);
        QVERIFY(noted() < sent.size());
    }
    QVERIFY(m_dir->entries().last().startsWith(note)); // the note carries no text of the peer
    QCOMPARE(f.reportLines(), 0);
}

void TestRelayServer::watcherNames_data() {
    QTest::addColumn<QString>("address");
    QTest::newRow("the loopback address by its name") << QStringLiteral("127.0.0.1");
    QTest::newRow("an address without a name by the address alone") << QStringLiteral("127.0.0.2");
}

void TestRelayServer::watcherNames() {
    QFETCH(QString, address);
    if (address == QStringLiteral("127.0.0.2") && watcherName(address) != address)
        SKIP_OR_FAIL("this machine has a name for 127.0.0.2");
    TForm1Probe f(*m_form);
    activate(kPort);
    auto watcher = connectWatcher(QHostAddress(address));
    QVERIFY(watcher);
    QCOMPARE(m_dir->entries().last(), watcherEntry("Подключился: ", address));
    QCOMPARE(f.StatusBar1->panelText(Panel::Relay), relay::status::watcherAccepted({address, {}}));
    watcher->socket.disconnectFromHost();
    QTRY_COMPARE_WITH_TIMEOUT(m_dir->entries().last(), watcherEntry("Отсоеденился: ", address),
                              5000);
    // A missing name must not leave an empty pair of brackets behind the address.
    QVERIFY(!m_dir->log().contains("()"));
}

void TestRelayServer::nameThatNeverComes() {
    TForm1Probe f(*m_form);
    // This lookup never calls back, so only the time bound can settle the name. It is set before
    // activation, so the first watcher already meets it.
    f.serverSocket().peerNames().setLookup([](const QString&, QObject*, auto) {});
    activate(kPort);
    QElapsedTimer clock;
    clock.start();
    // Made directly, because connectWatcher would wait for the log entry that is late here. The
    // clock starts first, so the time measured covers the whole wait for the name.
    Watcher watcher(kPort);
    // The watcher counts at once: it gets the lines while its name is sought.
    QTRY_VERIFY_WITH_TIMEOUT(f.ServerRelayOn(), 5000);
    QCOMPARE(f.StatusBar1->panelText(Panel::Relay), relay::status::watcherConnected());
    f.feedReport("X_POS=7");
    QTRY_COMPARE_WITH_TIMEOUT(watcher.received, QByteArray("X_POS=7\r\n"), 5000);
    watcher.socket.write("hello");
    QTest::qWait(100);
    // By now the text has had 100 ms to arrive, yet it must not stand in the log ahead of the
    // entry for its connection.
    QCOMPARE(m_dir->entries().size(), 1); // only the activation so far

    // After the bound the entry is written with the address alone, and the
    // text sent meanwhile follows it.
    QTRY_COMPARE_WITH_TIMEOUT(m_dir->entries().size(), 3, 5000);
    // A tenth is allowed off the bound, as a timer may fire slightly early.
    QVERIFY(clock.elapsed() >= relay::PeerNames::kWait.count() * 9 / 10);
    QCOMPARE(m_dir->entries().mid(1),
             (QList<QByteArray>{entry("Подключился: 127.0.0.1"), "[127.0.0.1] hello"}));
    QCOMPARE(f.StatusBar1->panelText(Panel::Relay),
             relay::status::watcherAccepted({QStringLiteral("127.0.0.1"), {}}));
}

void TestRelayServer::listenAddress_data() {
    QTest::addColumn<QString>("listen"); // empty: the default
    QTest::addColumn<bool>("otherAddressReaches");
    QTest::newRow("all interfaces by default") << QString() << true;
    QTest::newRow("one address only") << QStringLiteral("127.0.0.1") << false;
}

void TestRelayServer::listenAddress() {
    QFETCH(QString, listen);
    QFETCH(bool, otherAddressReaches);
    TForm1Probe f(*m_form);
    // The address is set before activation, so that it is known when the socket starts to listen.
    if (!listen.isEmpty())
        f.form().setRelayAddress(QHostAddress(listen));
    activate(kPort);
    // 127.0.0.2 is this machine too, but not the address listened on.
    Watcher other(kPort, QHostAddress(QStringLiteral("127.0.0.2")));
    Watcher local(kPort);
    QTRY_COMPARE_WITH_TIMEOUT(local.socket.state(), QAbstractSocket::ConnectedState, 5000);
    if (otherAddressReaches) {
        QTRY_COMPARE_WITH_TIMEOUT(other.socket.state(), QAbstractSocket::ConnectedState, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(f.serverSocket().activeConnections(), 2, 5000);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(other.socket.error(), QAbstractSocket::ConnectionRefusedError,
                                  5000);
        QTRY_COMPARE_WITH_TIMEOUT(f.serverSocket().activeConnections(), 1, 5000);
    }
}

// The class with Q_OBJECT is defined in a source file, so the moc output has to be included after
// it.
QTEST_MAIN(TestRelayServer)
#include "test_relay_server.moc"
