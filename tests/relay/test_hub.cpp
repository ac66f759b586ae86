// The network hub on its own, without a window: whether anyone watches the
// relay, every line to every watcher, the log entries of the relay's and the
// link's events, the link's lines framed whole, and a log that cannot be
// written. Real sockets on 127.0.0.1, on the relay's ports.
#include "protocol/Cp1251.h"
#include "relay/Hub.h"
#include "relay/RelayStatus.h"
#include "tests/support/RelayTestSupport.h"

#include <QSignalSpy>
#include <QtTest>
#include <array>
#include <memory>

namespace {

// The log texts expected below spell this port out as 1007, so a change here has to be made there
// too.
constexpr quint16 kRelayPort = 1007;
constexpr quint16 kLinkPort = 1008;

} // namespace

// Each test gets its own hub and work directory. The hub and the sockets at its other end share
// one thread, so most results are awaited with calls that keep the event loop running.
class TestHub : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void watchedFollowsTheWatchers();
    void everyLineToEveryWatcher();
    void watcherTextOnlyLogged();
    void failedListenNotLogged();
    void linkLinesFramedWhole_data();
    void linkLinesFramedWhole();
    void linkCarriesCommands();
    void linkEndIsTold();
    void refusedLinkIsAnError();
    void unwritableLogIsTold();

private:
    std::unique_ptr<Watcher> connectWatcher();
    // The hub's link connected to the test's server; the server's side returned.
    std::unique_ptr<QTcpSocket> connectUplink();

    // Members are destroyed in reverse order, so the hub goes before the server it may be linked
    // to and before the directory that holds its log.
    std::unique_ptr<WorkDir> m_dir;
    QTcpServer m_server; // the other console's relay, for the link
    std::unique_ptr<relay::Hub> m_hub;
};

void TestHub::init() {
    SKIP_WITHOUT_PORT(kRelayPort);
    m_dir = std::make_unique<WorkDir>();
    m_hub = std::make_unique<relay::Hub>();
}

void TestHub::cleanup() {
    // The hub goes first, so that its sockets end while the server and the log's directory still
    // exist.
    m_hub.reset();
    m_server.close();
    m_dir.reset();
}

// A watcher whose connection is counted and, once its name is known, logged.
std::unique_ptr<Watcher> TestHub::connectWatcher() {
    // The count is taken relative to the watchers already there, so the helper also works for a
    // second or third one.
    const int before = m_hub->server().activeConnections();
    // The spy has to be in place before the watcher connects, or the signal could be missed.
    QSignalSpy accepted(m_hub.get(), &relay::Hub::clientAccept);
    auto watcher = std::make_unique<Watcher>(kRelayPort);
    // A timeout is reported as null for the caller to check: QVERIFY contains a plain return and
    // cannot be used in a function that returns a value.
    if (!QTest::qWaitFor(
            [&] {
                return m_hub->server().activeConnections() == before + 1 && accepted.count() == 1;
            },
            5000))
        return nullptr;
    return watcher;
}

std::unique_ptr<QTcpSocket> TestHub::connectUplink() {
    if (!m_server.listen(QHostAddress::LocalHost, kLinkPort))
        return nullptr;
    m_hub->connectUplink(QStringLiteral("127.0.0.1"), kLinkPort);
    // This wait covers only the server's side. The hub learns that its link is up through the
    // event loop, hence the second wait below.
    if (!m_server.waitForNewConnection(5000))
        return nullptr;
    std::unique_ptr<QTcpSocket> peer(m_server.nextPendingConnection());
    // The server is the parent of the sockets it hands out. Without a parent, the socket belongs
    // to the unique_ptr alone.
    peer->setParent(nullptr);
    if (!QTest::qWaitFor([&] { return m_hub->uplinkUp(); }, 5000))
        return nullptr;
    return peer;
}

