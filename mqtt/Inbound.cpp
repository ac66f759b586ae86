#include "mqtt/Inbound.h"

namespace mqtt {

namespace {

// CONNACK, PUBACK, PINGRESP, DISCONNECT and AUTH (MQTT 5): answers to what
// the console sends. A PUBLISH, or an answer to a subscription, never is.
bool expected(unsigned char first) {
    switch (first >> 4) {
    case 2:
    case 4:
    case 13:
    case 14:
    case 15:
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

} // namespace

Inbound judgeInbound(std::string_view bytes, bool wholeRecord) {
    Inbound result;
    while (!bytes.empty()) {
        const Header h = header(bytes);
        if (h.malformed) {
            result.verdict = Inbound::Verdict::TooLarge;
            return result;
        }
        if (h.whole && h.total > kMaxInboundPacket) {
            result.verdict = Inbound::Verdict::TooLarge;
            result.announced = h.total;
            return result;
        }
        if (!expected(static_cast<unsigned char>(bytes.front()))) {
            result.verdict = Inbound::Verdict::Unexpected;
            return result;
        }
        if (!h.whole || h.total > bytes.size()) {
            if (wholeRecord) {
                result.verdict = Inbound::Verdict::Split;
            } else if (result.verdict != Inbound::Verdict::Ready) {
                result.verdict = Inbound::Verdict::Wait;
                result.needed = h.whole ? h.total : 0;
            }
            return result;
        }
        result.verdict = Inbound::Verdict::Ready;
        // Over plain TCP the library reads one packet a call: the rest is
        // judged before its turn.
        if (!wholeRecord)
            return result;
        bytes.remove_prefix(h.total);
    }
    return result;
}

} // namespace mqtt
