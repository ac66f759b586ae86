#pragma once
// A worker thread hands work to the UI thread and waits until it has run, or
// (post) goes on at once: up to two posted jobs may be in flight, so the UI
// thread finds the next waiting when it is done with one, and hand-overs run
// in order. A turn of the event loop runs what was waiting when it began, so
// a worker faster than the UI thread never keeps the window from its sockets,
// timers and paints. The worker waits on its own condition, not in the event
// system, so the UI thread can release it when it ends the worker: it never
// waits for a worker that is waiting for it. Work already posted still runs on the UI
// thread afterwards, so it must own (or share) the data it reads.
//
// A hand-over allocates nothing: the work waits in a slot and one reusable
// wake-up, an eventfd watched by a notifier on the receiver's thread, has that
// thread run it. A job given at construction is handed over by call() or
// post() without building a function each time.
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

    // Worker side. Each first waits until the hand-over before has run.
    // False when the hand-over was cancelled before the work ran.
    bool call(std::function<void()> work);
    // Hands over the job given at construction.
    bool call();
    // Hands over the job given at construction without waiting for it to
    // run, once there is room for it (waitForRoom). False when cancelled
    // before it was posted.
    bool post();
    // Waits until fewer than kInFlight hand-overs are waiting or running:
    // every one but the last has run. False when cancelled first. What the
    // worker changes afterwards, the job of every later hand-over sees.
    bool waitForRoom();
    static constexpr std::uint64_t kInFlight = 2;
    // UI side: releases a waiting worker for good and refuses further calls.
    // Safe from any thread.
    void cancel();
    // UI side: runs, now and in order, whatever was handed over and has not
    // run yet, so that what the UI thread does next comes after it.
    void runPosted();

private:
    struct State;
    // Waits for the hand-over before, posts this one and, when `wait`, waits
    // until it has run.
    bool hand(std::function<void()>* work, bool wait);

    QObject* m_receiver = nullptr;
    std::shared_ptr<State> m_state;
    QPointer<QSocketNotifier> m_notifier; // a child of the receiver; none without an eventfd
};

} // namespace serial
