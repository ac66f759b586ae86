#pragma once
// Messages handed from the board's network thread to the window's, which
// takes them all at once each frame: one lock a message on the way in, one a
// frame on the way out. Bounded by messages and bytes: while the window is
// behind, what does not fit is dropped and counted.
#include <QByteArray>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

namespace fleet {

class Inbox {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t kMaxMessages = 20000;
    static constexpr qsizetype kMaxBytes = 8 * 1024 * 1024;

    struct Message {
        QByteArray topic;
        QByteArray payload;
        bool retained = false;
        Clock::time_point came; // when the network thread had it
    };

    // Any thread. False: it did not fit, and was counted.
    bool put(const char* topic, const char* payload, int length, bool retained);
    // The window's thread: everything waiting, oldest first; `into` is
    // cleared first, and keeps its room from frame to frame.
    void takeAll(std::vector<Message>& into);
    std::int64_t dropped() const;

private:
    mutable std::mutex m_mutex;
    std::vector<Message> m_waiting;
    qsizetype m_bytes = 0;
    std::int64_t m_dropped = 0;
};

} // namespace fleet
