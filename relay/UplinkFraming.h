#pragma once
// Client-link read path: the stream from the other console's relay -> whole
// report lines -> LineBuf/LineLen -> ExecCmd. Lines are framed as on the
// serial side (LineAssembler.h): CR ends a line, LF is dropped, NUL becomes a
// space, and a line that outgrows the buffer is handed over as it stands.
//
// A relay that sends bare lines without any line end is still understood:
// until the connection has delivered its first CR or LF, a read that holds no
// line end while nothing is pending is taken as one line as it stands. From
// the first line end on only whole lines count, so a line that TCP splits
// ("X_POS=12" | "34\r\n") is never shown in part.
#include "serial/LineAssembler.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace relay {

class UplinkFraming {
public:
    // A new connection: nothing is known about its framing yet.
    void reset() { m_lineEnds = false; }
    // True once the connection has delivered a CR or LF.
    bool lineEnds() const { return m_lineEnds; }

    // Feeds one read. onLine consumes the first `len` bytes of `buf`; `len` is
    // 0 afterwards.
    template <size_t N, class OnLine>
    void take(std::string_view received, std::array<char, N>& buf, std::uint8_t& len,
              OnLine&& onLine) {
        const bool hasLineEnd =
            received.find_first_of(std::string_view("\r\n", 2)) != std::string_view::npos;
        const bool bare = !m_lineEnds && !hasLineEnd && len == 0;
        if (hasLineEnd)
            m_lineEnds = true;
        serial::assembleLines(received, buf, len, onLine);
        if (bare && len > 0) {
            onLine();
            len = 0;
        }
    }

private:
    bool m_lineEnds = false;
};

} // namespace relay
