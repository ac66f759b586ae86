#include "SerialPort.h"

#include "ArbitraryBaud.h"
#include "DeviceLock.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <memory>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace serial {

namespace {

// Whether sysfs knows the character device as one of another class than
// tty. Pseudo-terminal slaves have no entry there: they count as terminals.
bool knownNotTerminal(dev_t device) {
    const std::string link = "/sys/dev/char/" + std::to_string(major(device)) + ':' +
                             std::to_string(minor(device)) + "/subsystem";
    std::array<char, 512> target{};
    const ssize_t n = ::readlink(link.c_str(), target.data(), target.size() - 1);
    if (n <= 0)
        return false;
    const std::string_view path(target.data(), size_t(n));
    return path.substr(path.rfind('/') + 1) != "tty";
}

struct SpeedRow {
    int baud;
    speed_t speed;
};
constexpr SpeedRow kSpeeds[] = {
    {110, B110},     {300, B300},     {600, B600},       {1200, B1200},
    {2400, B2400},   {4800, B4800},   {9600, B9600},     {19200, B19200},
    {38400, B38400}, {57600, B57600}, {115200, B115200},
};

// poll() until `deadline` (Deadline::max(): no deadline), going on after a
// signal; its result.
int pollUntil(pollfd* fds, nfds_t count, Port::Deadline deadline) {
    using namespace std::chrono;
    for (;;) {
        const bool forever = deadline == Port::Deadline::max();
        const nanoseconds left =
            forever ? nanoseconds(0) : std::max(deadline - steady_clock::now(), nanoseconds(0));
        const timespec timeout{static_cast<time_t>(duration_cast<seconds>(left).count()),
                               static_cast<long>((left % seconds(1)).count())};
        const int ready = ::ppoll(fds, count, forever ? nullptr : &timeout, nullptr);
        if (ready >= 0 || errno != EINTR)
            return ready;
    }
}

} // namespace

unsigned standardSpeed(int baud) {
    for (const SpeedRow& row : kSpeeds) {
        if (row.baud == baud)
            return row.speed;
    }
    return 0;
}

bool Port::open(std::string_view name) {
    close();
    m_refused = Refused{};
    m_refused.name = std::string(name);
    const auto refuse = [this](Refusal why, int error = 0) {
        m_refused.why = why;
        m_refused.error = error;
        m_lock.release();
        return false;
    };
    const std::string path = devicePath(name);
    if (path.empty())
        return refuse(Refusal::NoDevice);
    m_refused.device = path;
    // The lock file is named after the device itself, whatever link leads to it.
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                         &std::free);
    if (!resolved) {
        const int error = errno;
        // A link of the port folder: the device it names is the one missing.
        std::array<char, 4096> target{};
        if (const ssize_t n = ::readlink(path.c_str(), target.data(), target.size() - 1); n > 0)
            m_refused.device = std::string(target.data(), size_t(n));
        return refuse(error == ENOENT || error == ENOTDIR ? Refusal::Missing : Refusal::OpenError,
                      error);
    }
    m_refused.device = resolved.get();
    struct stat st {};
    if (::stat(resolved.get(), &st) != 0)
        return refuse(errno == ENOENT ? Refusal::Missing : Refusal::OpenError, errno);
    if (!S_ISCHR(st.st_mode))
        return refuse(Refusal::NotSerial);
    if (const group* g = ::getgrgid(st.st_gid))
        m_refused.group = g->gr_name;
    switch (m_lock.acquire(resolved.get())) {
    case DeviceLock::Result::Taken:
        break;
    case DeviceLock::Result::Locked:
        m_refused.pid = m_lock.owner();
        m_refused.process = processName(m_refused.pid);
        m_refused.lockFile = m_lock.path();
        return refuse(Refusal::LockedBy);
    case DeviceLock::Result::Unsafe:
        m_refused.lockFile = m_lock.path();
        return refuse(Refusal::LockUnsafe);
    }
    // A program that had the device open before us would share its input;
    // the far end of a pseudo-terminal is no such program.
    if (const pid_t holder = otherHolder(st.st_rdev)) {
        // Anyone may hold /dev/null or /dev/full; what the operator must hear
        // then is that it is no serial port at all.
        if (knownNotTerminal(st.st_rdev))
            return refuse(Refusal::NotSerial);
        m_refused.pid = holder;
        m_refused.process = processName(holder);
        return refuse(Refusal::HeldBy);
    }
    const int fd = ::open(resolved.get(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (error == EACCES || error == EPERM)
            return refuse(Refusal::NoPermission, error);
        if (error == ENOENT || error == ENXIO || error == ENODEV)
            return refuse(Refusal::Missing, error);
        return refuse(error == EBUSY ? Refusal::HeldBy : Refusal::OpenError, error);
    }
    // TIOCEXCL keeps later openers out; the flock also keeps out a second
    // console run by root, whom TIOCEXCL does not stop.
    Refusal failed = Refusal::None;
    int error = 0;
    if (!::isatty(fd))
        failed = Refusal::NotSerial;
    else if (::ioctl(fd, TIOCEXCL) != 0)
        failed = Refusal::OpenError;
    else if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        failed = errno == EWOULDBLOCK ? Refusal::HeldBy : Refusal::OpenError;
    if (failed != Refusal::None) {
        error = errno;
        ::close(fd);
        return refuse(failed, error);
    }
    m_fd = fd;
    m_pty = ptyIndex(st.st_rdev) >= 0;
    m_readWake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_writeWake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_readWake < 0 || m_writeWake < 0) {
        error = errno;
        close();
        return refuse(Refusal::OpenError, error);
    }
    return true;
}

