#pragma once
// Ends one opening of the port without holding up the UI thread. The reader
// has already been stopped and the writer closed (it takes no further line);
// here, off the UI thread, the line in flight gets the time it needs at the
// port's rate plus a margin, at most about a second, then the device is
// closed with whatever it still holds discarded, so that a full output buffer
// never makes the close itself wait. The report says what did not go out;
// what came in after the reader had ended and goes with the close is counted.
#include "serial/SerialPort.h"
#include "serial/SerialThreads.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace serial {

// How long a line of `bytes` may take to go out at `baud` before a close cuts it.
std::chrono::milliseconds closeGrace(size_t bytes, int baud);

class Closing {
public:
    static constexpr std::chrono::milliseconds kMargin{100};
    static constexpr std::chrono::milliseconds kMaxGrace{1000};

    // `done` runs on the closing thread once the device is closed, unless the
    // Closing is destroyed first.
    Closing(std::unique_ptr<Port> port, std::unique_ptr<WriteThread> writer,
            std::function<void()> done);
    Closing(const Closing&) = delete;
    Closing& operator=(const Closing&) = delete;
    // Waits for the close (bounded by the grace), without `done`.
    ~Closing();

    // Ends the grace now: the line in flight is cut where it stands.
    void hurry();
    // Waits for the close and says what did not go out.
    WriteThread::Report wait();
    // After wait(): bytes that came from the device after the reader's end
    // and went with its close, which the close counts and says.
    std::size_t thrownAway() const { return m_thrownAway; }
    static constexpr std::size_t kCountedMax = 1024 * 1024; // read at most this much to count it

private:
    void run();

    std::unique_ptr<Port> m_port;
    std::unique_ptr<WriteThread> m_writer;
    WriteThread::Clock::time_point m_deadline;
    std::mutex m_mutex;
    std::function<void()> m_done;
    WriteThread::Report m_report;
    std::size_t m_thrownAway = 0;
    std::thread m_thread;
};

} // namespace serial
