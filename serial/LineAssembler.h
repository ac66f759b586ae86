#pragma once
// Receive framing: bytes from the port are appended to the line accumulator
// (the window's LineBuf/LineLen, shared with the client link); a CR hands the
// line over, LF is dropped, NUL becomes a space. A line that outgrows the
// buffer is handed over as it stands and the rest goes on as the next line, so
// no byte is lost and none is stored past the buffer.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace serial {

// onLine consumes the first `len` bytes of `buf`; `len` is 0 afterwards.
template <size_t N, class OnLine>
void assembleLines(std::string_view chunk, std::array<char, N>& buf, std::uint8_t& len,
                   OnLine&& onLine) {
    static_assert(N <= 255, "the fill count is one byte");
    constexpr char kCr = 13, kLf = 10;
    for (const char b : chunk) {
        if (b == kLf)
            continue;
        if (b == kCr || len >= N) {
            onLine();
            len = 0;
            if (b == kCr)
                continue;
        }
        buf[len++] = b == '\0' ? ' ' : b;
    }
}

} // namespace serial
