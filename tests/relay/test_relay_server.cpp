// The relay server against watchers on 127.0.0.1: activation, every report
// line to every watcher, a watcher leaving, text from a watcher, a port that
// is taken, and a watcher that stops reading.
#include "Cp1251.h"
#include "FormHelpers.h"
#include "LogView.h"
#include "RelayTestSupport.h"
#include "TForm1.h"
#include "Widgets.h"

#include <QCheckBox>
#include <QtTest>

namespace {

// Drives a real TForm1 through its widgets and over TCP, then checks the listening socket, the
// status bar panel, the log entries and the bytes that reached the watchers. init gives each test
// its own work directory and form, so the log starts empty and entries can be checked by position.
// A test that needs watchers calls activate first and connectWatcher after it, as connectWatcher
// expects a server on kPort. Report lines go in through feedReport and come out at the watchers'
// sockets.
constexpr quint16 kPort = 1001;

// Log entries are compared as cp1251 bytes, so the UTF-8 literals of this source are converted
// first.
QByteArray entry(const char* utf8) {
    return cp1251::encode(QString::fromUtf8(utf8));
}

} // namespace

class TestRelayServer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void activation_data();
    void activation();
    void everyLineToEveryWatcher_data();
    void everyLineToEveryWatcher();
    void watcherLeavesOthersKeepReceiving();
    void watcherTextOnlyLogged_data();
    void watcherTextOnlyLogged();
    void deactivationClosesWatchers();
    void portInUse();
    void stalledWatcherCutOff();

private:
    void activate(quint16 port);
    std::unique_ptr<Watcher> connectWatcher();

    // Members are destroyed in reverse order, so the form goes before the dialogs it holds a
    // pointer to and before the directory.
    std::unique_ptr<WorkDir> m_dir;
    FakeDialogs m_dialogs;
    std::unique_ptr<TForm1> m_form;
};

void TestRelayServer::init() {
    SKIP_WITHOUT_PORT(kPort);
    m_dir = std::make_unique<WorkDir>();
    // Clears the errors of the previous test, since portInUse counts them from zero. Assigning
    // keeps the same object, whose address the form gets below.
    m_dialogs = FakeDialogs();
    m_form = std::make_unique<TForm1>();
    m_form->setDialogs(&m_dialogs);
}

void TestRelayServer::cleanup() {
    // The form goes first, so that its work directory outlives it.
    m_form.reset();
    m_dir.reset();
}

// The position is set before the box is checked because the port is taken at activation; a later
// move of the up-down has no effect on a listening server.
void TestRelayServer::activate(quint16 port) {
    m_form->UpDown2->setPosition(port);
    m_form->CheckBox6->setChecked(true);
    QVERIFY(m_form->serverSocket().isListening());
}

