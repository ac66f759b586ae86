#pragma once
// Messages handed from the board's network thread to the window's, which
// takes them all at once each frame: one lock a message on the way in, one a
// frame on the way out. Bounded by messages and bytes: while the window is
// behind, what does not fit is dropped and counted. A frame's messages lie
// end to end in one buffer that goes back and forth between the two threads,
// so a message costs a copy and no allocation of its own.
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
    // Room a batch keeps from frame to frame; more is given back once a
    // frame uses less than a quarter of it.
    static constexpr std::size_t kKeptBytes = 1024 * 1024;

    struct Message {
        QByteArray topic; // both point into the batch: valid until its next takeAll
        QByteArray payload;
        bool retained = false;
        Clock::time_point came; // when the network thread had it
    };

    // What one takeAll hands over, oldest first.
    class Batch {
    public:
        const std::vector<Message>& messages() const { return m_messages; }
        bool empty() const { return m_messages.empty(); }

    private:
        friend class Inbox;
        struct Entry {
            std::size_t at = 0; // in m_bytes: the topic, then the payload
            int topicLength = 0;
            int payloadLength = 0;
            bool retained = false;
            Clock::time_point came;
        };
        std::vector<Entry> m_entries;
        std::vector<char> m_bytes;
        std::vector<Message> m_messages;
    };

    // Any thread. False: it did not fit, and was counted.
    bool put(const char* topic, const char* payload, int length, bool retained);
    // The window's thread: everything waiting, in place of what `into` held.
    void takeAll(Batch& into);
    std::int64_t dropped() const;

private:
    mutable std::mutex m_mutex;
    Batch m_waiting;
    std::int64_t m_dropped = 0;
};

} // namespace fleet
