#pragma once
// Client-link read path: one read of the link -> the report line it stands for
// -> LineBuf/LineLen -> ExecCmd. The other console's relay sends bare report
// lines without a line end, so a read is taken as one line: its first nine
// characters, or the whole piece when it is shorter (the seven-character
// end-stop reports such as "X_MIN=1").
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace relay {

inline constexpr std::size_t kLinkPieceMax = 9;

inline std::string_view reportPiece(std::string_view received) {
    return received.substr(0, std::min(received.size(), kLinkPieceMax));
}

// Puts the line of one read into the line accumulator; returns its length.
template <std::size_t N>
std::uint8_t takePiece(std::string_view received, std::array<char, N>& lineBuf) {
    static_assert(N >= kLinkPieceMax && N <= 255, "the fill count is one byte");
    const std::string_view piece = reportPiece(received);
    std::memcpy(lineBuf.data(), piece.data(), piece.size());
    return static_cast<std::uint8_t>(piece.size());
}

} // namespace relay
