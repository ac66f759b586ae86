#pragma once
// The two workers of an open port. The reader waits for input, gathers at
// most one chunk a pass (for as long as a watcher's bound allows while
// someone needs each report within it, PromptPace, else for a frame) and
// hands it to the UI thread, stamped with the opening it belongs to and when
// its bytes came, without waiting for it to be taken in: it fills and hands
// over the other of two chunks meanwhile, and waits only when the UI thread
// has yet to take in the one it would fill next. The writer sends queued command lines one by one,
// waits until each has left the device and hands its result over. Both
// hand-overs are cancellable, and every worker is ended and joined by its
// owner, so closing never hangs and no worker outlives its port.
// Closing the writer takes no further line and lets the line in flight finish
// within a bound (Closing.h).
#include "protocol/Timings.h"
#include "serial/Handover.h"
#include "serial/PromptPace.h"
#include "serial/SerialPort.h"

#include <QByteArray>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace serial {

class ReadThread {
public:
    using Clock = std::chrono::steady_clock;
    // A pass while someone needs each report within 10 ms: the UI thread
    // takes in little at a time.
    static constexpr size_t kChunkSize = 2048;
    // A frame's bytes at the fastest line a port may bring (USB full speed:
    // 19 packets of 64 bytes a millisecond), so that while nobody needs
    // reports sooner a fast line is handed over once a frame too, not once a
    // chunk's worth of writes.
    static constexpr size_t kFastestLineBytesPerSecond = 19 * 64 * 1000;
    static constexpr size_t kFrameChunkSize = 40 * 1024;
    // After the first bytes of a chunk the reader gathers what follows for
    // at most this long (less what hand-overs lately took, PromptPace), or
    // until the chunk is full, so a line a millisecond costs the UI thread a
    // wake-up per several lines, not per line. It keeps a report within 10 ms
    // of the relay and 50 ms of the read-outs.
    static constexpr std::chrono::milliseconds kGatherTime = timing::kPromptGather;
    // While nobody needs a report that soon (setPrompt(false)), it gathers a
    // frame's worth: at most one hand-over a frame, and the read-outs, which
    // count their frame from when the bytes came, still within 50 ms.
    static constexpr std::chrono::milliseconds kFrameGatherTime = timing::kFrameGather;
    static_assert(kFrameChunkSize >=
                  kFastestLineBytesPerSecond * size_t(kFrameGatherTime.count()) / 1000);
    // A first read shorter than this, after a chunk shorter than this, comes
    // from a slow line (while gathering a frame, a read and a chunk short of
    // full): the reader pauses for the gather time and reads once (unless the
    // line is sparse, below).
    // Otherwise it reads bytes as they come, until the chunk is full, so a
    // fast line never waits behind a pause.
    static constexpr size_t kPauseBelow = kChunkSize / 8;
    struct Chunk {
        std::array<char, kFrameChunkSize> data{}; // kChunkSize of it while prompt
        size_t len = 0;
        unsigned opening = 0; // the opening of the port that read it
        // No byte of it came before this: the read before it.
        Clock::time_point since{};
        // When it was posted, and how long the UI thread then took until it
        // was done with it (its lines written to the watchers): the UI
        // thread's, then the reader's once the chunk is its to fill again.
        Clock::time_point posted{};
        Clock::duration handedOver{};
    };
    struct Callbacks {
        std::function<void(const Chunk&)> deliverChunk; // UI thread
        std::function<void()> connectionLost;           // UI thread
    };

    // `prompt`: a report is due within 10 ms of the relay (see setPrompt).
    ReadThread(Port& port, QObject* receiver, unsigned opening, Callbacks callbacks,
               bool prompt = true);
    ReadThread(const ReadThread&) = delete;
    ReadThread& operator=(const ReadThread&) = delete;
    ~ReadThread() { stop(); }
    // Ends the reader's wait and its hand-over, and joins it. A chunk already
    // posted still runs on the UI thread.
    void stop();
    // Whether someone (a relay watcher, a client link) needs each report
    // within 10 ms: at most kGatherTime (PromptPace), else kFrameGatherTime.
    // Safe from any thread; a frame's gather under way ends at once when told
    // true.
    void setPrompt(bool prompt);
    // The close's end of the reader, on the UI thread: stops it, then hands
    // over, in order and at once, every chunk already posted, what it had
    // gathered when stopped, and what the device holds (at most kFinalReads
    // chunks' worth), so that every line that came before the close is taken in.
    // Bytes may still be on their way from the device (a USB adapter passes
    // on what it holds every 16 ms): it waits up to kDrainQuiet for them, as
    // long as they come, until kDrainMax. Returns the bytes it read past
    // kFinalReads and dropped, which the close says.
    std::size_t finish();
    static constexpr int kFinalReads = 16;
    static constexpr std::chrono::milliseconds kDrainQuiet{20};
    static constexpr std::chrono::milliseconds kDrainMax{50};

private:
    void Execute();
    // After a wait was woken: true when by stop(), false when by setPrompt(),
    // after which the reader may wait again.
    bool ended();
    // Adds what has followed by `until` to the chunk, which holds `len` of
    // at most `room` bytes; the new length. Reads and chunks below
    // `slowBelow` bytes come from a slow line.
    size_t gather(Chunk& chunk, size_t len, size_t room, Clock::time_point until, size_t slowBelow);
    // Adds what the device holds now, up to `room` bytes in all; the new length.
    size_t readWaiting(Chunk& chunk, size_t len, size_t room);

