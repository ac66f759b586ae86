#pragma once
// The preview's simulated serial input: every routed line, accumulated, in
// Windows-1251 bytes, which the reader takes one at a time and "Перерисуй"
// reads again from the start. The input box shows its end, at most
// kShownChars characters, and the operator may edit what it shows; the
// bytes before that are kept unseen.
//   routed text -> append -> bytes (the reader's input) + shown (the box)
//   operator's edit of the box -> edit -> bytes
// Both bounds keep a route's cost the same however much the input holds:
// the bytes grow by the routed text only, and the box is laid out anew at its
// bounded size, not at the input's.
#include <QByteArray>
#include <QString>

namespace preview {

class SimInput {
public:
    static constexpr qsizetype kMaxBytes = 1 << 20;
    static constexpr qsizetype kShownChars = 4096;

    // Appends a routed text. A text that would take the input past kMaxBytes
    // is refused whole and nothing changes.
    bool append(const QString& text);
    // The operator changed the box: the shown part becomes `shown`.
    void edit(const QString& shown);
    // Esc in the box empties the whole input.
    void clear();

    const QByteArray& bytes() const { return m_bytes; }
    const QString& shown() const { return m_shown; }
    // Bytes at the front of the input that the box no longer shows.
    qsizetype hiddenBytes() const { return m_hidden; }

private:
    QByteArray m_bytes;
    QString m_shown;
    qsizetype m_hidden = 0;
};

} // namespace preview