bool Port::readSettings() {
    if (::tcgetattr(m_fd, &m_settings) == 0)
        return true;
    m_refused.why = Refusal::Settings;
    m_refused.error = errno;
    return false;
}

bool Port::applyLine(int baud) {
    if (baud <= 0) {
        m_refused.why = Refusal::Speed;
        m_refused.baud = baud;
        return false;
    }
    termios t = m_settings;
    ::cfmakeraw(&t); // 8 data bits, no parity, binary, no XON/XOFF from the controller
    // cfmakeraw leaves these as the device had them: IXOFF lets the kernel send
    // XON/XOFF bytes to the controller, and an input rate left from an earlier
    // opening would outlive the new output rate.
    t.c_iflag &= ~tcflag_t(IXOFF | IXANY);
    t.c_cflag &= ~tcflag_t(CSTOPB | CRTSCTS | PARENB | CIBAUD);
    t.c_cflag |= CLOCAL | CREAD | CS8;
    if (const speed_t speed = standardSpeed(baud)) {
        ::cfsetispeed(&t, speed);
        ::cfsetospeed(&t, speed);
    }
    m_settings = t;
    m_baud = baud;
    return writeSettings();
}

bool Port::applyTimeouts() {
    // Reads return what is queued at once; the reader waits in poll instead.
    m_settings.c_cc[VMIN] = 0;
    m_settings.c_cc[VTIME] = 0;
    return writeSettings();
}

bool Port::writeSettings() {
    // Every write of the record sets the rate from it, so a rate without a
    // termios constant is set again after each one. A driver may keep its old
    // rate without an error: only the rate read back counts.
    m_refused.baud = m_baud;
    if (::tcsetattr(m_fd, TCSANOW, &m_settings) != 0) {
        m_refused.why = Refusal::Settings;
        m_refused.error = errno;
        return false;
    }
    if ((!standardSpeed(m_baud) && !setArbitraryBaud(m_fd, m_baud)) || !runsAt(m_baud)) {
        m_refused.why = Refusal::Speed;
        return false;
    }
    return true;
}

unsigned Port::speed() const {
    unsigned output = 0;
    unsigned input = 0;
    return m_fd >= 0 && readBaud(m_fd, output, input) ? output : 0;
}

bool Port::runsAt(int baud) const {
    unsigned output = 0;
    unsigned input = 0;
    if (!readBaud(m_fd, output, input))
        return false;
    // Drivers report the rate their divisor gives; a UART copes with about 2 %.
    const auto near = [baud](unsigned rate) {
        const long diff = long(rate) - baud;
        return std::labs(diff) * 50 <= baud;
    };
    return near(output) && (input == 0 || near(input));
}

