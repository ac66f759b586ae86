#pragma once
// What the status bar says about the network: panel 2 about the relay
// server's watchers, panel 1 about the client link. Each text written once and
// made in the window's language when it is shown; the log's entries stay in
// Russian whatever the window's language.
#include "relay/RelaySockets.h"

#include <QCoreApplication>
#include <QString>

namespace relay {

// "address (host)": how the log and the link's panel name the far end.
inline QString describe(const Peer& peer) {
    return peer.address + QStringLiteral(" (") + peer.host + QLatin1Char(')');
}

namespace status {

// The catalogue's context of these texts.
struct Texts {
    Q_DECLARE_TR_FUNCTIONS(RelayStatus)
};

// A watcher has connected; its name is still being looked up.
inline QString watcherConnected() {
    return Texts::tr("Подключен");
}
inline QString watcherAccepted(const Peer& peer) {
    return Texts::tr("Подключен: %1").arg(peer.address);
}
// A watcher has left (panel 2), or the link has ended (panel 1).
inline QString disconnected() {
    return Texts::tr("Отключен");
}
// The link is up: the panel's text, and the log's entry in Russian.
inline constexpr const char* kLinkedTo = QT_TRANSLATE_NOOP("RelayStatus", "Подключен к: %1");
inline QString linkedTo(const Peer& peer) {
    return Texts::tr(kLinkedTo).arg(describe(peer));
}
inline QString linkedToEntry(const Peer& peer) {
    return QString::fromUtf8(kLinkedTo).arg(describe(peer));
}

// Why a listen on a port below 1024 was refused, and the two ways out.
inline QString lowPortRefused(quint16 port) {
    return Texts::tr("Порты ниже 1024 (здесь %1) Linux открывает только программе с правом "
                     "cap_net_bind_service. Дайте его один раз:\n"
                     "sudo setcap cap_net_bind_service=+ep %2\n"
                     "или понизьте первый непривилегированный порт:\n"
                     "sudo sysctl net.ipv4.ip_unprivileged_port_start=%1")
        .arg(port)
        .arg(QCoreApplication::applicationFilePath());
}

} // namespace status
} // namespace relay
