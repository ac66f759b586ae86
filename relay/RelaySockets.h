#pragma once
// The relay's sockets. ServerSocket listens for watchers and keeps their
// connections in connection order: ExecCmd -> broadcastLine -> every
// connection, each line ended by CR LF and sent without delay (no Nagle).
// While the receive path takes in one chunk it holds a Batch: the chunk's
// lines then go to each watcher in one write when the chunk is done.
//
// No peer can make a watcher cost more than this:
// - at most kMaxWatchers at once (a connection whose far end has closed counts
//   no more, even before the event loop has heard of it); one more is
//   accepted and closed at once, and
//   refusals are told once per burst (the first, then a count once a second);
// - a watcher's unsent backlog at most kBacklogMax, all watchers' together at
//   most kBacklogTotalMax; the watcher furthest behind is cut off first; the
//   kernel holds at most about kSendBufferSize more for each;
// - what a watcher sends is read into at most kReadBufferSize at a time, and
//   only its TextBudget of it is passed on to the log; the rest is counted and
//   told once a second;
// - when descriptors run short, accepting pauses for kAcceptPause and then
//   resumes by itself; kDescriptorReserve descriptors are left for the log,
//   the serial port and the windows.
//
// The events about one watcher reach the window in their order. The accept
// and whatever follows it wait until the watcher's host name is known
// (PeerNames, at most PeerNames::kWait); the connection itself counts at once,
// so no report line is held back from it.
//
// ClientSocket is the link to another console's relay.
#include "relay/PeerNames.h"
#include "relay/TextBudget.h"

#include <QHostAddress>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <chrono>
#include <functional>
#include <vector>

namespace relay {

// An address in dotted numeric form; IPv4 peers of a dual-stack listener
// arrive as "::ffff:a.b.c.d" and are shown as "a.b.c.d".
QString dotted(const QHostAddress& address);

// What the log and the status bar say about the far end of a connection.
struct Peer {
    QString address; // dotted numeric
    QString host;    // its name, empty when it has none or none is known
};
Peer peerOf(const QTcpSocket& socket);

class ServerSocket : public QTcpServer {
    Q_OBJECT
public:
    static constexpr int kMaxWatchers = 64;
    static constexpr qint64 kBacklogMax = qint64(1) << 20;
    static constexpr qint64 kBacklogTotalMax = qint64(8) << 20;
    static constexpr qint64 kReadBufferSize = qint64(64) << 10;
    static constexpr int kSendBufferSize = 64 << 10; // the kernel's share of a backlog
    static constexpr int kDescriptorReserve = 32;
    static constexpr std::chrono::milliseconds kAcceptPause{1000};
    static constexpr std::chrono::milliseconds kNoteInterval{1000};
    static constexpr int kMaxWaitingForNames = 256;

    explicit ServerSocket(QObject* parent = nullptr);
    ~ServerSocket() override;

    // All interfaces (the default) or one address only.
    void setListenAddress(const QHostAddress& address) { m_listenAddress = address; }
    QHostAddress listenAddress() const { return m_listenAddress; }
    PeerNames& peerNames() { return m_names; }

    // Closes the listener and every connection; listens on the port if `on`.
    // False when the listen failed (errorString() says why).
    bool setActive(bool on, quint16 port);
    int activeConnections() const { return static_cast<int>(m_connections.size()); }
    // Sends the report line, ended by CR LF, to every connection in
    // connection order: at once, or while a Batch is open, when it ends.
    void broadcastLine(const QByteArray& line);
    // Adds the report line, ended by CR LF, to what flushLines() sends.
    void queueLine(const QByteArray& line);
    // Sends the queued lines to every connection in connection order, in
    // one write each; a watcher that keeps up has them at once.
    void flushLines();

    // Lines broadcast while a Batch lives are queued, and go out together
    // when the outermost Batch ends: a chunk of report lines costs each
    // watcher one write, not one per line.
    class Batch {
    public:
        explicit Batch(ServerSocket& server) : m_server(server) { ++m_server.m_batches; }
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;
        ~Batch() {
            if (--m_server.m_batches == 0)
                m_server.flushLines();
        }

    private:
        ServerSocket& m_server;
    };

Q_SIGNALS:
    void clientConnect(const relay::Peer& peer);
    void clientAccept(const relay::Peer& peer);
    void clientDisconnect(const relay::Peer& peer);
    void clientRead(const relay::Peer& peer, const QByteArray& text);
    // Text of the watcher's that was not passed on, in bytes, once a second.
    void clientDropped(const relay::Peer& peer, qint64 bytes);
    void clientLagging(const relay::Peer& peer);
    // The first connection refused in a burst, beyond kMaxWatchers.
    void refused(const QString& address);
    // Further refusals of the same burst, counted once a second.
    void refusedMore(qint64 count);
    // Accepting has paused, for want of descriptors (ResourceError with no
    // text: the reserve is reached) or an error of the listener; told once
    // until a watcher is accepted again.
    void acceptPaused(QAbstractSocket::SocketError error, const QString& text);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    using Event = std::function<void(const Peer&)>;
    struct Connection {
        QTcpSocket* socket = nullptr; // a child of the server
        quint64 id = 0;
        Peer peer;
        TextBudget budget;
    };
    struct Waiting {
        quint64 id = 0;
        Peer peer;
        std::vector<Event> events;
    };
    Connection* find(const QTcpSocket* socket);
    Connection* findId(quint64 id);
    void takePending();
    void readFrom(QTcpSocket* socket);
    void named(quint64 id, const QString& host);
    void tell(quint64 id, const Peer& peer, Event event);
    void cut(QTcpSocket* socket);
    void dropConnection(QTcpSocket* socket);
    void closeConnections();
    void dropClosed();
    void refuse(qintptr descriptor);
    void pause(QAbstractSocket::SocketError error, const QString& text);
    void note();

    std::vector<Connection> m_connections;
    std::vector<Waiting> m_waiting; // watchers whose name is still sought, in order
    PeerNames m_names;
    QHostAddress m_listenAddress{QHostAddress::Any};
    quint64 m_nextId = 1;
    QTimer m_resume;
    QTimer m_notes;
    bool m_refusing = false;
    qint64 m_refusedUntold = 0;
    bool m_pauseTold = false;
    QByteArray m_queued; // lines for the next flushLines(), each ended by CR LF
    int m_batches = 0;   // Batches open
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
