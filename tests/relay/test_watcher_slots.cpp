// A watcher's place among the kMaxWatchers is free once its connection is
// gone, even when the event loop has not yet heard of the close: a storm of
// connections that close at once never locks a genuine watcher out.
#include "RelaySockets.h"

#include <QSignalSpy>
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

class TestWatcherSlots : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void stormThenAFullHouse();
};

void TestWatcherSlots::stormThenAFullHouse() {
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

QTEST_GUILESS_MAIN(TestWatcherSlots)
#include "test_watcher_slots.moc"
