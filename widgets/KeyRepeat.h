#pragma once
// Tells a key's own press from the presses its key repeat makes. Under X a
// held key repeats as release/press pairs that carry the same server
// timestamp. Qt flags such a pair as auto-repeated only when it finds the
// press already read from the X connection as it handles the release; when
// the pair is split across two reads, both come unflagged, and a held Enter
// would send again. So a press also counts as a repeat when it follows a
// release of the same key within kWindow by the events' own timestamps.
// Events without a timestamp (0: made by the program or a test) are judged by
// Qt's flag alone.
#include <QEvent>
#include <chrono>
#include <cstdint>

class QKeyEvent;

class KeyRepeat {
public:
    // Longer than the gap inside a repeat pair (none), shorter than any key
    // really let go and pressed again.
    static constexpr std::chrono::milliseconds kWindow{30};

    // Call with every key press and release the widget gets; true for a
    // press that only repeats the key already down.
    bool isRepeat(const QKeyEvent& event);
    bool isRepeat(QEvent::Type type, int key, bool flagged, std::uint64_t timestamp);

private:
    int m_releasedKey = 0;
    std::uint64_t m_releasedAt = 0;
};
