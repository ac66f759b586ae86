#pragma once
// The relay's sockets. ServerSocket listens for watchers and keeps their
// connections in connection order: ExecCmd -> broadcast -> every connection.
// A watcher that stops reading is cut off once its unsent backlog passes
// kBacklogMax, so it cannot grow memory without bound or hold up the others.
// ClientSocket is the link to another console's relay.
#include <QHostAddress>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <vector>

namespace relay {

// An address in dotted numeric form; IPv4 peers of a dual-stack listener
// arrive as "::ffff:a.b.c.d" and are shown as "a.b.c.d".
QString dotted(const QHostAddress& address);

// What the log and the status bar say about the far end of a connection.
struct Peer {
    QString address; // dotted numeric
    QString host;    // as the socket layer resolved it, possibly empty
};
Peer peerOf(const QTcpSocket& socket);

class ServerSocket : public QTcpServer {
    Q_OBJECT
public:
    static constexpr qint64 kBacklogMax = qint64(1) << 20;

    explicit ServerSocket(QObject* parent = nullptr);
    ~ServerSocket() override;

    // Closes the listener and every connection; listens on the port if `on`.
    // False when the listen failed (errorString() says why).
    bool setActive(bool on, quint16 port);
    int activeConnections() const { return static_cast<int>(m_connections.size()); }
    QTcpSocket* connection(int index) const;
    // Sends the text to every connection, in connection order.
    void broadcast(const QByteArray& text);

Q_SIGNALS:
    void clientConnect(const relay::Peer& peer);
    void clientAccept(const relay::Peer& peer);
    void clientDisconnect(const relay::Peer& peer);
    void clientRead(const relay::Peer& peer, const QByteArray& text);
    void clientLagging(const relay::Peer& peer);

private:
    struct Connection {
        QTcpSocket* socket = nullptr; // a child of the server
        Peer peer;
    };
    const Connection* find(const QTcpSocket* socket) const;
    void takePending();
    void dropConnection(QTcpSocket* socket);
    void closeConnections();

    std::vector<Connection> m_connections;
};

// A client socket that goes quiet when destroyed: the window that owns it is
// half gone by then and must not hear of the closing.
class ClientSocket : public QTcpSocket {
    Q_OBJECT
public:
    using QTcpSocket::QTcpSocket;
    ~ClientSocket() override;
};

} // namespace relay
