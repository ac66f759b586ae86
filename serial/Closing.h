#pragma once
// Ends one opening of the port without holding up the UI thread. The reader
// has already been stopped and the writer closed (it takes no further line);
// here, off the UI thread, the line in flight gets the time it needs at the
// port's rate plus a margin, at most about a second, then the device is
// closed with whatever it still holds discarded, so that a full output buffer
// never makes the close itself wait. The report says what did not go out.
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

private:
    void run();

    std::unique_ptr<Port> m_port;
    std::unique_ptr<WriteThread> m_writer;
    WriteThread::Clock::time_point m_deadline;
    std::mutex m_mutex;
    std::function<void()> m_done;
    WriteThread::Report m_report;
    std::thread m_thread;
};

} // namespace serial
