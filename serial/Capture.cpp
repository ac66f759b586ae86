#include "serial/Capture.h"

#include "protocol/Cp1251.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace serial {

std::string captureLine(std::chrono::system_clock::time_point when, Direction direction,
                        std::string_view line) {
    using namespace std::chrono;
    const std::time_t seconds = system_clock::to_time_t(when);
    const auto millis = duration_cast<milliseconds>(when.time_since_epoch()).count() % 1000;
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char stamp[48];
    const size_t n = std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
    char zone[8] = "+0000";
    std::strftime(zone, sizeof zone, "%z", &local);
    std::snprintf(stamp + n, sizeof stamp - n, ".%03d%.3s:%.2s", int(millis < 0 ? 0 : millis), zone,
                  zone + 3);

    std::string out = stamp;
    out += direction == Direction::Sent ? " > " : " < ";
    const QByteArray text = cp1251::decode(line).toUtf8();
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", unsigned(byte));
            out += escaped;
        } else if (c == '\\') {
            out += "\\\\";
        } else {
            out += c;
        }
    }
    out += '\n';
    return out;
}

std::unique_ptr<Capture> Capture::open(const std::string& path, std::string& error) {
    // Non-blocking, so that a FIFO without a reader or a full pipe never
    // holds the writer past the close's bound; a regular file ignores it.
    const int fd = ::open(path.c_str(),
                          O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
    if (fd < 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    return std::unique_ptr<Capture>(new Capture(path, fd));
}

Capture::Capture(std::string path, int fd) : m_path(std::move(path)), m_fd(fd) {
    m_writer = std::thread([this] { run(); });
}

Capture::~Capture() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
        m_giveUpAt = Clock::now() + kCloseWait;
    }
    m_wake.notify_all();
    m_writer.join();
    ::close(m_fd);
}

void Capture::setOnFailure(std::function<void(const std::string&)> onFailure) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_onFailure = std::move(onFailure);
}

void Capture::add(Direction direction, std::string_view line) {
    const Clock::time_point now = Clock::now();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stop)
            return;
        if (m_queuedBytes + line.size() > kQueueMax) {
            ++m_dropped;
            return;
        }
        m_queue.push_back({now, direction, std::string(line)});
        m_queuedBytes += line.size();
        if (m_queue.size() > 1)
            return; // the writer is already awake for the batch
    }
    m_wake.notify_one();
}

void Capture::fail(const std::string& text) {
    std::function<void(const std::string&)> onFailure;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        onFailure = m_onFailure;
    }
    if (onFailure)
        onFailure(text);
}

std::size_t Capture::takeDropped() {
    const std::size_t dropped = m_dropped;
    m_dropped = 0;
    if (dropped > 0)
        m_droppedToldAt = std::chrono::steady_clock::now();
    return dropped;
}

void Capture::tellDropped(std::size_t dropped) {
    if (dropped > 0)
        fail(m_path + ": " + std::to_string(dropped) +
             " lines not recorded, the file does not keep up");
}

bool Capture::writeAll(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN) {
            if (!m_failing)
                fail(m_path + ": " + std::strerror(errno));
            m_failing = true;
            return false;
        }
        std::size_t dropped = 0;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stop && Clock::now() >= m_giveUpAt)
                return false;
            // A stuck file can hold this write for good: lines dropped
            // meanwhile are said now, not when (if ever) it goes through.
            if (std::chrono::steady_clock::now() - m_droppedToldAt >= kGather)
                dropped = takeDropped();
        }
        tellDropped(dropped);
        pollfd p{m_fd, POLLOUT, 0};
        ::poll(&p, 1, 100);
    }
    m_failing = false;
    return true;
}

void Capture::run() {
    std::vector<Entry> batch;
    std::string bytes;
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || !m_queue.empty() || m_dropped > 0; });
        if (!m_stop) // gather what comes meanwhile into one write
            m_wake.wait_for(lock, kGather, [this] { return m_stop; });
        batch.swap(m_queue);
        m_queuedBytes = 0;
        const std::size_t dropped = takeDropped();
        const bool stopping = m_stop;
        lock.unlock();

        bytes.clear();
        for (const Entry& entry : batch)
            bytes += captureLine(entry.when, entry.direction, entry.line);
        batch.clear();
        tellDropped(dropped);
        if (!bytes.empty())
            writeAll(bytes); // each write goes straight to the file: no buffer to flush

        lock.lock();
        if (stopping && m_queue.empty())
            return;
        if (m_stop && Clock::now() >= m_giveUpAt)
            return;
    }
}

} // namespace serial
