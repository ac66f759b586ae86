#include "serial/Handover.h"

#include <QMetaObject>
#include <QThread>
#include <sys/eventfd.h>
#include <unistd.h>

namespace serial {

// Shared with the notifier's slot, which may run after the Handover is gone.
struct Handover::State {
    std::mutex mutex;
    std::condition_variable ran;
    std::uint64_t posted = 0; // the ticket of the last work handed over
    std::uint64_t taken = 0;  // the last ticket the UI thread has begun
    std::uint64_t done = 0;   // the last ticket that has run
    bool cancelled = false;
    bool orphaned = false; // the Handover is gone: the notifier ends after the work
    std::function<void()> job;
    std::function<void()> work; // the slot of a one-off work
    std::uint64_t oneOff = 0;   // its ticket; every other ticket runs the job
    int wake = -1;              // set before any worker starts

    // Everything posted has run, or nothing will (under the mutex).
    bool settled() const { return done >= posted || cancelled; }
    // Fewer than kInFlight hand-overs wait or run (under the mutex).
    bool roomForOne() const { return posted - done < kInFlight || cancelled; }
    bool pending() const { return taken < posted; }

    ~State() {
        if (wake >= 0)
            ::close(wake);
    }

    // UI thread: runs what has been handed over, in order, and releases the
    // worker as each has run. A pass runs what was waiting when it began: a
    // worker faster than the UI thread would otherwise keep it in one pass
    // for as long as it posts, and no socket, timer or paint of the window
    // would get a turn. What comes meanwhile has raised the wake-up again,
    // and runs on the next turn.
    void runPending() {
        std::uint64_t last = 0;
        {
            std::lock_guard lock(mutex);
            last = posted;
        }
        for (;;) {
            std::function<void()> now;
            std::uint64_t ticket = 0;
            {
                std::lock_guard lock(mutex);
                if (taken >= last)
                    return;
                ticket = ++taken;
                if (ticket == oneOff) {
                    now = std::move(work);
                    work = nullptr;
                }
            }
            if (ticket != oneOff)
                job();
            else if (now)
                now();
            std::lock_guard lock(mutex);
            done = ticket;
            ran.notify_all();
        }
    }
};

Handover::Handover(QObject* receiver, std::function<void()> job)
    : m_receiver(receiver), m_state(std::make_shared<State>()) {
    Q_ASSERT(QThread::currentThread() == receiver->thread());
    m_state->job = job ? std::move(job) : [] {};
    m_state->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_state->wake < 0)
        return; // out of descriptors: each hand-over is posted as an event instead
    m_notifier = new QSocketNotifier(m_state->wake, QSocketNotifier::Read, receiver);
    QSocketNotifier* notifier = m_notifier;
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [state = m_state, notifier] {
        eventfd_t count = 0;
        ::eventfd_read(state->wake, &count);
        state->runPending();
        std::lock_guard lock(state->mutex);
        if (state->orphaned)
            notifier->deleteLater();
    });
}

Handover::~Handover() {
    cancel();
    if (!m_notifier)
        return;
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->pending()) {
            // The notifier stays until the posted work has run.
            m_state->orphaned = true;
            return;
        }
    }
    // Later, not now: this may be the notifier's own work ending its reader.
    m_notifier->deleteLater();
}

bool Handover::call(std::function<void()> work) {
    return hand(&work, true);
}

bool Handover::call() {
    return hand(nullptr, true);
}

bool Handover::post() {
    return hand(nullptr, false);
}

bool Handover::waitForRoom() {
    std::unique_lock lock(m_state->mutex);
    m_state->ran.wait(lock, [&] { return m_state->roomForOne(); });
    return !m_state->cancelled;
}

bool Handover::hand(std::function<void()>* work, bool wait) {
    std::uint64_t ticket = 0;
    {
        // A one-off work, or one the worker waits for, follows everything
        // before it; a posted job needs only room beside the one in flight.
        std::unique_lock lock(m_state->mutex);
        m_state->ran.wait(
            lock, [&] { return work || wait ? m_state->settled() : m_state->roomForOne(); });
        if (m_state->cancelled)
            return false;
        ticket = ++m_state->posted;
        if (work) {
            m_state->oneOff = ticket;
            m_state->work = std::move(*work);
        }
    }
    if (m_state->wake >= 0)
        ::eventfd_write(m_state->wake, 1);
    else
        QMetaObject::invokeMethod(
            m_receiver, [state = m_state] { state->runPending(); }, Qt::QueuedConnection);
    if (!wait)
        return true;
    std::unique_lock lock(m_state->mutex);
    m_state->ran.wait(lock, [&] { return m_state->done >= ticket || m_state->cancelled; });
    return m_state->done >= ticket;
}

void Handover::runPosted() {
    Q_ASSERT(QThread::currentThread() == m_receiver->thread());
    m_state->runPending();
}

void Handover::cancel() {
    std::lock_guard lock(m_state->mutex);
    m_state->cancelled = true;
    m_state->ran.notify_all();
}

} // namespace serial
