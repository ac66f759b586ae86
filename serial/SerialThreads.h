#pragma once
// The two workers of an open port. The reader waits for input, reads at most
// one chunk a pass and hands it to the UI thread; the writer sends queued
// command lines one by one and hands each result over. Both hand-overs are
// cancellable, and stop() ends and joins the thread, so closing never hangs
// and no worker outlives its port.
#include "Handover.h"
#include "SerialPort.h"

#include <QByteArray>
#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace serial {

class ReadThread {
public:
    static constexpr size_t kChunkSize = 2048;
    struct Chunk {
        std::array<char, kChunkSize> data{};
        size_t len = 0;
    };
    struct Callbacks {
        std::function<void(const Chunk&)> deliverChunk; // UI thread
        std::function<void()> connectionLost;           // UI thread
    };

    ReadThread(Port& port, QObject* receiver, Callbacks callbacks);
    ReadThread(const ReadThread&) = delete;
    ReadThread& operator=(const ReadThread&) = delete;
    ~ReadThread() { stop(); }
    // Wakes the port's waits: call it for both threads before the port closes.
    void stop();

private:
    void Execute();

    // Shared with hand-overs that may still run after the reader has ended.
    struct Shared {
        Chunk chunk;
        Callbacks callbacks;
    };
    Port& m_port;
    Handover m_handover;
    std::shared_ptr<Shared> m_shared;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

class WriteThread {
public:
    // ok: the whole line went out. Runs on the UI thread.
    using ShowWriteResult = std::function<void(bool ok)>;

    WriteThread(Port& port, QObject* receiver, ShowWriteResult showWriteResult);
    WriteThread(const WriteThread&) = delete;
    WriteThread& operator=(const WriteThread&) = delete;
    ~WriteThread() { stop(); }

    // Queues one line; lines go out in the order they were queued.
    void send(QByteArray line);
    // Lines queued and not yet taken by the writer.
    size_t pending() const;
    void stop();

private:
    void Execute();

    Port& m_port;
    Handover m_handover;
    std::shared_ptr<ShowWriteResult> m_show;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<QByteArray> m_queue;
    bool m_stop = false;
    std::thread m_thread;
};

} // namespace serial
