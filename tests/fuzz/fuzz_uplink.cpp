// The client link's read path fed an arbitrary stream cut into arbitrary reads
// (the first byte seeds the cuts). Until the first CR or LF, each read with no
// line end is taken as it stands; from the read that holds the first line end
// on, the lines are exactly those of the serial side's assembler over the same
// bytes. No line is longer than the buffer and nothing lands past it.
#include "relay/UplinkFraming.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr size_t kBuf = 100;
constexpr char kGuard = '\x5a';

struct Lines {
    std::array<char, kBuf> buf;
    std::array<char, 8> guard; // right behind the buffer: a write past it shows here
    std::uint8_t len = 0;
    std::vector<std::string> handed;

    Lines() {
        buf.fill(kGuard);
        guard.fill(kGuard);
    }
    void take() {
        if (len > kBuf)
            __builtin_trap();
        handed.emplace_back(buf.data(), len);
    }
    void checkGuard() const {
        for (const char c : guard) {
            if (c != kGuard)
                __builtin_trap();
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    std::uint32_t seed = data[0];
    const std::string_view stream(reinterpret_cast<const char*>(data) + 1, size - 1);

    Lines link;
    relay::UplinkFraming framing;
    Lines serial; // the assembler alone, from the first read with a line end
    bool framed = false;
    std::vector<std::string> expected;

    for (size_t at = 0; at < stream.size();) {
        seed = seed * 1103515245u + 12345u;
        const size_t n = std::min<size_t>(stream.size() - at, 1 + (seed >> 16) % 160);
        const std::string_view read = stream.substr(at, n);
        at += n;

        framing.take(read, link.buf, link.len, [&] { link.take(); });
        link.checkGuard();

        if (!framed && read.find_first_of(std::string_view("\r\n", 2)) == std::string_view::npos) {
            // Bare: the read as it stands, in pieces of at most the buffer.
            std::string line;
            for (const char c : read) {
                if (line.size() == kBuf) {
                    expected.push_back(line);
                    line.clear();
                }
                line += c == '\0' ? ' ' : c;
            }
            if (!line.empty())
                expected.push_back(line);
            continue;
        }
        framed = true;
        serial::assembleLines(read, serial.buf, serial.len, [&] { serial.take(); });
        expected.insert(expected.end(), serial.handed.begin(), serial.handed.end());
        serial.handed.clear();
    }
    if (link.handed != expected)
        __builtin_trap();
    if (std::string_view(link.buf.data(), link.len) !=
        std::string_view(serial.buf.data(), serial.len))
        __builtin_trap();
    return 0;
}
