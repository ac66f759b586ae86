#include "SerialThreads.h"

namespace serial {

ReadThread::ReadThread(Port& port, QObject* receiver, Callbacks callbacks)
    : m_port(port), m_handover(receiver),
      m_shared(std::make_shared<Shared>(Shared{Chunk{}, std::move(callbacks)})),
      m_thread([this] { Execute(); }) {}

void ReadThread::stop() {
    m_stop = true;
    m_port.wakeReader();
    m_handover.cancel();
    if (m_thread.joinable())
        m_thread.join();
}

void ReadThread::Execute() {
    Chunk& chunk = m_shared->chunk;
    while (!m_stop) {
        const Wait wait = m_port.waitForInput();
        if (wait == Wait::Woken)
            break;
        // Never more than one chunk a pass; whatever is left is read next pass.
        ssize_t n = m_port.read(chunk.data.data(), chunk.data.size());
        if (n > 0) {
            chunk.len = static_cast<size_t>(n);
            m_handover.call([shared = m_shared] { shared->callbacks.deliverChunk(shared->chunk); });
            continue;
        }
        // Queued bytes are read first; the device counts as gone only when it
        // says so. No bytes on a live line: another reader took them first.
        if (n < 0 || wait == Wait::Hangup) {
            // Report once and end instead of failing every pass.
            m_handover.call([shared = m_shared] { shared->callbacks.connectionLost(); });
            break;
        }
    }
}

WriteThread::WriteThread(Port& port, QObject* receiver, ShowWriteResult showWriteResult)
    : m_port(port), m_handover(receiver),
      m_show(std::make_shared<ShowWriteResult>(std::move(showWriteResult))),
      m_thread([this] { Execute(); }) {}

void WriteThread::send(QByteArray line) {
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(line));
    }
    m_wake.notify_one();
}

size_t WriteThread::pending() const {
    std::lock_guard lock(m_mutex);
    return m_queue.size();
}

void WriteThread::stop() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_one();
    m_port.wakeWriter();
    m_handover.cancel();
    if (m_thread.joinable())
        m_thread.join();
}

void WriteThread::Execute() {
    for (;;) {
        QByteArray line;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
            if (m_stop)
                return;
            line = std::move(m_queue.front());
            m_queue.pop_front();
        }
        // Success, and the RTS pulse timed from it, follow the bytes out of the device.
        size_t written = 0;
        const bool ok = m_port.write(line.constData(), static_cast<size_t>(line.size()), written) &&
                        m_port.drain();
        m_handover.call([show = m_show, ok] { (*show)(ok); });
    }
}

} // namespace serial