// Nobody is kept in step by hand: the hub counts the watchers it has.
void TestHub::watchedFollowsTheWatchers() {
    QSignalSpy connected(m_hub.get(), &relay::Hub::clientConnect);
    QVERIFY(m_hub->setRelayActive(true, kRelayPort));
    QVERIFY(!m_hub->watched());
    auto first = connectWatcher();
    QVERIFY(first);
    QVERIFY(m_hub->watched());
    QCOMPARE(connected.count(), 1);
    auto second = connectWatcher();
    QVERIFY(second);
    first->socket.disconnectFromHost();
    QTRY_COMPARE_WITH_TIMEOUT(m_hub->server().activeConnections(), 1, 5000);
    QVERIFY(m_hub->watched());
    second->socket.disconnectFromHost();
    QTRY_VERIFY_WITH_TIMEOUT(!m_hub->watched(), 5000);

    // This watcher is still connected when the relay is switched off, so the hub has to drop it
    // and log its leaving before the deactivation entry.
    auto third = connectWatcher();
    QVERIFY(third);
    QVERIFY(m_hub->setRelayActive(false, kRelayPort));
    QVERIFY(!m_hub->watched());
    // Eight entries are due: one activation, three arrivals, three departures and one
    // deactivation.
    QTRY_VERIFY_WITH_TIMEOUT(m_dir->entries().size() >= 8, 5000);
    const QList<QByteArray> entries = m_dir->entries();
    QCOMPARE(entries.first(), entry("Активирован сервер с портом 1007"));
    QCOMPARE(entries.last(), entry("Деактивирован сервер с портом 1007"));
    QCOMPARE(entries.count(watcherEntry("Подключился: ")), 3);
    QCOMPARE(entries.count(watcherEntry("Отсоеденился: ")), 3);
}

void TestHub::everyLineToEveryWatcher() {
    QVERIFY(m_hub->setRelayActive(true, kRelayPort));
    auto first = connectWatcher();
    auto second = connectWatcher();
    QVERIFY(first && second);
    // A hundred 0xFF bytes are not valid UTF-8, so they would not survive a detour through such
    // text.
    const QList<QByteArray> lines{"X_POS=1", "T[0]=215", QByteArray(100, '\xff')};
    for (const QByteArray& line : lines)
        m_hub->broadcast(line);
    // TCP keeps no line boundaries and may deliver the three lines in any number of pieces, so the
    // whole received stream is compared.
    QTRY_COMPARE_WITH_TIMEOUT(first->received, relayed(lines), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(second->received, relayed(lines), 5000);
}

void TestHub::watcherTextOnlyLogged() {
    QVERIFY(m_hub->setRelayActive(true, kRelayPort));
    auto talker = connectWatcher();
    auto listener = connectWatcher();
    QVERIFY(talker && listener);
    talker->socket.write("G1;2\n");
    QTRY_VERIFY_WITH_TIMEOUT(m_dir->log().contains("[127.0.0.1] G1;2\r\n\r\n"), 5000);
    // That nothing arrives cannot be polled for. The log already shows the text was handled, and
    // this pause gives a stray copy time to come in.
    QTest::qWait(50);
    QVERIFY(listener->received.isEmpty());
    QVERIFY(talker->received.isEmpty());
}

void TestHub::failedListenNotLogged() {
    // Another server takes the port first, so the hub's own listen must fail.
    QTcpServer holder;
    QVERIFY(holder.listen(QHostAddress::Any, kRelayPort));
    QVERIFY(!m_hub->setRelayActive(true, kRelayPort));
    QVERIFY(!m_hub->relayError().isEmpty());
    QVERIFY(!m_hub->server().isListening());
    QVERIFY(!m_hub->watched());
    QVERIFY(m_dir->entries().isEmpty());
}

void TestHub::linkLinesFramedWhole_data() {
    QTest::addColumn<QList<QByteArray>>("reads");
    QTest::addColumn<QList<QByteArray>>("lines");
    QTest::newRow("two lines in one read")
        << QList<QByteArray>{"X_POS=1\r\nY_POS=2\r\n"} << QList<QByteArray>{"X_POS=1", "Y_POS=2"};
    // After a complete line, the unfinished "X_PO" is held back until the next read brings the
    // rest and the line end.
    QTest::newRow("a line split over two reads") << QList<QByteArray>{"Y_POS=1\r\nX_PO", "S=77\r\n"}
                                                 << QList<QByteArray>{"Y_POS=1", "X_POS=77"};
    QTest::newRow("a bare line before any line end, as it stands")
        << QList<QByteArray>{"Z_POS=5"} << QList<QByteArray>{"Z_POS=5"};
}

void TestHub::linkLinesFramedWhole() {
    QFETCH(QList<QByteArray>, reads);
    QFETCH(QList<QByteArray>, lines);
    // The partly filled line has to outlast a single read, so the buffer and its length live
    // outside the handler.
    std::array<char, 100> buf{};
    std::uint8_t len = 0;
    QList<QByteArray> got;
    connect(m_hub.get(), &relay::Hub::uplinkReadyRead, this, [&] {
        const QByteArray read = m_hub->readUplinkBytes();
        m_hub->frameUplink(std::string_view(read.constData(), size_t(read.size())), buf, len,
                           [&] { got << QByteArray(buf.data(), len); });
    });
    auto peer = connectUplink();
    QVERIFY(peer);
    for (const QByteArray& read : reads) {
        peer->write(read);
        QVERIFY(peer->waitForBytesWritten(5000));
        // Zero bytes can also mean that nothing has arrived yet; the pause after it covers that.
        // Without a gap, two writes could merge into one read and the split line would not be
        // tested.
        QTRY_COMPARE_WITH_TIMEOUT(m_hub->uplinkSocket().bytesAvailable(), qint64(0), 5000);
        QTest::qWait(50); // a read of its own
    }
    QTRY_COMPARE_WITH_TIMEOUT(got, lines, 5000);
}

void TestHub::linkCarriesCommands() {
    // This line must be dropped, not queued: the peer later expects exactly the five bytes of
    // "G1;2\n", and a late "G0\n" would make eight.
    m_hub->sendOverUplink("G0\n"); // not connected: nowhere
    QSignalSpy connected(m_hub.get(), &relay::Hub::uplinkConnected);
    auto peer = connectUplink();
    QVERIFY(peer);
    QCOMPARE(connected.count(), 1);
    const auto linkedTo = connected.at(0).at(0).value<relay::Peer>();
    QCOMPARE(linkedTo.address, QStringLiteral("127.0.0.1"));
    QCOMPARE(m_dir->entries(),
             QList<QByteArray>{cp1251::encode(relay::status::linkedToEntry(linkedTo))});
    m_hub->sendOverUplink("G1;2\n");
    QTRY_COMPARE_WITH_TIMEOUT(peer->bytesAvailable(), qint64(5), 5000);
    QCOMPARE(peer->readAll(), QByteArray("G1;2\n"));
}

void TestHub::linkEndIsTold() {
    QSignalSpy ended(m_hub.get(), &relay::Hub::uplinkDisconnected);
    auto peer = connectUplink();
    QVERIFY(peer);
    peer->disconnectFromHost();
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 5000);
    QVERIFY(!m_hub->uplinkUp());
    // Only the start of the entry is compared; what follows the bracket is left open.
    QVERIFY(m_dir->entries().last().startsWith(entry("Отключился от: 127.0.0.1 (")));
    // Closing must also work after the other side has ended the link, and leave the hub idle.
    m_hub->closeUplink();
    QTRY_VERIFY_WITH_TIMEOUT(m_hub->uplinkIdle(), 5000);
}

