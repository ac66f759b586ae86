#include "mqtt/Inbound.h"

#include <algorithm>
#include <cerrno>
#include <openssl/ssl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace mqtt {

namespace {

enum : unsigned char {
    kConnack = 2,
    kPublish = 3,
    kPuback = 4,
    kSuback = 9,
    kPingresp = 13,
};

// Takes the answer the packet of type `first` is from `awaited`; false when
// it owes none of that kind. The console speaks MQTT 3.1.1, in which a broker
// sends no DISCONNECT or AUTH; unless it subscribes, a PUBLISH or an answer
// to a subscription is never asked for either, and a QoS 2 step never is.
bool take(unsigned char first, Awaited& awaited) {
    switch (first >> 4) {
    case kPublish:
        // QoS 0 only: the board subscribes at 0, so no broker owes it more.
        return awaited.messages && !awaited.connack && (first & 0x06) == 0;
    case kSuback:
        if (awaited.connack || awaited.subacks == 0)
            return false;
        --awaited.subacks;
        return true;
    case kConnack:
        if (!awaited.connack)
            return false;
        awaited.connack = false;
        return true;
    case kPuback:
        if (awaited.connack || awaited.pubacks == 0)
            return false;
        --awaited.pubacks;
        return true;
    case kPingresp:
        if (awaited.connack || awaited.pingresps == 0)
            return false;
        --awaited.pingresps;
        return true;
    default:
        return false;
    }
}

struct Header {
    bool whole = false;
    bool malformed = false;
    size_t size = 0;  // the header's own bytes
    size_t total = 0; // with the remaining length
};

Header header(std::string_view bytes) {
    Header h;
    size_t length = 0;
    size_t multiplier = 1;
    for (size_t i = 1; i < bytes.size() && i <= 4; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        length += (byte & 0x7f) * multiplier;
        multiplier *= 128;
        if ((byte & 0x80) == 0) {
            h.whole = true;
            h.size = i + 1;
            h.total = h.size + length;
            return h;
        }
    }
    h.malformed = bytes.size() > 4; // a fifth length byte: no such packet
    return h;
}

// A fixed header is at most five bytes: all a plain read needs to see.
constexpr size_t kHeaderMax = 5;

} // namespace

Inbound judgeInbound(std::string_view bytes, size_t queued, bool wholeRecord, Awaited& awaited) {
    Inbound result;
    Awaited after = awaited;
    while (!bytes.empty()) {
        const Header h = header(bytes);
        if (h.malformed) {
            result.verdict = Inbound::Verdict::TooLarge;
            return result;
        }
        if (h.whole && h.total > kMaxInboundPacket) {
            // A message too large is read past, when nothing before it is
            // left for the library to read with it.
            const auto first = static_cast<unsigned char>(bytes.front());
            const bool skippable = awaited.messages && !awaited.connack &&
                                   (first >> 4) == kPublish && (first & 0x06) == 0 &&
                                   result.verdict != Inbound::Verdict::Ready;
            result.verdict = skippable ? Inbound::Verdict::Skip : Inbound::Verdict::TooLarge;
            result.announced = h.total;
            return result;
        }
        if (!take(static_cast<unsigned char>(bytes.front()), after)) {
            result.verdict = Inbound::Verdict::Unexpected;
            return result;
        }
        if (!h.whole || h.total > queued) {
            if (wholeRecord) {
                result.verdict = Inbound::Verdict::Split;
            } else {
                result.verdict = Inbound::Verdict::Wait;
                result.needed = h.whole ? h.total : 0;
            }
            return result;
        }
        result.verdict = Inbound::Verdict::Ready;
        // Over plain TCP the library reads one packet a call: the rest is
        // judged before its turn.
        if (!wholeRecord)
            break;
        bytes.remove_prefix(h.total);
        queued -= h.total;
    }
    if (result.verdict == Inbound::Verdict::Ready)
        awaited = after;
    return result;
}

void InboundGuard::begin(int socket) {
    m_socket = socket;
    m_lowWater = 1;
    m_awaited = Awaited{};
    m_awaited.messages = m_subscribing;
    m_skipping = 0;
    m_lastAnswer = Clock::now();
}

Inbound InboundGuard::check(ssl_st* ssl, bool peerClosed) {
    if (m_skipping > 0)
        return skip(ssl);
    Inbound judged = ssl ? checkTls(ssl) : checkPlain(peerClosed);
    switch (judged.verdict) {
    case Inbound::Verdict::Ready:
        m_lastAnswer = Clock::now();
        setLowWater(1);
        break;
    case Inbound::Verdict::Skip:
        m_lastAnswer = Clock::now();
        setLowWater(1);
        m_skipping = judged.announced;
        return skip(ssl);
    default:
        break;
    }
    return judged;
}

Inbound InboundGuard::checkTls(ssl_st* ssl) {
    const int n = SSL_peek(ssl, m_peeked.data(), int(m_peeked.size()));
    if (n <= 0) {
        const int error = SSL_get_error(ssl, n);
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE)
            return {}; // a record is not whole yet
        return {Inbound::Verdict::Library};
    }
    return judgeInbound(std::string_view(m_peeked.data(), size_t(n)), size_t(n), true, m_awaited);
}

Inbound InboundGuard::checkPlain(bool peerClosed) {
    const ssize_t n = ::recv(m_socket, m_peeked.data(), kHeaderMax, MSG_PEEK | MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return {};
    if (n <= 0)
        return {Inbound::Verdict::Library}; // the end, or an error
    int queued = 0;
    if (::ioctl(m_socket, FIONREAD, &queued) != 0 || queued < n)
        queued = int(n);
    Inbound judged = judgeInbound(std::string_view(m_peeked.data(), size_t(n)), size_t(queued),
                                  false, m_awaited);
    // The rest of a packet can no longer come: the socket stays readable for
    // ever, and the library would hold half a packet.
    if (judged.verdict == Inbound::Verdict::Wait && peerClosed)
        judged.verdict = Inbound::Verdict::Ended;
    // Woken again only when the whole packet, or at least its header, is there.
    if (judged.verdict == Inbound::Verdict::Wait)
        setLowWater(judged.needed > 0 ? int(judged.needed) : queued + 1);
    return judged;
}

Inbound InboundGuard::skip(ssl_st* ssl) {
    // Read and thrown away here, a buffer at a time: the library never
    // holds the message. Nothing is left for the library to read.
    const int want = int(std::min(m_skipping, m_peeked.size()));
    int n = 0;
    if (ssl) {
        n = SSL_read(ssl, m_peeked.data(), want);
        if (n <= 0) {
            const int error = SSL_get_error(ssl, n);
            if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE)
                return {};
            return {Inbound::Verdict::Ended};
        }
    } else {
        n = int(::recv(m_socket, m_peeked.data(), size_t(want), MSG_DONTWAIT));
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return {};
        if (n <= 0)
            return {Inbound::Verdict::Ended};
    }
    m_skipping -= size_t(n);
    if (m_skipping == 0)
        m_skipped.fetch_add(1, std::memory_order_relaxed);
    return {};
}

void InboundGuard::setLowWater(int bytes) {
    if (bytes == m_lowWater)
        return;
    m_lowWater = bytes;
    ::setsockopt(m_socket, SOL_SOCKET, SO_RCVLOWAT, &bytes, sizeof bytes);
}

} // namespace mqtt