// Returns once the server has counted the new connection, so a caller can check the log and panel
// at once. The count is read before connecting: a second watcher waits for 1 to become 2. After 5
// seconds without that it returns null, which callers check with QVERIFY.
std::unique_ptr<Watcher> TestRelayServer::connectWatcher() {
    const int before = m_form->serverSocket().activeConnections();
    auto watcher = std::make_unique<Watcher>(kPort);
    if (!QTest::qWaitFor([&] { return m_form->serverSocket().activeConnections() == before + 1; },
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
    SKIP_WITHOUT_PORT(quint16(port));
    TForm1& f = *m_form;
    activate(quint16(port));
    QCOMPARE(int(f.serverSocket().serverPort()), port);
    QVERIFY(!f.ServerRelayOn); // nobody watches yet

    // Moving the up-down while listening changes nothing until re-activation.
    f.UpDown2->setPosition(port == 1010 ? 1009 : port + 1);
    // In the row for 1000 the up-down now stands at 1001 while the socket still listens on 1000.
    QCOMPARE(int(f.serverSocket().serverPort()), port);
    // Put back before deactivation, so the port number expected in the last log entry is the same
    // whether it is read from the up-down or the socket.
    f.UpDown2->setPosition(port);

    // Nobody has connected, so the panel is filled by hand; otherwise finding it empty after
    // deactivation would prove nothing.
    f.StatusBar1->setPanelText(2, QStringLiteral("Подключен"));
    f.CheckBox6->setChecked(false);
    QVERIFY(!f.serverSocket().isListening());
    QCOMPARE(f.StatusBar1->panelText(2), QString());
    QVERIFY(!f.ServerRelayOn);
    const QByteArray number = QByteArray::number(port);
    QCOMPARE(m_dir->entries(),
             (QList<QByteArray>{entry("Активирован сервер с портом ") + number,
                                entry("Деактивирован сервер с портом ") + number}));
}

void TestRelayServer::everyLineToEveryWatcher_data() {
    QTest::addColumn<QList<QByteArray>>("lines");
    QTest::newRow("positions") << QList<QByteArray>{"X_POS=100", "Y_POS=-20", "pos_set[Z]=7"};
    QTest::newRow("end stops and heaters") << QList<QByteArray>{"X_MIN=1", "T[0]=215", "X_MIN=0"};
    // The byte 0xff cannot occur in UTF-8, so a detour through UTF-8 text would change these lines
    // and fail the row.
    QTest::newRow("bytes 128-255 as they are")
        << QList<QByteArray>{"\xcf\xf0\xe8\xe2\xe5\xf2", QByteArray(100, '\xff')};
}

void TestRelayServer::everyLineToEveryWatcher() {
    QFETCH(QList<QByteArray>, lines);
    TForm1& f = *m_form;
    activate(kPort);
    auto first = connectWatcher();
    QVERIFY(first);
    auto second = connectWatcher();
    QVERIFY(second);
    QVERIFY(f.ServerRelayOn);
    QCOMPARE(f.StatusBar1->panelText(2), QStringLiteral("Подключен: 127.0.0.1"));
    // Entry 0 is the activation, so mid(1) leaves just the two connects.
    QCOMPARE(m_dir->entries().mid(1), (QList<QByteArray>{entry("Подключился: 127.0.0.1 ()"),
                                                         entry("Подключился: 127.0.0.1 ()")}));

    for (const QByteArray& line : lines)
        feedReport(f, line);
    // The first row gives "X_POS=100Y_POS=-20pos_set[Z]=7". Comparing the joined bytes makes the
    // result independent of how TCP splits them into reads.
    const QByteArray all = lines.join(); // no line ends between them
    QTRY_COMPARE_WITH_TIMEOUT(first->received, all, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(second->received, all, 5000);
}

void TestRelayServer::watcherLeavesOthersKeepReceiving() {
    TForm1& f = *m_form;
    activate(kPort);
    auto leaving = connectWatcher();
    QVERIFY(leaving);
    auto staying = connectWatcher();
    QVERIFY(staying);
    feedReport(f, "X_POS=1");
    QTRY_COMPARE_WITH_TIMEOUT(staying->received, QByteArray("X_POS=1"), 5000);

    leaving->socket.disconnectFromHost();
    // The server learns of the close through the event loop, so the panel and log are checked only
    // after its count has dropped from 2 to 1.
    QTRY_COMPARE_WITH_TIMEOUT(f.serverSocket().activeConnections(), 1, 5000);
    QCOMPARE(f.StatusBar1->panelText(2), QStringLiteral("Отключен"));
    QCOMPARE(m_dir->entries().last(), entry("Отсоеденился: 127.0.0.1 ()"));
    // The flag stays on while one watcher is left and goes off with the last one, as checked at
    // the end.
    QVERIFY(f.ServerRelayOn);

    feedReport(f, "X_POS=2");
    QTRY_COMPARE_WITH_TIMEOUT(staying->received, QByteArray("X_POS=1X_POS=2"), 5000);

    staying->socket.disconnectFromHost();
    QTRY_COMPARE_WITH_TIMEOUT(f.serverSocket().activeConnections(), 0, 5000);
    QVERIFY(!f.ServerRelayOn);
}

void TestRelayServer::watcherTextOnlyLogged_data() {
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArray>("logged"); // the log's bytes after the time prefix
    // The line feed sent is logged as CR LF and the entry adds its own CR LF, hence two; "abc"
    // below gets just one.
    QTest::newRow("command line with its line feed")
        << QByteArray("G1;100;0;0;0;0\n") << QByteArray("[127.0.0.1] G1;100;0;0;0;0\r\n\r\n");
    QTest::newRow("cyrillic bytes") << QByteArray("\xcf\xf0\xe8\xe2\xe5\xf2\n")
                                    << QByteArray("[127.0.0.1] \xcf\xf0\xe8\xe2\xe5\xf2\r\n\r\n");
    QTest::newRow("no line feed") << QByteArray("abc") << QByteArray("[127.0.0.1] abc\r\n");
}

void TestRelayServer::watcherTextOnlyLogged() {
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, logged);
    TForm1& f = *m_form;
    activate(kPort);
    auto talker = connectWatcher();
    QVERIFY(talker);
    auto listener = connectWatcher();
    QVERIFY(listener);
    // Taken after both connects are logged, so whatever the log gains from here on comes from the
    // text sent.
    const QByteArray before = m_dir->log();
    const qint64 shown = f.RichEdit1->totalAdded();

    talker->socket.write(sent);
    QTRY_VERIFY_WITH_TIMEOUT(m_dir->log().size() > before.size(), 5000);
    // Skips the old log and the 11 bytes of time prefix that open the new entry.
    QCOMPARE(m_dir->log().mid(before.size() + 11), logged);
    QCOMPARE(f.RichEdit1->totalAdded(), shown); // not shown
    QCOMPARE(f.reportLines(), 0);               // not interpreted
    // Something that must not arrive cannot be waited for, so a wrongly relayed byte gets 50 ms to
    // show up.
    QTest::qWait(50);
    QVERIFY(listener->received.isEmpty()); // not relayed
    QVERIFY(talker->received.isEmpty());
}

void TestRelayServer::deactivationClosesWatchers() {
    TForm1& f = *m_form;
    activate(kPort);
    auto first = connectWatcher();
    QVERIFY(first);
    auto second = connectWatcher();
    QVERIFY(second);
    f.CheckBox6->setChecked(false);
    // Checked without waiting: unchecking the box must drop the connections before it returns. The
    // watchers' own sockets notice later, through the event loop, hence the timed checks at the
    // end.
    QCOMPARE(f.serverSocket().activeConnections(), 0);
    QVERIFY(!f.ServerRelayOn);
    QCOMPARE(f.StatusBar1->panelText(2), QString());
    // Skips the activation and two connects; both disconnects must be logged before the
    // deactivation.
    QCOMPARE(
        m_dir->entries().mid(3),
        (QList<QByteArray>{entry("Отсоеденился: 127.0.0.1 ()"), entry("Отсоеденился: 127.0.0.1 ()"),
                           entry("Деактивирован сервер с портом 1001")}));
    QTRY_COMPARE_WITH_TIMEOUT(first->socket.state(), QAbstractSocket::UnconnectedState, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(second->socket.state(), QAbstractSocket::UnconnectedState, 5000);
}

void TestRelayServer::portInUse() {
    QTcpServer holder;
    QVERIFY(holder.listen(QHostAddress::Any, kPort));
    TForm1& f = *m_form;
    // Done by hand because activate would fail the test when the server does not listen.
    f.UpDown2->setPosition(kPort);
    f.CheckBox6->setChecked(true);
    QCOMPARE(m_dialogs.errors.size(), 1);
    QVERIFY(!m_dialogs.errors[0].isEmpty());
    QVERIFY(!f.CheckBox6->isChecked());
    QVERIFY(!f.serverSocket().isListening());
    QVERIFY(!f.ServerRelayOn);
    QCOMPARE(f.StatusBar1->panelText(2), QString());
    QVERIFY(m_dir->entries().isEmpty()); // no activation was logged

    // Once the port is free, the box works again.
    holder.close();
    f.CheckBox6->setChecked(true);
    QVERIFY(f.serverSocket().isListening());
    QCOMPARE(m_dialogs.errors.size(), 1);
}

void TestRelayServer::stalledWatcherCutOff() {
    TForm1& f = *m_form;
    f.CheckBox3->setChecked(false); // nothing to see: keep the feed quick
    activate(kPort);
    auto healthy = connectWatcher();
    QVERIFY(healthy);
    StalledWatcher stalled(kPort);
    QVERIFY(stalled.connected());
    QTRY_COMPARE_WITH_TIMEOUT(f.serverSocket().activeConnections(), 2, 5000);

    // 6 + 94 makes 100 bytes, so each round of the loop feeds 100000 bytes.
    const QByteArray line = "X_POS=" + QByteArray(94, '7');
    // 256 MiB ends the loop after 2685 rounds if the stalled watcher is never cut off; the count
    // check below then fails.
    constexpr qint64 kFeedBound = qint64(256) << 20; // far beyond any socket buffers
    qint64 fed = 0;
    while (f.serverSocket().activeConnections() == 2 && fed < kFeedBound) {
        for (int i = 0; i < 1000; ++i)
            feedReport(f, line);
        fed += 1000 * line.size();
        QTest::qWait(1); // the healthy watcher reads meanwhile
    }
    QCOMPARE(f.serverSocket().activeConnections(), 1);
    const QList<QByteArray> entries = m_dir->entries();
    QVERIFY(entries.contains(entry("Не принимает данные, отключен: 127.0.0.1 ()")));
    QCOMPARE(entries.last(), entry("Отсоеденился: 127.0.0.1 ()"));
    QVERIFY(f.ServerRelayOn);

    // The healthy watcher got everything, and gets what follows.
    feedReport(f, "Y_POS=1");
    // The length of "Y_POS=1". Lines are relayed without separators, so the healthy watcher's
    // total must equal fed exactly.
    fed += 7;
    QTRY_COMPARE_WITH_TIMEOUT(healthy->received.size(), fed, 20000);
    QVERIFY(healthy->received.endsWith(line + "Y_POS=1"));
}

QTEST_MAIN(TestRelayServer)
#include "test_relay_server.moc"
