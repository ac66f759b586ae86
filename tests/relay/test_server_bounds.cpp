// The relay server under a storm of connections: a watcher's place among the
// kMaxWatchers is free once its connection is gone, even when the event loop
// has not yet heard of the close, so a storm never locks a genuine watcher
// out; and the log gets a bounded number of entries with counts of the rest.
// And a refused low port says why.
#include "protocol/Cp1251.h"
#include "relay/Hub.h"
#include "relay/RelaySockets.h"
#include "tests/support/AsNobody.h"
#include "tests/support/DescriptorLimit.h"
#include "tests/support/Skips.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <pwd.h>
#include <sys/wait.h>

#include <QSignalSpy>
#include <QTcpSocket>
#include <QtTest>
#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

int connectTo(quint16 port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

// The server closed this connection (end of file or an error).
bool closedByServer(int fd) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0)
        return false;
    char byte = 0;
    return ::recv(fd, &byte, 1, MSG_DONTWAIT | MSG_PEEK) <= 0;
}

} // namespace

class TestServerBounds : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void stormThenAFullHouse();
    void stormCostsTheLogBoundedEntries();
    void lowPortSaysWhy();
    void acceptPausesWhileDescriptorsRunOut();
    void aWatcherThatNeverReadsIsCutOff();
};

