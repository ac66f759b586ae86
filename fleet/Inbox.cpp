/*
 * Passes messages between threads through one byte buffer and a list of entries holding offsets
 * into it. Writers append under the lock; the reader swaps its emptied containers for the full
 * ones under the same lock, then builds its message views after releasing it.
 */
#include "fleet/Inbox.h"

#include <cstring>
#include <utility>

namespace fleet {

bool Inbox::put(const char* topic, const char* payload, int length, bool retained) {
    const std::size_t topicLength = std::strlen(topic);
    const std::size_t payloadLength = length > 0 ? std::size_t(length) : 0;
    const std::size_t size = topicLength + payloadLength;
    const Clock::time_point came = Clock::now();
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<char>& bytes = m_waiting.m_bytes;
    // Testing the size alone first keeps the sum after it from overflowing.
    if (m_waiting.m_entries.size() >= kMaxMessages || size > std::size_t(kMaxBytes) ||
        bytes.size() + size > std::size_t(kMaxBytes)) {
        ++m_dropped;
        return false;
    }
    // The offset is taken before the bytes go in, so it marks the topic's start. Offsets survive a
    // reallocation of the buffer, which pointers would not.
    m_waiting.m_entries.push_back(
        Batch::Entry{bytes.size(), int(topicLength), int(payloadLength), retained, came});
    bytes.insert(bytes.end(), topic, topic + topicLength);
    bytes.insert(bytes.end(), payload, payload + payloadLength);
    return true;
}

void Inbox::takeAll(Batch& into) {
    // The old messages point into the bytes cleared below, so they go first.
    into.m_messages.clear();
    const std::size_t used = into.m_bytes.size();
    into.m_entries.clear();
    into.m_bytes.clear();
    if (into.m_bytes.capacity() > kKeptBytes && used < into.m_bytes.capacity() / 4)
        std::vector<char>().swap(into.m_bytes); // a burst's room, given back
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::swap(into.m_entries, m_waiting.m_entries);
        std::swap(into.m_bytes, m_waiting.m_bytes);
    }
    into.m_messages.reserve(into.m_entries.size());
    const char* bytes = into.m_bytes.data();
    // Views are made only now, when the buffer no longer grows; fromRawData copies nothing.
    for (const Batch::Entry& e : into.m_entries)
        into.m_messages.push_back(Message{
            QByteArray::fromRawData(bytes + e.at, e.topicLength),
            QByteArray::fromRawData(bytes + e.at + std::size_t(e.topicLength), e.payloadLength),
            e.retained, e.came});
}

std::int64_t Inbox::dropped() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_dropped;
}

} // namespace fleet
