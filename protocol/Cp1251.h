#pragma once
// Everything that crosses a wire or lands in the log is Windows-1251, one byte
// per character; the interface shows Unicode. These two functions are the only
// place where the two meet.
#include <QByteArray>
#include <QString>
#include <string_view>

namespace cp1251 {

// A byte 0x98 (unassigned in Windows-1251) maps to U+0098 so that every byte
// survives a round trip.
QString decode(std::string_view bytes);
inline QString decode(const QByteArray& bytes) {
    return decode(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
}

// One byte per character; a character with no Windows-1251 byte becomes '?'.
QByteArray encode(const QString& text);
// Where the first character with no Windows-1251 byte starts (a pair of
// surrogates is one character), or -1 when every character has one.
qsizetype firstUnencodable(const QString& text);

char16_t toUnicode(unsigned char byte);

} // namespace cp1251