void Port::close() {
    if (m_fd >= 0) {
        // Whatever a UART's driver still holds is dropped first: its close
        // would otherwise wait up to half a minute for it to go out. A
        // pseudo-terminal's close never waits, and its "driver" is the far
        // end's input, which it has already been told was sent: kept.
        if (!m_pty)
            ::tcflush(m_fd, TCOFLUSH);
        ::ioctl(m_fd, TIOCNXCL); // the flag outlives us while others hold the tty
        ::close(m_fd);
        m_fd = -1;
        m_pty = false;
    }
    for (int* wake : {&m_readWake, &m_writeWake}) {
        if (*wake >= 0)
            ::close(*wake);
        *wake = -1;
    }
    m_lock.release();
}

void Port::setModemLine(ModemLine line, bool on) {
    if (m_fd < 0)
        return;
    if (m_observer)
        m_observer->modemLine(line, on);
    int bits = line == ModemLine::Dtr ? TIOCM_DTR : TIOCM_RTS;
    ::ioctl(m_fd, on ? TIOCMBIS : TIOCMBIC, &bits);
}

void Port::purgeInput() {
    if (m_fd >= 0)
        ::tcflush(m_fd, TCIFLUSH);
}

ssize_t Port::read(char* buffer, size_t size) {
    // With VMIN and VTIME at 0 a read of an empty queue returns 0, like the
    // end of file of a hung-up line: only the poll tells the two apart.
    const ssize_t n = ::read(m_fd, buffer, size);
    if (n >= 0)
        return n;
    return errno == EAGAIN || errno == EINTR ? 0 : -1;
}

Wait Port::waitForInput() {
    return waitForInput(Deadline::max());
}

Wait Port::waitForInput(Deadline deadline) {
    if (m_observer)
        m_observer->waited();
    std::array<pollfd, 2> fds{{{m_fd, POLLIN, 0}, {m_readWake, POLLIN, 0}}};
    const int ready = pollUntil(fds.data(), fds.size(), deadline);
    if (ready == 0)
        return Wait::TimedOut;
    if (ready < 0)
        return Wait::Hangup;
    if (fds[1].revents)
        return Wait::Woken;
    if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL))
        return Wait::Hangup;
    return Wait::Input;
}

Wait Port::pauseReader(Deadline until) {
    pollfd wake{m_readWake, POLLIN, 0};
    return pollUntil(&wake, 1, until) > 0 ? Wait::Woken : Wait::TimedOut;
}

bool Port::write(const char* data, size_t size, size_t& written) {
    written = 0;
    while (written < size) {
        const ssize_t n = ::write(m_fd, data + written, size - written);
        if (n > 0) {
            written += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
            return false;
        std::array<pollfd, 2> fds{{{m_fd, POLLOUT, 0}, {m_writeWake, POLLIN, 0}}};
        if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR)
            return false;
        if (fds[1].revents || (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)))
            return false;
    }
    return true;
}

bool Port::drain() {
    // Polled rather than tcdrain(), which no one could end early.
    for (;;) {
        int queued = 0;
        if (::ioctl(m_fd, TIOCOUTQ, &queued) != 0)
            return false;
        unsigned lsr = 0;
        // A UART also says when its transmitter is empty; other drivers refuse the question.
        if (queued == 0 && (::ioctl(m_fd, TIOCSERGETLSR, &lsr) != 0 || (lsr & TIOCSER_TEMT) != 0)) {
            if (m_observer)
                m_observer->drained();
            return true;
        }
        // Look again after about the time the queued bytes take at this rate.
        const long bits = 10L * std::max(queued, 1) * 1000;
        const int ms = static_cast<int>(std::clamp(bits / std::max(m_baud, 1), 1L, 20L));
        pollfd wake{m_writeWake, POLLIN, 0};
        if (::poll(&wake, 1, ms) > 0)
            return false;
    }
}

void Port::wakeReader() {
    if (m_readWake >= 0)
        ::eventfd_write(m_readWake, 1);
}

void Port::wakeWriter() {
    if (m_writeWake >= 0)
        ::eventfd_write(m_writeWake, 1);
}

} // namespace serial
