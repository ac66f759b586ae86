/*
 * Keeps lines in a ring of fixed size: add() cuts the text, drops old lines until it fits, then
 * stores it after the newest. dropOldest() moves head, count, byte total and first id together, so
 * ids stay matched to their lines.
 */
#include "widgets/LogLines.h"

#include <algorithm>

namespace {

qint64 bytesOf(const QString& text) {
    return static_cast<qint64>(text.size()) * qint64(sizeof(QChar));
}

// A line cut to the longest kept, marked so that nobody takes it for whole.
QString cutLine(const QString& text) {
    if (text.size() <= LogLines::kMaxLineChars)
        return text;
    // One place is left for the ellipsis; if the cut would split a surrogate pair, its first half
    // goes too.
    qsizetype keep = LogLines::kMaxLineChars - 1;
    if (text.at(keep - 1).isHighSurrogate())
        --keep;
    return text.left(keep) + QChar(0x2026);
}

} // namespace

LogLines::LogLines(int capacity, qint64 byteCapacity)
    : m_ring(static_cast<size_t>(std::max(1, capacity))), m_capacity(std::max(1, capacity)),
      m_byteCapacity(byteCapacity) {}

void LogLines::add(const QString& text, QRgb color) {
    QString kept = cutLine(text);
    const qint64 bytes = bytesOf(kept);
    // Stops at an empty ring, so a line larger than the whole byte limit is still kept, alone.
    while (m_count == m_ring.size() || (m_count > 0 && m_bytes + bytes > m_byteCapacity))
        dropOldest();
    m_longest = std::max(m_longest, static_cast<int>(kept.size()));
    m_ring[(m_head + m_count) % m_ring.size()] = Line{std::move(kept), color};
    ++m_count;
    m_bytes += bytes;
}

void LogLines::dropOldest() {
    Line& oldest = m_ring[m_head];
    m_bytes -= bytesOf(oldest.text);
    oldest = Line{};
    m_head = (m_head + 1) % m_ring.size();
    --m_count;
    ++m_firstId;
}

void LogLines::clear() {
    for (Line& line : m_ring)
        line = Line{};
    m_head = m_count = 0;
    m_bytes = 0;
    m_firstId = 0;
    m_longest = 0;
}
