#pragma once
// A worker thread hands work to the UI thread and waits until it has run. The
// worker waits on its own condition, not in the event system, so the UI thread
// can release it when it ends the worker: it never waits for a worker that is
// waiting for it. Work already posted still runs on the UI thread afterwards,
// so it must own (or share) the data it reads.
//
// A hand-over allocates nothing: the work waits in a slot (one hand-over is in
// flight at a time) and one reusable wake-up, an eventfd watched by a notifier
// on the receiver's thread, has that thread run it. A job given at
// construction is handed over by call() without building a function each time.
#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace serial {

class Handover {
public:
    // Made and ended on the receiver's thread.
    explicit Handover(QObject* receiver, std::function<void()> job = {});
    Handover(const Handover&) = delete;
    Handover& operator=(const Handover&) = delete;
    // Work still posted runs all the same, unless the receiver goes first.
    ~Handover();

    // Worker side. False when the hand-over was cancelled before the work ran.
    bool call(std::function<void()> work);
    // Hands over the job given at construction.
    bool call();
    // UI side: releases a waiting worker for good and refuses further calls.
    // Safe from any thread.
    void cancel();

private:
    struct State;
    bool post(std::function<void()>* work);

    QObject* m_receiver = nullptr;
    std::shared_ptr<State> m_state;
    QPointer<QSocketNotifier> m_notifier; // a child of the receiver; none without an eventfd
};

} // namespace serial
