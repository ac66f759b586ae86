#include "relay/Hub.h"

#include "protocol/Cp1251.h"
#include "relay/RelayStatus.h"

#include <QTime>
#include <utility>

namespace relay {

namespace {

// A watcher is named by its host when it has one, else by its address alone.
QString describeWatcher(const Peer& peer) {
    return peer.host.isEmpty() ? peer.address : describe(peer);
}

// What a link reads at once: as much as a watcher may (the rest waits in the
// kernel, so a flooding relay costs bounded memory).
constexpr qint64 kUplinkReadBufferSize = ServerSocket::kReadBufferSize;

} // namespace

Hub::Hub(QObject* parent) : QObject(parent) {
    // Listeners hear of a watcher first; the log entry follows.
    connect(&m_server, &ServerSocket::clientConnect, this, &Hub::clientConnect);
    connect(&m_server, &ServerSocket::clientAccept, this, &Hub::clientAccept);
    connect(&m_server, &ServerSocket::clientDisconnect, this, &Hub::clientDisconnect);
    connect(&m_server, &ServerSocket::clientAccept, this, [this](const Peer& peer) {
        logWatcherEvent(true, QStringLiteral("Подключился: ") + describeWatcher(peer));
    });
    connect(&m_server, &ServerSocket::clientDisconnect, this, [this](const Peer& peer) {
        logWatcherEvent(false, QStringLiteral("Отсоеденился: ") + describeWatcher(peer));
    });
    m_watcherSummary.setInterval(kWatcherBurst);
    connect(&m_watcherSummary, &QTimer::timeout, this, &Hub::summariseWatchers);
    connect(&m_server, &ServerSocket::clientRead, this,
            [this](const Peer& peer, const QByteArray& text) {
                logNetworkEvent(QLatin1Char('[') + peer.address + QStringLiteral("] ") +
                                cp1251::decode(text));
            });
    connect(&m_server, &ServerSocket::clientLagging, this, [this](const Peer& peer) {
        logNetworkEvent(QStringLiteral("Не принимает данные, отключен: ") + describeWatcher(peer));
    });
    connect(&m_server, &ServerSocket::clientDropped, this, [this](const Peer& peer, qint64 bytes) {
        logNetworkEvent(
            QStringLiteral("Не записано в журнал от %1: %2 байт").arg(peer.address).arg(bytes));
    });
    connect(&m_server, &ServerSocket::refused, this, [this](const QString& address) {
        logNetworkEvent(QStringLiteral("Отказано в подключении (не более %1 наблюдателей): %2")
                            .arg(ServerSocket::kMaxWatchers)
                            .arg(address));
    });
    connect(&m_server, &ServerSocket::refusedMore, this, [this](qint64 count) {
        logNetworkEvent(QStringLiteral("Отказано в подключении ещё: %1").arg(count));
    });
    connect(&m_server, &ServerSocket::acceptPaused, this,
            [this](QAbstractSocket::SocketError error, const QString& text) {
                const QString why = error == QAbstractSocket::SocketResourceError && text.isEmpty()
                                        ? QStringLiteral("не хватает дескрипторов")
                                        : text;
                logNetworkEvent(QStringLiteral("Приём подключений приостановлен: ") + why);
            });

    m_uplink.setReadBufferSize(kUplinkReadBufferSize);
    connect(&m_uplink, &QTcpSocket::connected, this, &Hub::onUplinkConnected);
    connect(&m_uplink, &QTcpSocket::disconnected, this, &Hub::onUplinkDisconnected);
    connect(&m_uplink, &QTcpSocket::readyRead, this, &Hub::uplinkReadyRead);
    connect(&m_uplink, &QTcpSocket::errorOccurred, this,
            [this](QAbstractSocket::SocketError error) {
                if (error == QAbstractSocket::RemoteHostClosedError)
                    return; // the ordinary end of a link: uplinkDisconnected tells of it
                // Told from the event loop, not from inside the socket's own signal.
                QMetaObject::invokeMethod(
                    this, [this, text = m_uplink.errorString()] { Q_EMIT uplinkError(text); },
                    Qt::QueuedConnection);
            });
}

bool Hub::setRelayActive(bool on, quint16 port) {
    m_relayPort = port;
    if (!m_server.setActive(on, port))
        return false;
    summariseWatchers(); // the counts of the connections just ended come first
    log((on ? QStringLiteral("Активирован сервер с портом ")
            : QStringLiteral("Деактивирован сервер с портом ")) +
        QString::number(port));
    return true;
}

QString Hub::relayError() const {
    const QString text = m_server.errorString();
    // The library says only that the address is protected.
    if (m_server.serverError() == QAbstractSocket::SocketAccessError && m_relayPort < 1024)
        return text + QStringLiteral("\n\n") + status::lowPortRefused(m_relayPort);
    return text;
}

void Hub::closeUplink() {
    if (m_uplink.state() == QAbstractSocket::ConnectedState)
        m_uplink.disconnectFromHost(); // lets the last command out first
    else
        m_uplink.abort();
}

void Hub::sendOverUplink(const QByteArray& line) {
    if (m_uplink.state() == QAbstractSocket::ConnectedState)
        m_uplink.write(line);
}

void Hub::onUplinkConnected() {
    m_uplinkUp = true;
    m_uplink.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_uplinkPeer = peerOf(m_uplink);
    // A new stream: its framing is not known yet.
    m_uplinkFraming.reset();
    Q_EMIT uplinkConnected(m_uplinkPeer);
    log(status::linkedToEntry(m_uplinkPeer));
}

void Hub::onUplinkDisconnected() {
    m_uplinkUp = false;
    Q_EMIT uplinkDisconnected(m_uplinkPeer);
    log(QStringLiteral("Отключился от: ") + describe(m_uplinkPeer));
}

// A storm of connections costs the log at most kWatcherEntriesPerBurst
// entries a second, then one entry a second with the counts of the rest.
void Hub::logWatcherEvent(bool connected, const QString& text) {
    const auto now = std::chrono::steady_clock::now();
    if (now - m_burstStart >= kWatcherBurst) {
        m_burstStart = now;
        m_burstEntries = 0;
    }
    if (m_burstEntries < kWatcherEntriesPerBurst) {
        ++m_burstEntries;
        logNetworkEvent(text);
        return;
    }
    ++(connected ? m_connectsUntold : m_disconnectsUntold);
    if (!m_watcherSummary.isActive())
        m_watcherSummary.start();
}

void Hub::summariseWatchers() {
    if (m_connectsUntold == 0 && m_disconnectsUntold == 0) {
        m_watcherSummary.stop();
        return;
    }
    logNetworkEvent(QStringLiteral("Не записано в журнал: подключений %1, отключений %2")
                        .arg(std::exchange(m_connectsUntold, 0))
                        .arg(std::exchange(m_disconnectsUntold, 0)));
}

void Hub::log(const QString& text) {
    writeLog(text, eventlog::Alerts::Origin::Operator);
}

void Hub::logNetworkEvent(const QString& text) {
    writeLog(text, eventlog::Alerts::Origin::Network);
}

void Hub::writeLog(const QString& text, eventlog::Alerts::Origin origin) {
    m_logAlerts.report(
        eventlog::append(eventlog::kFileName, eventlog::entry(QTime::currentTime(), text)), origin);
}

} // namespace relay
