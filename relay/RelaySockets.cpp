#include "RelaySockets.h"

#include <QPointer>
#include <algorithm>

namespace relay {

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
}

ServerSocket::~ServerSocket() {
    // The connections are our children; end them before the signals they
    // raise on closing could reach a half-destroyed owner.
    for (const Connection& c : m_connections) {
        c.socket->disconnect(this);
        delete c.socket;
    }
}

bool ServerSocket::setActive(bool on, quint16 port) {
    close();
    closeConnections();
    if (!on)
        return true;
    return listen(QHostAddress::Any, port);
}

QTcpSocket* ServerSocket::connection(int index) const {
    return m_connections.at(static_cast<size_t>(index)).socket;
}

void ServerSocket::takePending() {
    while (QTcpSocket* socket = nextPendingConnection()) {
        const Peer peer = peerOf(*socket);
        m_connections.push_back({socket, peer});
        connect(socket, &QTcpSocket::disconnected, this,
                [this, socket] { dropConnection(socket); });
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            if (const Connection* c = find(socket)) {
                const Peer peer = c->peer;
                Q_EMIT clientRead(peer, socket->readAll());
            }
        });
        Q_EMIT clientConnect(peer);
        Q_EMIT clientAccept(peer);
    }
}

void ServerSocket::dropConnection(QTcpSocket* socket) {
    const Connection* c = find(socket);
    if (!c)
        return;
    const Peer peer = c->peer;
    m_connections.erase(m_connections.begin() + (c - m_connections.data()));
    socket->disconnect(this);
    socket->deleteLater();
    Q_EMIT clientDisconnect(peer);
}

void ServerSocket::closeConnections() {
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

void ServerSocket::broadcast(const QByteArray& text) {
    // A send may end a connection (an error found while flushing): walk a
    // snapshot and skip what is gone.
    std::vector<QPointer<QTcpSocket>> sockets;
    for (const Connection& c : m_connections)
        sockets.emplace_back(c.socket);
    std::vector<QPointer<QTcpSocket>> lagging;
    for (const QPointer<QTcpSocket>& socket : sockets) {
        if (!socket || !find(socket))
            continue;
        socket->write(text);
        if (socket->bytesToWrite() > kBacklogMax) {
            socket->flush(); // a quick reader may only be waiting for the event loop
            if (socket && socket->bytesToWrite() > kBacklogMax)
                lagging.push_back(socket);
        }
    }
    for (const QPointer<QTcpSocket>& socket : lagging) {
        const Connection* c = socket ? find(socket) : nullptr;
        if (!c)
            continue;
        const Peer peer = c->peer;
        Q_EMIT clientLagging(peer);
        if (!socket) // the log's box may have let the event loop run
            continue;
        socket->abort();
        dropConnection(socket);
    }
}

const ServerSocket::Connection* ServerSocket::find(const QTcpSocket* socket) const {
    const auto it = std::find_if(m_connections.begin(), m_connections.end(),
                                 [socket](const Connection& c) { return c.socket == socket; });
    return it == m_connections.end() ? nullptr : &*it;
}

ClientSocket::~ClientSocket() {
    disconnect();
}

} // namespace relay
