#pragma once
// Our own thin layer over a POSIX serial device: a port name from the console's
// list is mapped to a device, locked and opened exclusively (DeviceLock.h), and
// set to raw 8N1 without flow control at the chosen rate, which is read back
// from the driver. The reader waits in waitForInput(), the writer in write()
// and drain(); wakeReader() and wakeWriter() end those waits at once, so that
// nothing waits on the device longer than its owner allows.
#include "serial/DeviceLock.h"
#include "serial/PortNames.h"
#include "serial/Refusal.h"

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <termios.h>

namespace serial {

// The termios speed for a baud rate of the list; 0 when it has none (14400 and
// 56000 are set through the kernel's arbitrary-rate interface instead).
unsigned standardSpeed(int baud);

enum class ModemLine { Dtr, Rts };

// Sees what a port does, for tests that check the order and number of its
// calls; the console itself sets none. Each call comes on the thread that
// made it: modemLine on the UI thread, waited on the reader's, drained on the
// writer's.
class PortObserver {
public:
    virtual ~PortObserver() = default;
    // A modem-line call that reached an open port.
    virtual void modemLine(ModemLine /*line*/, bool /*on*/) {}
    // A pass through waitForInput().
    virtual void waited() {}
    // A drain that found everything sent.
    virtual void drained() {}
};

// Hangup: the device reported a hang-up or an error; bytes may still be queued.
// TimedOut: nothing of the above before the deadline.
enum class Wait { Input, Woken, Hangup, TimedOut };

class Port {
public:
    Port() = default;
    Port(const Port&) = delete;
    Port& operator=(const Port&) = delete;
    ~Port() { close(); }

    // Open steps, in the order the console runs them; each returns false on failure.
    bool open(std::string_view name);
    bool readSettings();
    bool applyLine(int baud);
    bool applyTimeouts();
    // The output rate the driver reports, 0 when it reports none.
    unsigned speed() const;
    // Why the last failed step failed.
    const Refused& refused() const { return m_refused; }
    // A pseudo-terminal slave: its output queue cannot be counted, and its
    // close neither waits nor needs to drop what the far end has not read.
    bool isPty() const { return m_pty; }
    // The rate the line was set to.
    int baud() const { return m_baud; }
    void close();
    bool isOpen() const { return m_fd >= 0; }

    // Results ignored by the console: a pseudo-terminal has no modem lines.
    void setDtr(bool on) { setModemLine(ModemLine::Dtr, on); }
    void setRts(bool on) { setModemLine(ModemLine::Rts, on); }
    void purgeInput();

    // Non-blocking read: bytes read; 0 when none were there (another reader
    // may have taken them first); -1 on a device error. Whether the device is
    // gone is told by waitForInput().
    ssize_t read(char* buffer, size_t size);
    using Deadline = std::chrono::steady_clock::time_point;
    Wait waitForInput();
    // The same wait, given up at `deadline`; a deadline passed only looks.
    Wait waitForInput(Deadline deadline);
    // Waits, without looking at the device, until `until` or a wakeReader():
    // TimedOut or Woken.
    Wait pauseReader(Deadline until);
    // Writes all of `data`, waiting for room; `written` counts the bytes the
    // driver took. False on a device error or a wakeWriter().
    bool write(const char* data, size_t size, size_t& written);
    // Waits until the driver has sent everything it holds; false on a device
    // error or a wakeWriter().
    bool drain();
    // End the reader's or the writer's waits for good, until the port is closed.
    void wakeReader();
    void wakeWriter();
    // Takes back the reader's wake-ups so far: its next wait waits again,
    // unless wakeReader() is called meanwhile.
    void rearmReader();

    // Set before the workers start; null for none.
    void setObserver(PortObserver* observer) { m_observer = observer; }

private:
    void setModemLine(ModemLine line, bool on);
    bool writeSettings();
    bool runsAt(int baud) const;

    int m_fd = -1;
    int m_baud = 0;
    bool m_pty = false;
    Refused m_refused;
    DeviceLock m_lock;
    int m_readWake = -1;
    int m_writeWake = -1;
    termios m_settings{};
    PortObserver* m_observer = nullptr;
};

} // namespace serial
