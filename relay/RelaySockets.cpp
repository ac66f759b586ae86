#include "relay/RelaySockets.h"

#include <QPointer>
#include <algorithm>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace relay {

namespace {

// Descriptors are handed out lowest first: a new one this high means that at
// most kDescriptorReserve are left for everything else.
bool descriptorsShort(qintptr descriptor, int reserve) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return false;
    return static_cast<rlim_t>(descriptor) + static_cast<rlim_t>(reserve) >= limit.rlim_cur;
}

QString peerAddressOf(qintptr descriptor) {
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    if (::getpeername(static_cast<int>(descriptor), reinterpret_cast<sockaddr*>(&address), &size) !=
        0)
        return QString();
    return dotted(QHostAddress(reinterpret_cast<const sockaddr*>(&address)));
}

} // namespace

QString dotted(const QHostAddress& address) {
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4).toString() : address.toString();
}

Peer peerOf(const QTcpSocket& socket) {
    return {dotted(socket.peerAddress()), socket.peerName()};
}

ServerSocket::ServerSocket(QObject* parent) : QTcpServer(parent) {
    connect(this, &QTcpServer::newConnection, this, &ServerSocket::takePending);
    // The listener has paused itself; it would never resume on its own.
    connect(this, &QTcpServer::acceptError, this,
            [this](QAbstractSocket::SocketError error) { pause(error, errorString()); });
    m_resume.setSingleShot(true);
    m_resume.setInterval(kAcceptPause);
    connect(&m_resume, &QTimer::timeout, this, [this] {
        if (isListening())
            resumeAccepting();
    });
    m_notes.setInterval(kNoteInterval);
    connect(&m_notes, &QTimer::timeout, this, &ServerSocket::note);
}

ServerSocket::~ServerSocket() {
    // The connections are our children; end them before the signals they
    // raise on closing could reach a half-destroyed owner. Nobody hears of
    // the watchers still waiting for their names.
    m_waiting.clear();
    for (const Connection& c : m_connections) {
        c.socket->disconnect(this);
        delete c.socket;
    }
    m_connections.clear();
}

bool ServerSocket::setActive(bool on, quint16 port) {
    m_resume.stop();
    m_notes.stop();
    close();
    m_queued.clear();
    closeConnections();
    if (m_refusedUntold > 0)
        Q_EMIT refusedMore(std::exchange(m_refusedUntold, 0));
    m_refusing = false;
    m_pauseTold = false;
    if (!on)
        return true;
    if (!listen(m_listenAddress, port))
        return false;
    m_notes.start();
    return true;
}

void ServerSocket::incomingConnection(qintptr descriptor) {
    if (activeConnections() >= kMaxWatchers)
        dropClosed();
    if (activeConnections() >= kMaxWatchers) {
        refuse(descriptor);
        return;
    }
    if (descriptorsShort(descriptor, kDescriptorReserve)) {
        ::close(static_cast<int>(descriptor));
        pause(QAbstractSocket::SocketResourceError, QString());
        return;
    }
    QTcpServer::incomingConnection(descriptor);
}

// Connections whose far end has closed, though the event loop has not yet
// come round to them, hold no place: what they sent is taken, then they go.
void ServerSocket::dropClosed() {
    std::vector<QPointer<QTcpSocket>> gone;
    for (const Connection& c : m_connections) {
        pollfd p{static_cast<int>(c.socket->socketDescriptor()), POLLRDHUP, 0};
        if (p.fd < 0 || (::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR))))
            gone.emplace_back(c.socket);
    }
    for (const QPointer<QTcpSocket>& socket : gone) {
        if (!socket)
            continue;
        readFrom(socket);
        socket->abort();
        dropConnection(socket);
    }
}

void ServerSocket::refuse(qintptr descriptor) {
    const QString address = peerAddressOf(descriptor);
    ::close(static_cast<int>(descriptor));
    if (!m_refusing) {
        m_refusing = true;
        Q_EMIT refused(address);
    } else {
        ++m_refusedUntold;
    }
}

void ServerSocket::pause(QAbstractSocket::SocketError error, const QString& text) {
    pauseAccepting();
    m_resume.start();
    if (!m_pauseTold) {
        m_pauseTold = true;
        Q_EMIT acceptPaused(error, text);
    }
}

void ServerSocket::takePending() {
    while (QTcpSocket* socket = nextPendingConnection()) {
        socket->setReadBufferSize(kReadBufferSize);
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, kSendBufferSize);
        const quint64 id = m_nextId++;
        const Peer peer{dotted(socket->peerAddress()), QString()};
        m_connections.push_back({socket, id, peer, TextBudget()});
        connect(socket, &QTcpSocket::disconnected, this,
                [this, socket] { dropConnection(socket); });
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        m_pauseTold = false;
        Q_EMIT clientConnect(peer);
        if (m_waiting.size() >= static_cast<size_t>(kMaxWaitingForNames)) {
            Q_EMIT clientAccept(peer);
            continue;
        }
        m_waiting.push_back({id, peer, {[this](const Peer& p) { Q_EMIT clientAccept(p); }}});
        m_names.name(peer.address, [this, id](const QString& host) { named(id, host); });
    }
}

void ServerSocket::named(quint64 id, const QString& host) {
    const auto it = std::find_if(m_waiting.begin(), m_waiting.end(),
                                 [id](const Waiting& w) { return w.id == id; });
    if (it == m_waiting.end())
        return;
    Waiting waiting = std::move(*it);
    m_waiting.erase(it);
    waiting.peer.host = host;
    if (Connection* c = findId(id))
        c->peer.host = host;
    for (const Event& event : waiting.events)
        event(waiting.peer);
}

