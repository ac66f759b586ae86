#include "Handover.h"

#include <QMetaObject>

namespace serial {

bool Handover::call(std::function<void()> work) {
    const std::uint64_t ticket = ++m_posted;
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->cancelled)
            return false;
    }
    QMetaObject::invokeMethod(
        m_receiver,
        [state = m_state, ticket, work = std::move(work)] {
            work();
            std::lock_guard lock(state->mutex);
            state->done = ticket;
            state->ran.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(m_state->mutex);
    m_state->ran.wait(lock, [&] { return m_state->done >= ticket || m_state->cancelled; });
    return m_state->done >= ticket;
}

void Handover::cancel() {
    std::lock_guard lock(m_state->mutex);
    m_state->cancelled = true;
    m_state->ran.notify_all();
}

} // namespace serial
