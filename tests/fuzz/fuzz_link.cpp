// The client link's read path fed arbitrary reads: the line handed to ExecCmd
// is the read's first bytes, at most nine, and nothing lands past them.
#include "LinkPiece.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::array<char, 100> buf;
    buf.fill('\x5a');
    const std::string_view received(reinterpret_cast<const char*>(data), size);
    const std::uint8_t len = relay::takePiece(received, buf);
    if (len > relay::kLinkPieceMax || len != std::min(size, relay::kLinkPieceMax))
        __builtin_trap();
    if (std::string_view(buf.data(), len) != received.substr(0, len))
        __builtin_trap();
    for (size_t i = len; i < buf.size(); ++i) {
        if (buf[i] != '\x5a')
            __builtin_trap();
    }
    return 0;
}
