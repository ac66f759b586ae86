// Relay figures: report lines a second through the relay server to 1, 4 and
// 16 watchers on 127.0.0.1 (delivered, not just queued), and entries a second
// appended to the event log.
#include "EventLog.h"
#include "RelaySockets.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kLines = 200000;
constexpr int kBatch = 500; // lines per event-loop turn, as a busy serial chunk

struct Counter : QObject {
    QTcpSocket socket;
    qint64 received = 0;
};

void broadcastRun(int watchers) {
    relay::ServerSocket server;
    if (!server.setActive(true, 0)) {
        std::printf("listen failed: %s\n", qPrintable(server.errorString()));
        return;
    }
    std::vector<std::unique_ptr<Counter>> counters;
    for (int i = 0; i < watchers; ++i) {
        auto c = std::make_unique<Counter>();
        Counter* raw = c.get();
        QObject::connect(&raw->socket, &QTcpSocket::readyRead, raw,
                         [raw] { raw->received += raw->socket.readAll().size(); });
        raw->socket.connectToHost(QHostAddress::LocalHost, server.serverPort());
        counters.push_back(std::move(c));
    }
    while (server.activeConnections() < watchers)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);

    const QByteArray line = "X_POS=12345";
    const qint64 expected = qint64(kLines) * (line.size() + 2); // each line ends in CR LF
    QElapsedTimer timer;
    timer.start();
    for (int sent = 0; sent < kLines; sent += kBatch) {
        for (int i = 0; i < kBatch; ++i)
            server.broadcastLine(line);
        QCoreApplication::processEvents();
    }
    const auto allIn = [&] {
        for (const auto& c : counters) {
            if (c->received < expected)
                return false;
        }
        return true;
    };
    while (!allIn() && timer.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    std::printf("broadcast to %2d watcher(s): %d lines in %.3f s, %.0f lines/s, %.1f MB/s out%s\n",
                watchers, kLines, seconds, kLines / seconds,
                double(expected) * watchers / seconds / 1e6, allIn() ? "" : " (INCOMPLETE)");
}

void logRun() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.txt"));
    const QByteArray bytes = path.toLocal8Bit();
    constexpr int kEntries = 20000;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kEntries; ++i)
        eventlog::append(
            bytes.constData(),
            eventlog::entry(QTime::currentTime(), QStringLiteral("[127.0.0.1] G1;100;0;0;0;0\n")));
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    std::printf("event log: %d entries (open, write, close each) in %.3f s, %.0f entries/s\n",
                kEntries, seconds, kEntries / seconds);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    for (const int watchers : {1, 4, 16})
        broadcastRun(watchers);
    logRun();
    return 0;
}
