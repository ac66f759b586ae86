// The window's side of the network (relay::Hub owns the relay server, the
// client link and the event log). Server road: ExecCmd -> Hub::broadcast ->
// every watcher. Link road: SendCmd -> Hub::sendOverUplink -> the other
// console; its bytes -> ClientSocket1Read -> takeChunk (the port's intake) ->
// LineBuf/LineLen -> ExecCmd.
#include "app/TForm1.h"
#include "relay/RelayStatus.h"
#include "widgets/Widgets.h"

#include <QCheckBox>
#include <QSignalBlocker>

void TForm1::setupRelay() {
    connect(CheckBox6, &QCheckBox::toggled, this, &TForm1::CheckBox6Click);
    connect(&m_hub, &relay::Hub::clientConnect, this, &TForm1::ServerSocket1ClientConnect);
    connect(&m_hub, &relay::Hub::clientAccept, this, &TForm1::ServerSocket1Accept);
    connect(&m_hub, &relay::Hub::clientDisconnect, this, &TForm1::ServerSocket1ClientDisconnect);
    // toggled, not clicked: the link clears the box by code and that must run
    // the same handling as the operator's click.
    connect(CheckBox5, &QCheckBox::toggled, this, &TForm1::CheckBox5Click);
    connect(&m_hub, &relay::Hub::uplinkConnected, this, &TForm1::ClientSocket1Connect);
    connect(&m_hub, &relay::Hub::uplinkDisconnected, this, &TForm1::ClientSocket1Disconnect);
    connect(&m_hub, &relay::Hub::uplinkReadyRead, this, &TForm1::ClientSocket1Read);
    connect(&m_hub, &relay::Hub::uplinkError, this,
            [this](const QString& text) { dialogs().error(this, text); });
    connect(&m_hub, &relay::Hub::logFailed, this, [this](const QString& text) {
        dialogs().message(this, text, QStringLiteral("File Error"),
                          QMessageBox::Ok | QMessageBox::Cancel);
    });
    updateReaderPace(); // nobody watches yet
}

void TForm1::setRelayAddress(const QHostAddress& address) {
    m_hub.setListenAddress(address);
}

// ---- relay server -----------------------------------------------------------

void TForm1::CheckBox6Click() {
    const bool on = CheckBox6->isChecked();
    if (!m_hub.setRelayActive(on, static_cast<quint16>(UpDown2->position()))) {
        // Port in use, or below 1024 without the capability: the box shows
        // what the server really does.
        {
            const QSignalBlocker blocker(CheckBox6);
            CheckBox6->setChecked(false);
        }
        StatusBar1->setPanelText(StatusBar::Panel::Relay, QString());
        dialogs().error(this, m_hub.relayError());
        return;
    }
    if (!on)
        StatusBar1->setPanelText(StatusBar::Panel::Relay, QString());
    updateReaderPace(); // a relay switched off has let its watchers go
}

void TForm1::ServerSocket1ClientConnect(const relay::Peer&) {
    StatusBar1->setPanelText(StatusBar::Panel::Relay, relay::status::watcherConnected());
    updateReaderPace();
}

void TForm1::ServerSocket1Accept(const relay::Peer& peer) {
    StatusBar1->setPanelText(StatusBar::Panel::Relay, relay::status::watcherAccepted(peer));
}

void TForm1::ServerSocket1ClientDisconnect(const relay::Peer&) {
    StatusBar1->setPanelText(StatusBar::Panel::Relay, relay::status::disconnected());
    updateReaderPace();
}

// ---- client link ------------------------------------------------------------

void TForm1::CheckBox5Click() {
    const bool wanted = CheckBox5->isChecked();
    SpeedButton1->setEnabled(!wanted);
    if (!wanted) {
        m_hub.closeUplink();
        return;
    }
    if (!m_hub.uplinkIdle()) {
        m_hub.abortUplink();
        if (!CheckBox5->isChecked())
            return; // the closing link cleared the box
    }
    const auto address =
        dialogs().inputQuery(this, QStringLiteral("Computer to connect to"),
                             QStringLiteral("Address Name:"), QStringLiteral("127.0.0.1"));
    if (!address || address->isEmpty() || !CheckBox5->isChecked())
        return;
    m_hub.connectUplink(*address, static_cast<quint16>(UpDown1->position()));
}

void TForm1::ClientSocket1Connect(const relay::Peer& peer) {
    LineLen = 0; // a fragment that another source left is not the link's own
    m_lineFromEarlier = false;
    m_shown.sourceBegan(Readouts::Source::Uplink);
    StatusBar1->setPanelText(StatusBar::Panel::Uplink, relay::status::linkedTo(peer));
    updateReaderPace();
}

void TForm1::ClientSocket1Disconnect() {
    StatusBar1->setPanelText(StatusBar::Panel::Uplink, relay::status::disconnected());
    LineLen = 0; // a line the link left unfinished is never shown
    m_shown.sourceEnded(Readouts::Source::Uplink, Readouts::Why::LinkDropped);
    CheckBox5->setChecked(false);
    updateReaderPace();
}

void TForm1::ClientSocket1Read() {
    const QByteArray received = m_hub.readUplinkBytes();
    takeChunk(std::string_view(received.constData(), size_t(received.size())),
              std::chrono::steady_clock::now(), Readouts::Source::Uplink);
}
