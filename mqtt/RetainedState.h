#pragma once
// The value of every state topic and when each may go out next. A topic is
// published when its value differs from what it last published, at most once
// per kMinInterval; a change that comes sooner waits until its interval is
// over, so the last value always reaches the broker, late by at most one
// interval. Plain value code: the caller passes the time.
#include "protocol/Timings.h"

#include <QByteArray>
#include <chrono>
#include <optional>
#include <vector>

namespace mqtt {

class RetainedState {
public:
    using Clock = std::chrono::steady_clock;
    // 10 a second per topic.
    static constexpr std::chrono::milliseconds kMinInterval = timing::kStateInterval;

    RetainedState(size_t topics, const QByteArray& initial);

    size_t size() const { return m_entries.size(); }
    const QByteArray& value(size_t topic) const { return m_entries.at(topic).value; }
    // Records the topic's value.
    void set(size_t topic, const QByteArray& value);
    // The value differs from the one last published and its interval is over.
    bool due(size_t topic, Clock::time_point now) const;
    // The topic's value went out at `now`.
    void published(size_t topic, Clock::time_point now);
    // All values went out at `now` (a new connection republishes everything).
    void allPublished(Clock::time_point now);
    // When the topic may go out again: its last publish and one interval.
    Clock::time_point intervalOver(size_t topic) const;
    // When the earliest waiting change falls due; none when nothing waits.
    std::optional<Clock::time_point> nextDue() const;

private:
    struct Entry {
        QByteArray value;
        QByteArray sent;                        // what the broker holds from us
        std::optional<Clock::time_point> since; // last publish; none: never published
    };
    std::vector<Entry> m_entries;
};

} // namespace mqtt
