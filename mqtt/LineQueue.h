#pragma once
// Report lines waiting for the broker, oldest first. It holds at most its
// capacity: a line that comes when it is full pushes out the oldest, which is
// counted, so an outage of any length costs bounded memory and says what it
// lost.
#include <QByteArray>
#include <cstdint>
#include <deque>

namespace mqtt {

class LineQueue {
public:
    static constexpr size_t kCapacity = 10000;

    explicit LineQueue(size_t capacity = kCapacity) : m_capacity(capacity) {}

    void push(QByteArray line) {
        if (m_capacity == 0) {
            ++m_dropped;
            return;
        }
        if (m_lines.size() == m_capacity) {
            m_lines.pop_front();
            ++m_dropped;
        }
        m_lines.push_back(std::move(line));
    }
    // A line taken with pop that could not go out after all: it is the oldest again.
    void putBack(QByteArray line) {
        if (m_lines.size() == m_capacity) {
            ++m_dropped;
            return;
        }
        m_lines.push_front(std::move(line));
    }
    QByteArray pop() {
        QByteArray line = std::move(m_lines.front());
        m_lines.pop_front();
        return line;
    }
    bool empty() const { return m_lines.empty(); }
    size_t size() const { return m_lines.size(); }
    // Lines pushed out since the queue was made.
    std::int64_t dropped() const { return m_dropped; }

private:
    size_t m_capacity = kCapacity;
    std::deque<QByteArray> m_lines;
    std::int64_t m_dropped = 0;
};

} // namespace mqtt
