#pragma once
// What a profile (--profile FILE) keeps of the main window, from its layout
// tables: the port's name, speed and DTR/RTS boxes, the relay server's and
// the client link's ports, every track bar's position and every edit box's
// text (not the command lines, whose text is never kept, nor the read-only
// boxes). Needs no window: start-up checks a file against it first.
#include "cli/Profile.h"

namespace profilefields {

inline const QString kPort = QStringLiteral("port");
inline const QString kRelay = QStringLiteral("relay");
inline const QString kSelectors = QStringLiteral("selectors");
inline const QString kBoxes = QStringLiteral("boxes");

profile::Schema schema();

} // namespace profilefields
