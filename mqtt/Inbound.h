#pragma once
// What the broker sends, judged before libmosquitto reads it. The library
// takes any length the packet announces (up to 256 MiB) and fills a buffer of
// that size as the bytes come, so a rogue broker, or a man in the middle on
// plain TCP, could make the console hold hundreds of MiB. A console that
// subscribes to nothing is only ever sent a few small control packets:
// anything larger than kMaxInboundPacket, or of another kind, ends the
// connection before the library sees it.
//
// Over plain TCP the bytes are peeked from the socket and the library is let
// read once the first packet has come whole (it then reads exactly that
// packet). Over TLS the peeked bytes are the rest of one decrypted record,
// which the library reads to its end; every packet in it must end inside it.
#include <cstddef>
#include <string_view>

namespace mqtt {

inline constexpr size_t kMaxInboundPacket = 16 * 1024;

struct Inbound {
    enum class Verdict {
        Wait,       // the first packet has not come whole yet
        Ready,      // whole and acceptable: the library may read
        TooLarge,   // announces more than kMaxInboundPacket
        Unexpected, // a kind of packet the broker has no reason to send
        Split,      // TLS: a packet runs past the end of its record
    };
    Verdict verdict = Verdict::Wait;
    size_t needed = 0;    // Wait: bytes the first packet takes, when its header is whole
    size_t announced = 0; // TooLarge: the packet's length with its header
};

// `bytes`: what waits, from a packet's first byte. `wholeRecord`: they are the
// rest of a TLS record, all of which the library reads at once.
Inbound judgeInbound(std::string_view bytes, bool wholeRecord);

} // namespace mqtt
