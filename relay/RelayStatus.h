#pragma once
// What the status bar says about the network: panel 2 about the relay
// server's watchers, panel 1 about the client link. Each text written once.
#include "RelaySockets.h"

#include <QString>

namespace relay {

// "address (host)": how the log and the link's panel name the far end.
inline QString describe(const Peer& peer) {
    return peer.address + QStringLiteral(" (") + peer.host + QLatin1Char(')');
}

namespace status {

// A watcher has connected; its name is still being looked up.
inline const QString kWatcherConnected = QStringLiteral("Подключен");
inline QString watcherAccepted(const Peer& peer) {
    return QStringLiteral("Подключен: ") + peer.address;
}
// A watcher has left (panel 2), or the link has ended (panel 1).
inline const QString kDisconnected = QStringLiteral("Отключен");
inline QString linkedTo(const Peer& peer) {
    return QStringLiteral("Подключен к: ") + describe(peer);
}

} // namespace status
} // namespace relay
