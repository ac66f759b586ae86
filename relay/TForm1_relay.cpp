// The relay inside the window, and the event log that records it.
// Server road: ExecCmd -> relayBroadcast -> every watcher, in connection order,
// each line ended by CR LF; a watcher's text -> its budget -> log only.
// Link road: SendCmd -> clientLinkSend -> the other console; the stream from
// it -> whole lines (LinkFraming) -> LineBuf/LineLen -> ExecCmd.
#include "Cp1251.h"
#include "EventLog.h"
#include "LinkPiece.h"
#include "TForm1.h"
#include "Widgets.h"

#include <QCheckBox>
#include <QSignalBlocker>
#include <string_view>

namespace {

QString describe(const relay::Peer& peer) {
    return peer.address + QStringLiteral(" (") + peer.host + QLatin1Char(')');
}

// A watcher is named by its host when it has one, else by its address alone.
QString describeWatcher(const relay::Peer& peer) {
    return peer.host.isEmpty() ? peer.address : describe(peer);
}

// What a link reads at once: as much as a watcher may (the rest waits in the
// kernel, so a flooding relay costs bounded memory).
constexpr qint64 kLinkReadBufferSize = relay::ServerSocket::kReadBufferSize;

} // namespace

void TForm1::setupRelay() {
    connect(CheckBox6, &QCheckBox::toggled, this, &TForm1::CheckBox6Click);
    connect(&ServerSocket1, &relay::ServerSocket::clientConnect, this,
            &TForm1::ServerSocket1ClientConnect);
    connect(&ServerSocket1, &relay::ServerSocket::clientAccept, this, &TForm1::ServerSocket1Accept);
    connect(&ServerSocket1, &relay::ServerSocket::clientDisconnect, this,
            &TForm1::ServerSocket1ClientDisconnect);
    connect(&ServerSocket1, &relay::ServerSocket::clientRead, this,
            &TForm1::ServerSocket1ClientRead);
    connect(&ServerSocket1, &relay::ServerSocket::clientLagging, this,
            &TForm1::ServerSocket1Lagging);
    connect(&ServerSocket1, &relay::ServerSocket::clientDropped, this,
            &TForm1::ServerSocket1Dropped);
    connect(&ServerSocket1, &relay::ServerSocket::refused, this, &TForm1::ServerSocket1Refused);
    connect(&ServerSocket1, &relay::ServerSocket::refusedMore, this,
            &TForm1::ServerSocket1RefusedMore);
    connect(&ServerSocket1, &relay::ServerSocket::acceptPaused, this, &TForm1::ServerSocket1Paused);

    // toggled, not clicked: the link clears the box by code and that must run
    // the same handling as the operator's click.
    connect(CheckBox5, &QCheckBox::toggled, this, &TForm1::CheckBox5Click);
    ClientSocket1.setReadBufferSize(kLinkReadBufferSize);
    connect(&ClientSocket1, &QTcpSocket::connected, this, &TForm1::ClientSocket1Connect);
    connect(&ClientSocket1, &QTcpSocket::disconnected, this, &TForm1::ClientSocket1Disconnect);
    connect(&ClientSocket1, &QTcpSocket::readyRead, this, &TForm1::ClientSocket1Read);
    connect(&ClientSocket1, &QTcpSocket::errorOccurred, this,
            [this](QAbstractSocket::SocketError error) {
                if (error == QAbstractSocket::RemoteHostClosedError)
                    return; // the ordinary end of a link: ClientSocket1Disconnect tells of it
                // Shown from the event loop, not from inside the socket's own signal.
                QMetaObject::invokeMethod(
                    this,
                    [this, text = ClientSocket1.errorString()] { dialogs().error(this, text); },
                    Qt::QueuedConnection);
            });
}

// ---- event log --------------------------------------------------------------

void TForm1::Log(const QString& text) {
    writeLog(text, eventlog::Alerts::Origin::Operator);
}

void TForm1::logWatcherEvent(const QString& text) {
    writeLog(text, eventlog::Alerts::Origin::Network);
}

void TForm1::writeLog(const QString& text, eventlog::Alerts::Origin origin) {
    m_logAlerts.report(
        eventlog::append(eventlog::kFileName, eventlog::entry(QTime::currentTime(), text)), origin);
}

// ---- relay server -----------------------------------------------------------

void TForm1::setRelayAddress(const QHostAddress& address) {
    ServerSocket1.setListenAddress(address);
}

void TForm1::CheckBox6Click() {
    const bool on = CheckBox6->isChecked();
    const int port = UpDown2->position();
    if (!ServerSocket1.setActive(on, static_cast<quint16>(port))) {
        // Port in use, or below 1024 without the capability: the box shows
        // what the server really does.
        const QString why = ServerSocket1.errorString();
        {
            const QSignalBlocker blocker(CheckBox6);
            CheckBox6->setChecked(false);
        }
        StatusBar1->setPanelText(2, QString());
        ServerRelayOn = false;
        dialogs().error(this, why);
        return;
    }
    if (!on) {
        StatusBar1->setPanelText(2, QString());
        ServerRelayOn = false;
    }
    Log((on ? QStringLiteral("Активирован сервер с портом ")
            : QStringLiteral("Деактивирован сервер с портом ")) +
        QString::number(port));
}

