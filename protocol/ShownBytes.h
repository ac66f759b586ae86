#pragma once
// How a line's bytes are written where a person or a terminal reads them (the
// traffic record, the broker's text topics): a control character or DEL as
// \xHH and a backslash doubled, so that nothing moves a cursor or rings a bell
// and the text reads back byte for byte. Bytes from 0x80 up are the caller's:
// the record writes their characters, a text topic passes them on.
#include <string>

namespace shown {

// True for an ASCII byte that stands for itself.
constexpr bool plain(unsigned char byte) {
    return byte >= 0x20 && byte != 0x7F && byte != '\\';
}

// Appends one byte below 0x80 as it is shown.
inline void appendAscii(std::string& out, unsigned char byte) {
    constexpr char kHex[] = "0123456789ABCDEF";
    if (plain(byte)) {
        out += char(byte);
    } else if (byte == '\\') {
        out += "\\\\";
    } else {
        out += "\\x";
        out += kHex[byte >> 4];
        out += kHex[byte & 0x0F];
    }
}

} // namespace shown
