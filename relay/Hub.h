#pragma once
// The console's network side: the relay server that forwards every report
// line to its watchers, the client link to another console's relay, and the
// event log "log.txt" that records what happens on both.
// Server road: broadcast() -> every watcher, in connection order, each line
// ended by CR LF; a watcher's text -> its budget -> the log only.
// Uplink road (the client link): sendOverUplink() -> the other console; its
// stream -> readUplinkBytes() -> the caller's intake -> frameUplink() -> whole
// lines (UplinkFraming) -> the caller's line accumulator.
// The hub writes every log entry itself, after telling its listeners of the
// event, and it knows itself whether anyone is watching. A log that cannot
// be written is told through logFailed(), at once for the operator's own
// actions and from the event loop for what the network did. No widgets.
#include "relay/EventLog.h"
#include "relay/RelaySockets.h"
#include "relay/UplinkFraming.h"

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTimer>
#include <array>
#include <chrono>
#include <cstdint>
#include <string_view>

namespace relay {

class Hub : public QObject {
    Q_OBJECT
public:
    // Watcher connect and disconnect entries written in one second at most;
    // the rest are counted in one entry a second.
    static constexpr int kWatcherEntriesPerBurst = 20;
    static constexpr std::chrono::milliseconds kWatcherBurst{1000};

    explicit Hub(QObject* parent = nullptr);

    // ---- relay server
    // All interfaces (the default) or one address only; used from the next start.
    void setListenAddress(const QHostAddress& address) { m_server.setListenAddress(address); }
    // Starts the relay on `port`, or stops it, and logs that. A listen that
    // fails (the port in use, or below 1024 without the capability) is not
    // logged: false, and relayError() says why.
    bool setRelayActive(bool on, quint16 port);
    QString relayError() const;
    // Someone watches: report lines go out to them.
    bool watched() const { return m_server.activeConnections() > 0; }
    // Sends one report line, ended by CR LF, to every watcher.
    void broadcast(const QByteArray& line) { m_server.broadcastLine(line); }
    ServerSocket& server() { return m_server; }
    const ServerSocket& server() const { return m_server; }

    // ---- the uplink: the client link to another console's relay
    void connectUplink(const QString& host, quint16 port) { m_uplink.connectToHost(host, port); }
    // Ends the link; a connected one lets its last command out first.
    void closeUplink();
    void abortUplink() { m_uplink.abort(); }
    // Neither connected nor connecting.
    bool uplinkIdle() const { return m_uplink.state() == QAbstractSocket::UnconnectedState; }
    // Connected: commands go over the link, its lines are interpreted.
    bool uplinkUp() const { return m_uplinkUp; }
    // Holds the watchers' writes until it goes: one write each for all the
    // lines broadcast meanwhile (a received chunk's lines).
    ServerSocket::Batch batch() { return ServerSocket::Batch(m_server); }
    // Sends one staged command line, its LF included, while connected.
    void sendOverUplink(const QByteArray& line);
    // What the link has read since the last call.
    QByteArray readUplinkBytes() { return m_uplink.readAll(); }
    // Frames bytes the link read: onLine consumes each whole line from the
    // accumulator, which the caller shares with its other report source.
    template <size_t N, class OnLine>
    void frameUplink(std::string_view received, std::array<char, N>& buf, std::uint8_t& len,
                     OnLine&& onLine) {
        m_uplinkFraming.take(received, buf, len, onLine);
    }
    const QTcpSocket& uplinkSocket() const { return m_uplink; }

    // ---- event log
    // Appends one entry for the operator's own action.
    void log(const QString& text);
    const eventlog::Alerts& logAlerts() const { return m_logAlerts; }

Q_SIGNALS:
    // The server's watcher events, before they are logged.
    void clientConnect(const relay::Peer& peer);
    void clientAccept(const relay::Peer& peer);
    void clientDisconnect(const relay::Peer& peer);
    // The link's events, before they are logged.
    void uplinkConnected(const relay::Peer& peer);
    void uplinkDisconnected(const relay::Peer& peer);
    void uplinkReadyRead();
    // A link that could not connect, or failed; from the event loop.
    void uplinkError(const QString& text);
    // The log could not be written: a modal box should say `text`.
    void logFailed(const QString& text);

private:
    void logNetworkEvent(const QString& text);
    void logWatcherEvent(bool connected, const QString& text);
    void summariseWatchers();
    void writeLog(const QString& text, eventlog::Alerts::Origin origin);
    void onUplinkConnected();
    void onUplinkDisconnected();

    ServerSocket m_server;
    ClientSocket m_uplink;
    Peer m_uplinkPeer; // kept from the connection: a closed socket forgets it
    UplinkFraming m_uplinkFraming;
    bool m_uplinkUp = false;
    std::chrono::steady_clock::time_point m_burstStart{};
    int m_burstEntries = 0;
    quint16 m_relayPort = 0; // the port of the last start
    qint64 m_connectsUntold = 0;
    qint64 m_disconnectsUntold = 0;
    QTimer m_watcherSummary;
    eventlog::Alerts m_logAlerts{[this](const QString& text) { Q_EMIT logFailed(text); }};
};

} // namespace relay