void TForm1::ServerSocket1ClientConnect(const relay::Peer&) {
    StatusBar1->setPanelText(2, QStringLiteral("Подключен"));
    ServerRelayOn = true;
}

void TForm1::ServerSocket1Accept(const relay::Peer& peer) {
    StatusBar1->setPanelText(2, QStringLiteral("Подключен: ") + peer.address);
    logWatcherEvent(QStringLiteral("Подключился: ") + describeWatcher(peer));
    ServerRelayOn = true;
}

void TForm1::ServerSocket1ClientDisconnect(const relay::Peer& peer) {
    StatusBar1->setPanelText(2, QStringLiteral("Отключен"));
    logWatcherEvent(QStringLiteral("Отсоеденился: ") + describeWatcher(peer));
    // The watchers still connected keep receiving.
    ServerRelayOn = ServerSocket1.activeConnections() > 0;
}

void TForm1::ServerSocket1ClientRead(const relay::Peer& peer, const QByteArray& text) {
    logWatcherEvent(QLatin1Char('[') + peer.address + QStringLiteral("] ") + cp1251::decode(text));
}

void TForm1::ServerSocket1Lagging(const relay::Peer& peer) {
    logWatcherEvent(QStringLiteral("Не принимает данные, отключен: ") + describeWatcher(peer));
}

void TForm1::ServerSocket1Dropped(const relay::Peer& peer, qint64 bytes) {
    logWatcherEvent(
        QStringLiteral("Не записано в журнал от %1: %2 байт").arg(peer.address).arg(bytes));
}

void TForm1::ServerSocket1Refused(const QString& address) {
    logWatcherEvent(QStringLiteral("Отказано в подключении (не более %1 наблюдателей): %2")
                        .arg(relay::ServerSocket::kMaxWatchers)
                        .arg(address));
}

void TForm1::ServerSocket1RefusedMore(qint64 count) {
    logWatcherEvent(QStringLiteral("Отказано в подключении ещё: %1").arg(count));
}

void TForm1::ServerSocket1Paused(QAbstractSocket::SocketError error, const QString& text) {
    const QString why = error == QAbstractSocket::SocketResourceError && text.isEmpty()
                            ? QStringLiteral("не хватает дескрипторов")
                            : text;
    logWatcherEvent(QStringLiteral("Приём подключений приостановлен: ") + why);
}

void TForm1::relayBroadcast(const QByteArray& line) {
    ServerSocket1.broadcastLine(line);
}

// ---- client link ------------------------------------------------------------

void TForm1::CheckBox5Click() {
    const bool wanted = CheckBox5->isChecked();
    SpeedButton1->setEnabled(!wanted);
    if (!wanted) {
        if (ClientSocket1.state() == QAbstractSocket::ConnectedState)
            ClientSocket1.disconnectFromHost(); // lets the last command out first
        else
            ClientSocket1.abort();
        return;
    }
    if (ClientSocket1.state() != QAbstractSocket::UnconnectedState) {
        ClientSocket1.abort();
        if (!CheckBox5->isChecked())
            return; // the closing link cleared the box
    }
    const auto address =
        dialogs().inputQuery(this, QStringLiteral("Computer to connect to"),
                             QStringLiteral("Address Name:"), QStringLiteral("127.0.0.1"));
    if (!address || address->isEmpty() || !CheckBox5->isChecked())
        return;
    ClientSocket1.connectToHost(*address, static_cast<quint16>(UpDown1->position()));
}

void TForm1::ClientSocket1Connect() {
    ClientLinkUp = true;
    ClientSocket1.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_linkPeer = relay::peerOf(ClientSocket1);
    // A new stream: its framing is not known yet, and a fragment that another
    // source left in the line buffer is not its own.
    m_linkFraming.reset();
    LineLen = 0;
    const QString text = QStringLiteral("Подключен к: ") + describe(m_linkPeer);
    StatusBar1->setPanelText(1, text);
    Log(text);
}

void TForm1::ClientSocket1Disconnect() {
    StatusBar1->setPanelText(1, QStringLiteral("Отключен"));
    Log(QStringLiteral("Отключился от: ") + describe(m_linkPeer));
    ClientLinkUp = false;
    LineLen = 0; // a line the link left unfinished is never shown
    CheckBox5->setChecked(false);
}

void TForm1::ClientSocket1Read() {
    const QByteArray received = ClientSocket1.readAll();
    const relay::ServerSocket::Batch batch(ServerSocket1); // one write per watcher for the read
    m_linkFraming.take(std::string_view(received.constData(), static_cast<size_t>(received.size())),
                       LineBuf, LineLen, [this] { ExecCmd(); });
}

void TForm1::clientLinkSend(const QByteArray& line) {
    if (ClientSocket1.state() == QAbstractSocket::ConnectedState)
        ClientSocket1.write(line);
}
