/*
 * Wraps text into rows and keeps them in a fixed-size ring, the next row going m_count places
 * after m_head. A caller splits a line with wrapRows and adds the pieces in order, all but the
 * first as continued. Old rows make way before a new one is stored.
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
    qsizetype keep = LogLines::kMaxLineChars - 1;
    if (text.at(keep - 1).isHighSurrogate())
        --keep;
    return text.left(keep) + QChar(0x2026);
}

} // namespace

LogLines::LogLines(int capacity, qint64 byteCapacity)
    : m_ring(static_cast<size_t>(std::max(1, capacity))), m_capacity(std::max(1, capacity)),
      m_byteCapacity(byteCapacity) {}

std::vector<qsizetype> wrapRows(const QString& text, int columns) {
    std::vector<qsizetype> rows;
    const qsizetype width = std::max(1, columns);
    qsizetype start = 0;
    while (text.size() - start > width) {
        qsizetype end = start + width;
        // At 10 columns "hello world foo" has its blank at 5, half the width, so the rows are 6
        // and 9 long.
        const qsizetype blank = text.lastIndexOf(QLatin1Char(' '), end - 1);
        if (blank >= start + width / 2)
            end = blank + 1; // the blank ends its row, so the rows join to the line
        else if (text.at(end - 1).isHighSurrogate() && end - 1 > start)
            --end;
        rows.push_back(end - start);
        start = end;
    }
    rows.push_back(text.size() - start);
    return rows;
}

void LogLines::add(const QString& text, QRgb color, bool continued) {
    QString kept = cutLine(text);
    const qint64 bytes = bytesOf(kept);
    // An empty ring ends the loop, so a row larger than the whole byte limit is still kept, alone.
    while (m_count == m_ring.size() || (m_count > 0 && m_bytes + bytes > m_byteCapacity))
        dropOldest();
    m_longest = std::max(m_longest, static_cast<int>(kept.size()));
    // A continuation with no line before it starts one, or its line number would be -1.
    if (!continued || m_linesAdded == 0)
        ++m_linesAdded;
    m_ring[(m_head + m_count) % m_ring.size()] =
        Line{std::move(kept), color, continued, m_linesAdded - 1};
    ++m_count;
    m_bytes += bytes;
}

int LogLines::firstRowOf(qint64 id) const {
    // Rows are in the order of their lines: the first row whose line is `id`.
    int lo = 0;
    int hi = count();
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (at(mid).line < id)
            lo = mid + 1;
        else
            hi = mid;
    }
    // An id past the last line gives the last row; an empty ring gives 0.
    return std::min(lo, std::max(0, count() - 1));
}

void LogLines::dropOldest() {
    Line& oldest = m_ring[m_head];
    m_bytes -= bytesOf(oldest.text);
    oldest = Line{};
    m_head = (m_head + 1) % m_ring.size();
    --m_count;
    // Raised as the count falls, so their sum, the total added, stays the same.
    ++m_firstId;
}

void LogLines::clear() {
    for (Line& line : m_ring)
        line = Line{};
    m_head = m_count = 0;
    m_bytes = 0;
    m_firstId = 0;
    m_longest = 0;
    m_linesAdded = 0;
}
