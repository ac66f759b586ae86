#pragma once
// A record of the serial traffic, on request (--capture FILE). Road: the UI
// thread hands each line sent and received to add(), which stamps and queues
// it; a writer thread of its own formats the queued lines
// (captureLine: stamp, direction, the line decoded from Windows-1251 to
// UTF-8) and appends them to the file, flushing every batch, so the file is
// never more than a batch behind. A slow or stuck file never holds up the
// caller: what it holds is bounded (kBudget: the queued entries with their
// text, and the writer's own buffers, together), and what does not fit is
// counted and said. The writer takes the queue a piece at a time, so a piece
// being written still counts against the budget and no second queue builds
// behind it. Failures reach the owner through `onFailure`, called on the
// writer thread.
#include "files/OwnFile.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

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
    // What the record may hold in memory, the lines waiting for the file and
    // the writer's buffers together; a line that does not fit is dropped.
    static constexpr std::size_t kBudget = 16 * 1024 * 1024;
    // Text the writer formats at most into one write, and the share of the
    // budget its buffers keep for that piece.
    static constexpr std::size_t kPieceText = 16 * 1024;
    static constexpr std::size_t kPieceEntries = 1024;
    static constexpr std::size_t kWriterShare = 512 * 1024;
    // What one queued line of `textBytes` costs in memory: its entry, its
    // share of the queue's blocks and its text's own allocation when the
    // text does not fit in the entry.
    static std::size_t cost(std::size_t textBytes);
    // What the end of the program waits for a stuck file before it gives up.
    static constexpr std::chrono::seconds kCloseWait{2};

    // Opens `path` to append to it (created with the user's umask when
    // missing), as log.txt is opened (files/OwnFile.h): never through a
    // symbolic link, and only a file the user may trust, a FIFO someone reads
    // or /dev/null. Null with the reason, in the interface's language, in
    // `error` when it is refused or cannot be opened for writing.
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
    Capture(std::string path, files::Descriptor fd);
    void run();
    // Formats and writes the queue, a piece at a time; with m_mutex held on
    // entry and return. False when the end gave up on a stuck file.
    bool writeQueue(std::unique_lock<std::mutex>& lock);
    bool writeAll(const std::string& bytes);
    void fail(const std::string& text);
    std::size_t takeDropped();    // with m_mutex held
    std::size_t takeDroppedDue(); // the same, at most once a kGather
    void tellDropped(std::size_t dropped);

    std::string m_path;
    files::Descriptor m_fd;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Entry> m_queue;
    // The cost of the queue and of the piece the writer holds, formatted or not.
    std::size_t m_held = 0;
    std::size_t m_heldPeak = 0; // since the queue was last empty
    std::size_t m_dropped = 0;  // lines that found the queue full, not yet told
    std::chrono::steady_clock::time_point m_droppedToldAt; // when drops were last said
    bool m_stop = false;
    Clock::time_point m_giveUpAt = Clock::time_point::max();
    std::function<void(const std::string&)> m_onFailure;
    bool m_failing = false; // the last write failed: the next failure is not new
    std::thread m_writer;
};

} // namespace serial
