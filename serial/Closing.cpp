/*
 * Ends a port on a thread of its own: the writer finishes or hits the deadline, leftover input is
 * counted, the device closes, then the callback runs.
 */
#include "serial/Closing.h"

#include <algorithm>
#include <array>

namespace serial {

std::chrono::milliseconds closeGrace(size_t bytes, int baud) {
    using std::chrono::milliseconds;
    // Ten bits a byte on an 8N1 line.
    const auto transfer =
        milliseconds(static_cast<long long>(bytes) * 10 * 1000 / std::max(baud, 1));
    // 120 bytes at 9600 baud take 125 ms, so 225 ms with the margin; at 1200 baud the sum of 1100
    // ms is capped to 1000.
    return std::min(transfer + Closing::kMargin, Closing::kMaxGrace);
}

// The thread is the last member, so all that run() uses is built before it starts.
Closing::Closing(std::unique_ptr<Port> port, std::unique_ptr<WriteThread> writer,
                 std::function<void()> done)
    : m_port(std::move(port)), m_writer(std::move(writer)),
      m_deadline(WriteThread::Clock::now() +
                 closeGrace(m_writer ? m_writer->inFlight() : 0, m_port->baud())),
      m_done(std::move(done)), m_thread([this] { run(); }) {}

Closing::~Closing() {
    {
        std::lock_guard lock(m_mutex);
        // Waits out a callback already running; one not yet begun never runs.
        m_done = nullptr;
    }
    if (m_thread.joinable())
        m_thread.join();
}

void Closing::hurry() {
    if (m_writer)
        m_writer->hurry();
}

WriteThread::Report Closing::wait() {
    if (m_thread.joinable())
        m_thread.join();
    return m_report;
}

void Closing::run() {
    if (m_writer)
        m_report = m_writer->finish(m_deadline);
    // Nobody reads the device any more: what it holds now, the close drops.
    std::array<char, 4096> bytes;
    // Counts whole reads, so the total may pass the limit by up to 4095 bytes.
    for (ssize_t n = 0; m_thrownAway < kCountedMax; m_thrownAway += std::size_t(n)) {
        n = m_port->read(bytes.data(), bytes.size());
        if (n <= 0)
            break;
    }
    m_port->close();
    std::lock_guard lock(m_mutex);
    if (m_done)
        m_done();
}

} // namespace serial
