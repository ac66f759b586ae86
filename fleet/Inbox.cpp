#include "fleet/Inbox.h"

#include <cstring>

namespace fleet {

bool Inbox::put(const char* topic, const char* payload, int length, bool retained) {
    const qsizetype topicLength = qsizetype(std::strlen(topic));
    const qsizetype size = topicLength + (length > 0 ? length : 0);
    const Clock::time_point came = Clock::now();
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_waiting.size() >= kMaxMessages || m_bytes + size > kMaxBytes) {
        ++m_dropped;
        return false;
    }
    m_waiting.push_back(Message{QByteArray(topic, topicLength),
                                length > 0 ? QByteArray(payload, length) : QByteArray(), retained,
                                came});
    m_bytes += size;
    return true;
}

void Inbox::takeAll(std::vector<Message>& into) {
    into.clear();
    std::lock_guard<std::mutex> lock(m_mutex);
    into.swap(m_waiting);
    m_bytes = 0;
}

std::int64_t Inbox::dropped() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_dropped;
}

} // namespace fleet