void ServerSocket::tell(quint64 id, const Peer& peer, Event event) {
    const auto it = std::find_if(m_waiting.begin(), m_waiting.end(),
                                 [id](const Waiting& w) { return w.id == id; });
    if (it != m_waiting.end()) {
        it->events.push_back(std::move(event));
        return;
    }
    event(peer);
}

void ServerSocket::readFrom(QTcpSocket* socket) {
    Connection* c = find(socket);
    if (!c)
        return;
    const QByteArray kept = c->budget.take(socket->readAll(), TextBudget::Clock::now());
    if (kept.isEmpty())
        return;
    tell(c->id, c->peer, [this, kept](const Peer& p) { Q_EMIT clientRead(p, kept); });
}

void ServerSocket::note() {
    std::vector<std::pair<quint64, qint64>> dropped;
    for (Connection& c : m_connections) {
        if (const qint64 bytes = c.budget.takeDropped(); bytes > 0)
            dropped.emplace_back(c.id, bytes);
    }
    for (const auto& [id, bytes] : dropped) {
        if (const Connection* c = findId(id))
            tell(id, c->peer,
                 [this, bytes = bytes](const Peer& p) { Q_EMIT clientDropped(p, bytes); });
    }
    if (m_refusedUntold > 0)
        Q_EMIT refusedMore(std::exchange(m_refusedUntold, 0));
    else
        m_refusing = false; // a quiet second ends the burst
}

void ServerSocket::cut(QTcpSocket* socket) {
    const Connection* c = find(socket);
    if (!c)
        return;
    tell(c->id, c->peer, [this](const Peer& p) { Q_EMIT clientLagging(p); });
    socket->abort();
    dropConnection(socket); // abort raises no disconnected() on a half-open socket
}

void ServerSocket::dropConnection(QTcpSocket* socket) {
    Connection* c = find(socket);
    if (!c)
        return;
    const quint64 id = c->id;
    const Peer peer = c->peer;
    const qint64 dropped = c->budget.takeDropped();
    m_connections.erase(m_connections.begin() + (c - m_connections.data()));
    socket->disconnect(this);
    socket->deleteLater();
    if (dropped > 0)
        tell(id, peer, [this, dropped](const Peer& p) { Q_EMIT clientDropped(p, dropped); });
    tell(id, peer, [this](const Peer& p) { Q_EMIT clientDisconnect(p); });
}

void ServerSocket::closeConnections() {
    // Whatever is still waiting for a name is told now, before the closing.
    m_names.flush();
    std::vector<QPointer<QTcpSocket>> sockets;
    for (const Connection& c : m_connections)
        sockets.emplace_back(c.socket);
    for (const QPointer<QTcpSocket>& socket : sockets) {
        if (!socket)
            continue;
        socket->abort();
        dropConnection(socket); // abort raises no disconnected() on a half-open socket
    }
}

void ServerSocket::broadcastLine(const QByteArray& line) {
    queueLine(line);
    if (m_batches == 0)
        flushLines();
}

void ServerSocket::queueLine(const QByteArray& line) {
    if (m_connections.empty())
        return;
    m_queued.append(line).append("\r\n");
}

void ServerSocket::flushLines() {
    if (m_queued.isEmpty())
        return;
    // Taken out first: what the sends set off may queue again.
    const QByteArray text = std::exchange(m_queued, QByteArray());
    // A send may end a connection (an error found while flushing): walk a
    // snapshot and skip what is gone.
    std::vector<QPointer<QTcpSocket>> sockets;
    sockets.reserve(m_connections.size());
    for (const Connection& c : m_connections)
        sockets.emplace_back(c.socket);
    std::vector<QPointer<QTcpSocket>> lagging;
    qint64 total = 0;
    for (const QPointer<QTcpSocket>& socket : sockets) {
        if (!socket || !find(socket))
            continue;
        const bool behind = socket->bytesToWrite() > 0;
        socket->write(text);
        // A watcher that keeps up is sent the batch now, in one send, rather
        // than on a write notifier's turn; one that is behind waits for its
        // notifier, unless it is about to be cut off (a quick reader may only
        // be waiting for the event loop).
        if (!behind || socket->bytesToWrite() > kBacklogMax)
            socket->flush();
        const qint64 backlog = socket ? socket->bytesToWrite() : 0;
        if (backlog > kBacklogMax) {
            lagging.push_back(socket);
            continue;
        }
        total += backlog;
    }
    for (const QPointer<QTcpSocket>& socket : lagging) {
        if (socket)
            cut(socket);
    }
    // Together the watchers may hold no more than kBacklogTotalMax: the one
    // furthest behind goes first.
    while (total > kBacklogTotalMax) {
        QTcpSocket* furthest = nullptr;
        qint64 most = 0;
        for (const Connection& c : m_connections) {
            if (const qint64 backlog = c.socket->bytesToWrite(); backlog > most) {
                most = backlog;
                furthest = c.socket;
            }
        }
        if (!furthest)
            break;
        total -= most;
        cut(furthest);
    }
}

ServerSocket::Connection* ServerSocket::find(const QTcpSocket* socket) {
    const auto it = std::find_if(m_connections.begin(), m_connections.end(),
                                 [socket](const Connection& c) { return c.socket == socket; });
    return it == m_connections.end() ? nullptr : &*it;
}

ServerSocket::Connection* ServerSocket::findId(quint64 id) {
    const auto it = std::find_if(m_connections.begin(), m_connections.end(),
                                 [id](const Connection& c) { return c.id == id; });
    return it == m_connections.end() ? nullptr : &*it;
}

ClientSocket::~ClientSocket() {
    disconnect();
}

} // namespace relay
