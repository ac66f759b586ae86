#pragma once
// The lines of a receive view: a ring of coloured text lines bounded by their
// count and by the bytes of their text, oldest dropped first, so that memory
// stays flat for days; a line longer than kMaxLineChars is kept cut, ending in
// "…". Every line added gets the next number (its id), so that a view keeps
// its place while old lines drop out. A line wrapped to a view's width is kept
// as its rows, each after the first marked as the one before's continuation.
// Plain code: the view draws what it holds.
#include <QRgb>
#include <QString>
#include <vector>

// The lengths of the rows `text` takes at `columns` characters a row: broken
// after the last blank that leaves a row at least half full, else at the
// row's end (never inside a surrogate pair); one row for a text that fits.
std::vector<qsizetype> wrapRows(const QString& text, int columns);

class LogLines {
public:
    static constexpr int kDefaultCapacity = 10000;
    static constexpr qint64 kDefaultByteCapacity = 8 << 20;
    static constexpr qsizetype kMaxLineChars = 4096;

    struct Line {
        QString text;
        QRgb color = 0;
        bool continued = false; // the rest of the line before, wrapped
        qint64 line = 0;        // the number of the line it is a row of
    };

    explicit LogLines(int capacity = kDefaultCapacity, qint64 byteCapacity = kDefaultByteCapacity);

    void add(const QString& text, QRgb color, bool continued = false);
    void clear();

    int capacity() const { return m_capacity; }
    qint64 byteCapacity() const { return m_byteCapacity; }
    // Bytes of text the kept lines hold.
    qint64 textBytes() const { return m_bytes; }
    int count() const { return static_cast<int>(m_count); }
    // Index 0 is the oldest line still kept.
    const Line& at(int index) const {
        return m_ring[(m_head + static_cast<size_t>(index)) % m_ring.size()];
    }
    // The id of line 0, and the ids given out since construction or the last
    // clear() (dropped lines included).
    qint64 firstId() const { return m_firstId; }
    qint64 totalAdded() const { return m_firstId + static_cast<qint64>(m_count); }
    // Lines (a wrapped one counted once) given out since construction or the
    // last clear(); the kept row that begins line `id` (the first kept row when
    // that line began before it).
    qint64 linesAdded() const { return m_linesAdded; }
    int firstRowOf(qint64 id) const;
    // Characters of the longest line added since the last clear().
    int longest() const { return m_longest; }

private:
    void dropOldest();

    std::vector<Line> m_ring;
    int m_capacity;
    qint64 m_byteCapacity;
    qint64 m_bytes = 0;   // text bytes of the kept lines
    size_t m_head = 0;    // ring index of the oldest line
    size_t m_count = 0;   // lines kept
    qint64 m_firstId = 0; // id of the oldest line kept
    int m_longest = 0;
    qint64 m_linesAdded = 0;
};
