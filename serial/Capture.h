#pragma once
// A record of the serial traffic, on request (--capture FILE). Road: the UI
// thread hands each line sent and received to add(), which stamps and queues
// it; a writer thread of its own formats the queued lines
// (captureLine: stamp, direction, the line decoded from Windows-1251 to
// UTF-8) and appends them to the file, flushing every batch, so the file is
// never more than a batch behind. A slow or stuck file never holds up the
// caller: the queue is bounded, and what does not fit is counted and said.
// Failures reach the owner through `onFailure`, called on the writer thread.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace serial {

enum class Direction { Sent, Received };

// One line of the record, LF included: "2026-12-21T14:05:09.120+01:00 > G1;2"
// in local time, ">" for a line sent to the controller and "<" for one
// received. The line is Windows-1251; it is written as UTF-8, a control
// character as \xHH and a backslash as \\, so every record is one line.
std::string captureLine(std::chrono::system_clock::time_point when, Direction direction,
                        std::string_view line);

class Capture {
public:
    using Clock = std::chrono::system_clock;
    // Lines gathered before a batch is written: the file lags at most this.
    static constexpr std::chrono::milliseconds kGather{200};
    // Bytes of lines waiting for the file before further lines are dropped.
    static constexpr std::size_t kQueueMax = 16 * 1024 * 1024;
    // What the end of the program waits for a stuck file before it gives up.
    static constexpr std::chrono::seconds kCloseWait{2};

    // Opens `path` to append to it (created when missing); null with the
    // reason in `error` when it cannot be opened for writing.
    static std::unique_ptr<Capture> open(const std::string& path, std::string& error);
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    // Queues one line, stamped now; never waits for the file.
    void add(Direction direction, std::string_view line);
    // Called on the writer thread with what went wrong, once for each failure
    // (a write refused, lines dropped); set it before the first add().
    void setOnFailure(std::function<void(const std::string&)> onFailure);
    const std::string& path() const { return m_path; }

private:
    struct Entry {
        Clock::time_point when;
        Direction direction;
        std::string line;
    };
    Capture(std::string path, int fd);
    void run();
    bool writeAll(const std::string& bytes);
    void fail(const std::string& text);
    std::size_t takeDropped(); // with m_mutex held
    void tellDropped(std::size_t dropped);

    std::string m_path;
    int m_fd = -1;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<Entry> m_queue;
    std::size_t m_queuedBytes = 0;
    std::size_t m_dropped = 0; // lines that found the queue full, not yet told
    std::chrono::steady_clock::time_point m_droppedToldAt; // when drops were last said
    bool m_stop = false;
    Clock::time_point m_giveUpAt = Clock::time_point::max();
    std::function<void(const std::string&)> m_onFailure;
    bool m_failing = false; // the last write failed: the next failure is not new
    std::thread m_writer;
};

} // namespace serial
