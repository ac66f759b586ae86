/*
 * Meters a watcher's text against a token bucket. take() first credits the time gone by, then
 * copies bytes while tokens last, and skip() accounts for what is left over. Both carry the
 * current line's length from read to read, so a line split over several reads still meets one
 * limit.
 */
#include "relay/TextBudget.h"

#include <algorithm>

namespace relay {

void TextBudget::refill(Clock::time_point now) {
    using std::chrono::microseconds;
    const auto elapsed = std::chrono::duration_cast<microseconds>(now - m_refilled).count();
    if (elapsed <= 0)
        return;
    const qint64 gained = elapsed * kBytesPerSecond / 1000000;
    if (gained == 0)
        return; // keep the remainder of the time for the next call
    // Only time already turned into tokens is used up: 244 µs gain nothing and stay pending, 245
    // µs gain one byte. A full bucket forgets the surplus.
    m_tokens = std::min(kBytesPerSecond, m_tokens + gained);
    m_refilled = m_tokens == kBytesPerSecond
                     ? now
                     : m_refilled + microseconds(gained * 1000000 / kBytesPerSecond);
}

void TextBudget::skip(const QByteArray& text, qsizetype from) {
    // Dropped unread: only the line position is followed.
    m_dropped += text.size() - from;
    const qsizetype lastLf = text.lastIndexOf('\n');
    m_lineLength = lastLf < from ? m_lineLength + (text.size() - from) : text.size() - lastLf - 1;
}

QByteArray TextBudget::take(const QByteArray& text, Clock::time_point now) {
    refill(now);
    if (text.isEmpty())
        return {};
    if (m_tokens <= kEntryCost) {
        skip(text, 0);
        return {};
    }
    // The entry's cost is set aside first, so a full bucket leaves 4032 bytes for text and
    // m_tokens cannot go negative.
    const qint64 room = m_tokens - kEntryCost;
    QByteArray kept;
    kept.reserve(std::min<qsizetype>(text.size(), room));
    qsizetype i = 0;
    while (i < text.size() && kept.size() < room) {
        // Of 1500 bytes and a line feed, 1024 are kept, 476 counted as dropped, and the line feed
        // restarts the count.
        if (m_lineLength >= kLineMax && text[i] != '\n') {
            // The rest of an overlong line is dropped up to its line feed.
            const qsizetype lf = text.indexOf('\n', i);
            const qsizetype end = lf < 0 ? text.size() : lf;
            m_dropped += end - i;
            i = end;
            continue;
        }
        const char c = text[i++];
        m_lineLength = c == '\n' ? 0 : m_lineLength + 1;
        kept.append(c);
    }
    if (i < text.size())
        skip(text, i);
    if (!kept.isEmpty())
        m_tokens -= kept.size() + kEntryCost;
    return kept;
}

qint64 TextBudget::takeDropped() {
    return std::exchange(m_dropped, 0);
}

} // namespace relay