    // Shared with hand-overs that may still run after the reader has ended.
    // The reader fills the chunks in turn and hands each over; the UI thread
    // takes them in the same turn (`delivering`, the UI thread's own).
    struct Shared {
        std::array<Chunk, Handover::kInFlight> chunks;
        size_t delivering = 0;
        Callbacks callbacks;
    };
    Port& m_port;
    std::shared_ptr<Shared> m_shared;
    Handover m_handover; // its job delivers the posted chunk
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_prompt{true};
    PromptPace m_pace;    // reader thread only
    size_t m_lastLen = 0; // the last chunk handed over (reader thread only)
    // Bytes read but not handed over when stopped (reader thread, then after
    // the join the UI thread).
    std::string m_rest;
    // A pause brought nothing more: the line sends bursts further apart than
    // the gather time, so each is handed over as it comes instead of waiting
    // for bytes that do not follow. Cleared by bytes soon after a read.
    bool m_sparse = false;
    // When the reader last woke for bytes that came while it waited.
    Clock::time_point m_lastArrival{};
    std::thread m_thread;
};

class WriteThread {
public:
    using Clock = std::chrono::steady_clock;
    // ok: the whole line went out of the device. Runs on the UI thread.
    using ShowWriteResult = std::function<void(bool ok)>;
    // What the device never got whole, as known when the writer ended.
    struct Report {
        bool lineCut = false;  // the last line went out in part only
        size_t unsent = 0;     // lines of which nothing went out
        QByteArray cutLine;    // that line, its LF included
        size_t cutWritten = 0; // the bytes of it the device took
    };

    WriteThread(Port& port, QObject* receiver, ShowWriteResult showWriteResult);
    WriteThread(const WriteThread&) = delete;
    WriteThread& operator=(const WriteThread&) = delete;
    ~WriteThread() { stop(); }

    // Queues one line; lines go out in the order they were queued. After a
    // line failed the device is taken as broken: later lines wait for the
    // close, which counts them.
    void send(QByteArray line);
    // Lines not yet out, the one in flight included.
    size_t pending() const;
    // Since when lines have been waiting on the device without a line going
    // out: the start of the line in flight, or the failure that stopped the
    // writer while lines wait. None while nothing waits.
    std::optional<Clock::time_point> waitingSince() const;
    // Bytes of the line in flight, 0 when none is.
    size_t inFlight() const;

    // Takes no further line, drops the queued ones (the report counts them)
    // and hands no further result over. The line in flight goes on.
    void close();
    // After close(): waits until the line in flight is out or `deadline` has
    // passed, ends the writer and says what did not go out.
    Report finish(Clock::time_point deadline);
    // Ends a finish() that is waiting, at once.
    void hurry();
    // close() and finish() without waiting.
    void stop();

private:
    void Execute();

    Port& m_port;
    Handover m_handover;
    std::shared_ptr<ShowWriteResult> m_show;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake; // a line queued, or closed
    std::condition_variable m_idle; // the line in flight is done, or hurried
    std::deque<QByteArray> m_queue;
    size_t m_inFlight = 0;
    Clock::time_point m_since{};
    bool m_failed = false;     // a line failed: the device is broken
    bool m_lastCut = false;    // the last line failed after part of it went out
    bool m_lastUnsent = false; // the last line failed before any of it went out
    QByteArray m_cutLine;      // the last line, when it was cut
    size_t m_cutWritten = 0;
    size_t m_dropped = 0; // queued lines dropped by close()
    bool m_closed = false;
    bool m_hurried = false;
    std::thread m_thread;
};

} // namespace serial
