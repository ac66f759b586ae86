// The relay inside the window, and the event log that records it.
// Server road: ExecCmd -> relayBroadcast -> every watcher, in connection order;
// a watcher's text -> log only.
// Link road: SendCmd -> clientLinkSend -> the other console; a read from it ->
// its first nine characters -> LineBuf/LineLen -> ExecCmd.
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
    connect(&ServerSocket1, &QTcpServer::acceptError, this,
            [this] { dialogs().error(this, ServerSocket1.errorString()); });

    // toggled, not clicked: the link clears the box by code and that must run
    // the same handling as the operator's click.
    connect(CheckBox5, &QCheckBox::toggled, this, &TForm1::CheckBox5Click);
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
    const auto result =
        eventlog::append(eventlog::kFileName, eventlog::entry(QTime::currentTime(), text));
    const auto buttons = QMessageBox::Ok | QMessageBox::Cancel;
    const QString caption = QStringLiteral("File Error");
    if (result == eventlog::Result::OpenFailed)
        dialogs().message(this, QStringLiteral("Не удалось открыть или создать файл"), caption,
                          buttons);
    else if (result == eventlog::Result::CloseFailed)
        dialogs().message(this, QStringLiteral("Ошибка закрытия файла"), caption, buttons);
}

// ---- relay server -----------------------------------------------------------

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
    Log(QStringLiteral("Подключился: ") + describe(peer));
    ServerRelayOn = true;
}

void TForm1::ServerSocket1ClientDisconnect(const relay::Peer& peer) {
    StatusBar1->setPanelText(2, QStringLiteral("Отключен"));
    Log(QStringLiteral("Отсоеденился: ") + describe(peer));
    // The watchers still connected keep receiving.
    ServerRelayOn = ServerSocket1.activeConnections() > 0;
}

void TForm1::ServerSocket1ClientRead(const relay::Peer& peer, const QByteArray& text) {
    Log(QLatin1Char('[') + peer.address + QStringLiteral("] ") + cp1251::decode(text));
}

void TForm1::ServerSocket1Lagging(const relay::Peer& peer) {
    Log(QStringLiteral("Не принимает данные, отключен: ") + describe(peer));
}

void TForm1::relayBroadcast(const QByteArray& line) {
    ServerSocket1.broadcast(line);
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
    m_linkPeer = relay::peerOf(ClientSocket1);
    const QString text = QStringLiteral("Подключен к: ") + describe(m_linkPeer);
    StatusBar1->setPanelText(1, text);
    Log(text);
}

void TForm1::ClientSocket1Disconnect() {
    StatusBar1->setPanelText(1, QStringLiteral("Отключен"));
    Log(QStringLiteral("Отключился от: ") + describe(m_linkPeer));
    ClientLinkUp = false;
    CheckBox5->setChecked(false);
}

void TForm1::ClientSocket1Read() {
    const QByteArray received = ClientSocket1.readAll();
    if (received.isEmpty())
        return;
    LineLen = relay::takePiece(
        std::string_view(received.constData(), static_cast<size_t>(received.size())), LineBuf);
    ExecCmd();
}

void TForm1::clientLinkSend(const QByteArray& line) {
    if (ClientSocket1.state() == QAbstractSocket::ConnectedState)
        ClientSocket1.write(line);
}
