/*
 * Keeps for a topic its current value, the value last marked as sent and the time of that mark.
 * set only stores, while due and nextDue compare the two values and the time. After sending, the
 * caller must call published or allPublished, or the topic stays due.
 */
#include "mqtt/RetainedState.h"

namespace mqtt {

RetainedState::RetainedState(size_t topics, const QByteArray& initial)
    : m_entries(topics, Entry{initial, QByteArray(), std::nullopt}) {}

void RetainedState::set(size_t topic, const QByteArray& value) {
    m_entries.at(topic).value = value;
}

bool RetainedState::due(size_t topic, Clock::time_point now) const {
    const Entry& e = m_entries.at(topic);
    // A topic without a publish is due even when its value is as empty as sent. A change undone
    // within the interval, A to B to A, sends nothing.
    if (e.since && e.value == e.sent)
        return false;
    return !e.since || now - *e.since >= kMinInterval;
}

void RetainedState::published(size_t topic, Clock::time_point now) {
    Entry& e = m_entries.at(topic);
    // Marks the value held at this call, so call it before the next set.
    e.sent = e.value;
    e.since = now;
}

void RetainedState::allPublished(Clock::time_point now) {
    for (size_t i = 0; i < m_entries.size(); ++i)
        published(i, now);
}

RetainedState::Clock::time_point RetainedState::intervalOver(size_t topic) const {
    const Entry& e = m_entries.at(topic);
    // min() sorts before real clock times. Compare it only: subtracting it from now would
    // overflow.
    return e.since ? *e.since + kMinInterval : Clock::time_point::min();
}

std::optional<RetainedState::Clock::time_point> RetainedState::nextDue() const {
    std::optional<Clock::time_point> next;
    for (const Entry& e : m_entries) {
        if (e.since && e.value == e.sent)
            continue;
        const Clock::time_point at = e.since ? *e.since + kMinInterval : Clock::time_point::min();
        if (!next || at < *next)
            next = at;
    }
    return next;
}

} // namespace mqtt
