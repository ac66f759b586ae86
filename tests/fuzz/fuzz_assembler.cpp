// The line assembler fed arbitrary chunk sequences: the first byte of every
// piece says how long the next chunk is. No byte may be lost, none stored past
// the buffer, and no handed-over line may exceed it.
#include "serial/LineAssembler.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::array<char, 100> buf{};
    std::uint8_t len = 0;
    std::string joined; // every byte handed over, in order
    std::string expected;
    size_t i = 0;
    while (i < size) {
        const size_t n = std::min<size_t>(data[i] % 64, size - i - 1);
        const std::string_view chunk(reinterpret_cast<const char*>(data) + i + 1, n);
        for (const char b : chunk) {
            if (b != '\n' && b != '\r')
                expected += b == '\0' ? ' ' : b;
        }
        serial::assembleLines(chunk, buf, len, [&] {
            if (len > buf.size())
                __builtin_trap();
            joined.append(buf.data(), len);
        });
        i += n + 1;
    }
    joined.append(buf.data(), len);
    if (joined != expected)
        __builtin_trap();
    return 0;
}
