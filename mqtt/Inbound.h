#pragma once
// What the broker sends, judged before libmosquitto reads it. The library
// takes any length the packet announces (up to 256 MiB) and fills a buffer of
// that size as the bytes come, and it takes any packet of a kind it knows,
// asked for or not. A console that subscribes to nothing is only ever sent
// answers to what it sent: the CONNACK of its CONNECT, one PINGRESP for each
// ping, one PUBACK for each QoS 1 message. Anything else, anything larger
// than kMaxInboundPacket, or more answers than questions, ends the
// connection before the library sees it; a broker that streams small
// packets is cut off at the first one it was not asked for.
//
// A connection that subscribes (the workshop board's) is also sent the
// messages it asked for, and one SUBACK for each SUBSCRIBE; a message larger
// than kMaxInboundPacket is read past here a buffer at a time and counted,
// never handed to the library.
//
// Over plain TCP the guard peeks at a packet's header only and counts what
// waits, and lets the library read once the first packet has come whole (it
// then reads exactly that packet). Over TLS the peeked bytes are the rest of
// one decrypted record, which the library reads to its end; every packet in
// it must end inside it. Either way a read costs in proportion to what came.
//
// How the library reads (one packet a call over TCP with nothing of QoS 1 or
// 2 in flight, a record to its end over TLS) and pings (from
// mosquitto_loop_misc only, queued, one in flight at most) was checked
// against libmosquitto 2.0.11 (Debian 12's libmosquitto1 2.0.11-1.2+deb12u2).
// The rogue-broker tests in tests/mqtt/test_mqtt_security.cpp are the check
// that fails when a library version reads otherwise.
#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <string_view>

struct ssl_st;

namespace mqtt {

inline constexpr size_t kMaxInboundPacket = 16 * 1024;

// The answers the broker owes the console on one connection.
struct Awaited {
    bool connack = true;   // a new connection's first packet, and only then
    int pingresps = 0;     // the library has at most one ping in flight
    int pubacks = 0;       // one for each QoS 1 message sent
    int subacks = 0;       // one for each SUBSCRIBE sent
    bool messages = false; // the connection subscribes: PUBLISH is asked for
};

struct Inbound {
    enum class Verdict {
        Wait,       // the first packet has not come whole yet
        Ready,      // whole and awaited: the library may read
        TooLarge,   // announces more than kMaxInboundPacket
        Unexpected, // a packet the console did not ask for
        Split,      // TLS: a packet runs past the end of its record
        Ended,      // the broker closed its side in the middle of a packet
        Library,    // the connection ended or failed: the library's read says how
        Skip,       // subscribing: the first packet is a message larger than the cap
    };
    Verdict verdict = Verdict::Wait;
    size_t needed = 0;    // Wait: bytes the first packet takes, when its header is whole
    size_t announced = 0; // TooLarge, Skip: the packet's length with its header
};

// `bytes`: the first bytes of what waits, from a packet's first byte (at
// least its header, when that has come); `queued`: how many wait in all.
// `wholeRecord`: they are the rest of a TLS record, all of which the library
// reads at once. On Ready, `awaited` no longer awaits the packets let through.
Inbound judgeInbound(std::string_view bytes, size_t queued, bool wholeRecord, Awaited& awaited);

// The guard of one connection's reads: peeks, judges, and sets the socket's
// low-water mark so that a packet still coming wakes the thread only once it
// is whole.
class InboundGuard {
public:
    using Clock = std::chrono::steady_clock;

    // A new connection on `socket`: only its CONNACK is awaited.
    void begin(int socket);
    // The connection subscribes: the messages it asked for are let through.
    void setSubscribing(bool subscribing) { m_subscribing = subscribing; }
    // A SUBSCRIBE went to the library: its SUBACK is awaited.
    void subscribeSent() { ++m_awaited.subacks; }
    // Messages larger than kMaxInboundPacket read past so far.
    long long skipped() const { return m_skipped.load(std::memory_order_relaxed); }
    // The library queued a ping: the broker may answer it, once.
    void pingSent() { m_awaited.pingresps = 1; }
    // A QoS 1 message went to the library.
    void publishedAtLeastOnce() { ++m_awaited.pubacks; }
    // When the broker's last awaited packet was let through (or the connection began).
    Clock::time_point lastAnswer() const { return m_lastAnswer; }
    // The socket is readable, or the TLS session holds decrypted bytes;
    // `peerClosed`: the broker has shut down its side.
    Inbound check(ssl_st* ssl, bool peerClosed);

private:
    Inbound checkTls(ssl_st* ssl);
    Inbound checkPlain(bool peerClosed);
    void setLowWater(int bytes);
    Inbound skip(ssl_st* ssl);

    bool m_subscribing = false;
    size_t m_skipping = 0;               // bytes of a message too large still to read past
    std::atomic<long long> m_skipped{0}; // read by any thread
    int m_socket = -1;
    int m_lowWater = 1; // the socket's SO_RCVLOWAT
    Awaited m_awaited;
    Clock::time_point m_lastAnswer{};
    // Enough for a whole TLS record.
    std::array<char, 16 * 1024 + 8> m_peeked{};
};

} // namespace mqtt