void TestServerBounds::stormThenAFullHouse() {
    relay::ServerSocket server;
    server.setListenAddress(QHostAddress::LocalHost);
    QVERIFY(server.setActive(true, 0));
    const quint16 port = server.serverPort();
    QSignalSpy refused(&server, &relay::ServerSocket::refused);

    constexpr int kCycles = 1000;
    std::atomic<int> cycles{0};
    std::atomic<bool> done{false};
    std::vector<int> watchers;
    std::thread storm([&] {
        for (int i = 0; i < kCycles; ++i) {
            const int fd = connectTo(port);
            if (fd >= 0) {
                ::close(fd);
                ++cycles;
            }
        }
        for (int i = 0; i < relay::ServerSocket::kMaxWatchers; ++i)
            watchers.push_back(connectTo(port));
        done = true;
    });
    QDeadlineTimer deadline(60000);
    while (!done && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    storm.join();
    QCOMPARE(cycles.load(), kCycles);
    QTRY_COMPARE_WITH_TIMEOUT(server.activeConnections(), relay::ServerSocket::kMaxWatchers, 10000);
    QCOMPARE(refused.count(), 0);
    QTest::qWait(200);
    int shut = 0;
    for (const int fd : watchers) {
        QVERIFY(fd >= 0);
        shut += closedByServer(fd) ? 1 : 0;
        ::close(fd);
    }
    QCOMPARE(shut, 0);
}

void TestServerBounds::stormCostsTheLogBoundedEntries() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    const auto back = qScopeGuard([&] { QDir::setCurrent(before); });
    constexpr int kCycles = 300;
    QElapsedTimer took;
    {
        relay::Hub hub;
        hub.setListenAddress(QHostAddress::LocalHost);
        QVERIFY(hub.setRelayActive(true, 0));
        QSignalSpy gone(&hub, &relay::Hub::clientDisconnect);
        const quint16 port = hub.server().serverPort();
        took.start();
        for (int i = 0; i < kCycles; ++i) {
            const int fd = connectTo(port);
            QVERIFY(fd >= 0);
            ::close(fd);
            QCoreApplication::processEvents();
        }
        QTRY_COMPARE_WITH_TIMEOUT(gone.count(), kCycles, 20000);
        QTest::qWait(int(relay::Hub::kWatcherBurst.count()) * 2 + 200); // the last summary
    }
    QFile file(QStringLiteral("log.txt"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    int connects = 0;
    int disconnects = 0;
    int entries = 0;
    const QByteArray connectEntry = cp1251::encode(QStringLiteral("Подключился: "));
    const QByteArray disconnectEntry = cp1251::encode(QStringLiteral("Отсоеденился: "));
    const QRegularExpression summary(QStringLiteral("подключений (\\d+), отключений (\\d+)"));
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        ++entries;
        if (line.contains(connectEntry)) {
            ++connects;
        } else if (line.contains(disconnectEntry)) {
            ++disconnects;
        } else if (const auto m = summary.match(cp1251::decode(line)); m.hasMatch()) {
            connects += m.captured(1).toInt();
            disconnects += m.captured(2).toInt();
        }
    }
    // Every connection is accounted for, in entries a second bounded.
    QCOMPARE(connects, kCycles);
    QCOMPARE(disconnects, kCycles);
    const qint64 seconds = took.elapsed() / 1000 + 3;
    QVERIFY2(entries <= seconds * (relay::Hub::kWatcherEntriesPerBurst + 1) + 2,
             qPrintable(QStringLiteral("%1 entries in about %2 s").arg(entries).arg(seconds)));
}

// A user without the capability: the box says which way out there is.
void TestServerBounds::lowPortSaysWhy() {
    QFile start(QStringLiteral("/proc/sys/net/ipv4/ip_unprivileged_port_start"));
    if (!start.open(QIODevice::ReadOnly) || start.readAll().trimmed().toInt() <= 1000)
        SKIP_OR_FAIL("ports below 1024 are open to every user here");
    const auto result = asNobody([](QByteArray& text) {
        relay::Hub hub;
        hub.setListenAddress(QHostAddress::LocalHost);
        const bool listened = hub.setRelayActive(true, 1000);
        text = hub.relayError().toUtf8();
        return !listened;
    });
    QVERIFY(result);
    QVERIFY2(result->expected, result->text.constData());
    const QByteArray& text = result->text;
    const QString said = QString::fromUtf8(text);
    QVERIFY2(said.contains(QStringLiteral("setcap cap_net_bind_service=+ep")) &&
                 said.contains(QStringLiteral("net.ipv4.ip_unprivileged_port_start=1000")),
             qPrintable(said));
}

// Every descriptor taken: the listener's accept fails, it pauses instead of
// spinning on the waiting connection, and once descriptors are back it
// resumes by itself and takes the connection.
void TestServerBounds::acceptPausesWhileDescriptorsRunOut() {
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("the sanitizers need free descriptors to check memory (a pipe each time)");
#endif
    relay::ServerSocket server;
    server.setListenAddress(QHostAddress::LocalHost);
    QVERIFY(server.setActive(true, 0));
    const quint16 port = server.serverPort();
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    QVERIFY(socket >= 0);
    const auto closeSocket = qScopeGuard([socket] { ::close(socket); });
    std::vector<int> held;
    {
        const DescriptorLimit limit(DescriptorLimit::leaving(16));
        QVERIFY(limit.set());
        for (int fd; (fd = ::dup(0)) >= 0;)
            held.push_back(fd);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        QCOMPARE(::connect(socket, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
        QTest::qWait(300);
        QCOMPARE(server.activeConnections(), 0);
        for (const int fd : held)
            ::close(fd);
    }
    QTRY_COMPARE_WITH_TIMEOUT(server.activeConnections(), 1, 5000);
}

// A watcher that never reads is cut off once its backlog passes the bound;
// one that reads gets every line meanwhile, in order.
void TestServerBounds::aWatcherThatNeverReadsIsCutOff() {
    relay::ServerSocket server;
    server.setListenAddress(QHostAddress::LocalHost);
    QVERIFY(server.setActive(true, 0));
    const quint16 port = server.serverPort();
    QSignalSpy lagging(&server, &relay::ServerSocket::clientLagging);
    QTcpSocket reader;
    QByteArray received;
    connect(&reader, &QTcpSocket::readyRead, this, [&] { received += reader.readAll(); });
    reader.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(reader.waitForConnected(5000));
    const int stuck = connectTo(port);
    QVERIFY(stuck >= 0);
    const auto closeStuck = qScopeGuard([stuck] { ::close(stuck); });
    QTRY_COMPARE_WITH_TIMEOUT(server.activeConnections(), 2, 5000);

    // Four times what one watcher may have waiting, in lines of 100 bytes.
    const QByteArray line = QByteArray(98, 'x');
    constexpr qint64 kLines = 4 * relay::ServerSocket::kBacklogMax / 100;
    for (qint64 i = 0; i < kLines; ++i) {
        server.broadcastLine(line);
        if (i % 64 == 0)
            QCoreApplication::processEvents();
    }
    QTRY_COMPARE_WITH_TIMEOUT(lagging.count(), 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(server.activeConnections(), 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), kLines * 100, 20000);
    QCOMPARE(received, (line + "\r\n").repeated(kLines));
    // What the kernel held for the cut watcher, then the end of the stream.
    char buffer[65536];
    qint64 got = 0;
    QDeadlineTimer deadline(10000);
    for (ssize_t n; (n = ::recv(stuck, buffer, sizeof buffer, MSG_DONTWAIT)) != 0;) {
        QVERIFY2(!deadline.hasExpired(), "the cut watcher's stream did not end");
        if (n > 0)
            got += n;
        else
            QTest::qWait(5);
    }
    QVERIFY(got < kLines * 100);
}

QTEST_GUILESS_MAIN(TestServerBounds)
#include "test_server_bounds.moc"