// Told from the event loop, never from inside the socket's own signal.
void TestHub::refusedLinkIsAnError() {
    QSignalSpy errors(m_hub.get(), &relay::Hub::uplinkError);
    m_hub->connectUplink(QStringLiteral("127.0.0.1"), kLinkPort); // nobody listens
    QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 1, 5000);
    QVERIFY(!errors.at(0).at(0).toString().isEmpty());
    QVERIFY(!m_hub->uplinkUp());
    QVERIFY(m_dir->entries().isEmpty());
}

void TestHub::unwritableLogIsTold() {
    // A directory of that name keeps the log file from being opened, whatever rights the user
    // running the tests has.
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("log.txt")));
    QSignalSpy failed(m_hub.get(), &relay::Hub::logFailed);
    QVERIFY(m_hub->setRelayActive(true, kRelayPort)); // the operator's own action: at once
    // Compared without waiting, so the signal must come from within setRelayActive, which still
    // reports success although the log failed.
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("Не удалось открыть или создать файл"));
    auto watcher = connectWatcher(); // the network's: from the event loop
    QVERIFY(watcher);
    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 2, 5000);
    QVERIFY(m_hub->watched()); // the event still counts
    QCOMPARE(m_hub->logAlerts().failures(), qint64(2));
}

QTEST_GUILESS_MAIN(TestHub)
#include "test_hub.moc"
