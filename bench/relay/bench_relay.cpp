// Relay figures: report lines a second through the relay server to 1, 4, 16
// and 50 watchers on 127.0.0.1 (delivered, not just queued), the lines coming
// in chunks as the receive path hands them over (a batch each: one write per
// watcher), and entries a second appended to the event log.
#include "bench/support/Usage.h"
#include "relay/EventLog.h"
#include "relay/RelaySockets.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Lines per chunk, one chunk an event-loop turn: a flood's full chunk, and
// what a line a millisecond gathers into one.
constexpr int kFloodChunk = 500;
constexpr int kPacedChunk = 5;
// Lines a run, fewer where every chunk costs each watcher a send.
int linesFor(int perChunk) {
    return perChunk >= kFloodChunk ? 200000 : 20000;
}

struct Counter : QObject {
    QTcpSocket socket;
    qint64 received = 0;
};

void broadcastRun(int watchers, int perChunk) {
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
    const int lines = linesFor(perChunk);
    const qint64 expected = qint64(lines) * (line.size() + 2); // each line ends in CR LF
    QElapsedTimer timer;
    timer.start();
    const double cpu0 = bench::cpuSeconds();
    for (int sent = 0; sent < lines; sent += perChunk) {
        {
            const relay::ServerSocket::Batch batch(server);
            for (int i = 0; i < perChunk; ++i)
                server.broadcastLine(line);
        }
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
    const double cpu = bench::cpuSeconds() - cpu0; // the watchers' reading included
    std::printf("broadcast to %2d watcher(s), %3d lines a chunk: %d lines in %.3f s, %.0f lines/s, "
                "%.1f MB/s out, %.2f us CPU a line and watcher%s\n",
                watchers, perChunk, lines, seconds, lines / seconds,
                double(expected) * watchers / seconds / 1e6, cpu * 1e6 / lines / watchers,
                allIn() ? "" : " (INCOMPLETE)");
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
    for (const int perChunk : {kFloodChunk, kPacedChunk}) {
        for (const int watchers : {1, 4, 16, 50})
            broadcastRun(watchers, perChunk);
    }
    logRun();
    return 0;
}
