/*
 * Remembers the latest release and measures the next press against it, so events must arrive in
 * order.
 */
#include "widgets/KeyRepeat.h"

#include <QKeyEvent>

bool KeyRepeat::isRepeat(const QKeyEvent& event) {
    return isRepeat(event.type(), event.key(), event.isAutoRepeat(), event.timestamp());
}

bool KeyRepeat::isRepeat(QEvent::Type type, int key, bool flagged, std::uint64_t timestamp) {
    if (type == QEvent::KeyRelease) {
        m_releasedKey = key;
        m_releasedAt = timestamp;
        return flagged;
    }
    if (type != QEvent::KeyPress)
        return false;
    const bool afterRelease = key == m_releasedKey && timestamp != 0 && m_releasedAt != 0;
    // X timestamps are 32-bit milliseconds that wrap; the gap is taken the same way.
    const auto gap = static_cast<std::uint32_t>(timestamp - m_releasedAt);
    const bool soon = afterRelease && gap <= static_cast<std::uint32_t>(kWindow.count());
    // Whichever press comes next uses the release up, even one of another key.
    m_releasedKey = 0;
    return flagged || soon;
}
