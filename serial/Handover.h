#pragma once
// A worker thread hands work to the UI thread and waits until it has run. The
// worker waits on its own condition, not in the event system, so the UI thread
// can release it when it ends the worker: it never waits for a worker that is
// waiting for it. Work already posted still runs on the UI thread afterwards,
// so it must own (or share) the data it reads.
#include <QObject>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace serial {

class Handover {
public:
    explicit Handover(QObject* receiver) : m_receiver(receiver) {}

    // Worker side. False when the hand-over was cancelled before the work ran.
    bool call(std::function<void()> work);
    // UI side: releases a waiting worker for good and refuses further calls.
    void cancel();

private:
    struct State {
        std::mutex mutex;
        std::condition_variable ran;
        std::uint64_t done = 0;
        bool cancelled = false;
    };
    QObject* m_receiver = nullptr;
    std::shared_ptr<State> m_state = std::make_shared<State>();
    std::uint64_t m_posted = 0; // worker side only
};

} // namespace serial
