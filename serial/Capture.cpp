#include "serial/Capture.h"

#include "files/OwnFile.h"
#include "protocol/Cp1251.h"
#include "protocol/ShownBytes.h"

#include <QCoreApplication>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <malloc.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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
    out.reserve(out.size() + line.size() + 1);
    // Byte by byte: a line is mostly ASCII, which needs no decoding.
    for (const char c : line) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80) {
            const char16_t u = cp1251::toUnicode(byte);
            if (u < 0x800) {
                out += char(0xC0 | (u >> 6));
            } else {
                out += char(0xE0 | (u >> 12));
                out += char(0x80 | ((u >> 6) & 0x3F));
            }
            out += char(0x80 | (u & 0x3F));
        } else {
            shown::appendAscii(out, byte);
        }
    }
    out += '\n';
    return out;
}

namespace {

// The catalogue's context of the refusals' texts.
struct Texts {
    Q_DECLARE_TR_FUNCTIONS(Capture)
};

std::string local(const QString& text) {
    return text.toLocal8Bit().toStdString();
}

// What the record takes besides a regular file of the user's own that only
// the user may write: a FIFO that someone reads (a live view of the traffic),
// /dev/null, and a file the user's group may write too. Whoever else owns or
// may write the file chooses where the traffic goes or what the record says;
// another name of it (a hard link) may be a file of someone else's.
constexpr files::Allowed kTaken{files::Allow::Fifo, files::Allow::RootsDevice,
                                files::Allow::GroupWriters};

// Why the file at `path` is refused, in the interface's language.
QString refusal(const files::Refused& why, const std::string& path) {
    const struct stat& st = why.status;
    switch (why.refusal) {
    case files::Refusal::SymbolicLink:
        return Texts::tr("это символическая ссылка; запись ведётся только в файл, названный прямо");
    case files::Refusal::FifoWithoutReader:
        return Texts::tr("это канал, который никто не читает");
    case files::Refusal::NotRegular:
        return Texts::tr("это не обычный файл, не канал и не символьное устройство");
    case files::Refusal::AnotherOwner:
        if (S_ISCHR(st.st_mode))
            return Texts::tr("устройство принадлежит другому пользователю (uid %1)").arg(st.st_uid);
        return Texts::
            tr("файл принадлежит другому пользователю (uid %1); запись ведётся только в свой файл")
                .arg(st.st_uid);
    case files::Refusal::AnyWriters:
        return Texts::tr(
                   "его может изменять любой пользователь (права %1); закройте его: chmod o-w %2")
            .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'))
            .arg(QString::fromLocal8Bit(path.c_str()));
    case files::Refusal::OtherNames:
        return Texts::tr("у файла есть другие имена (жёстких ссылок: %1)").arg(st.st_nlink);
    case files::Refusal::Missing:
    case files::Refusal::Failed:
        return QString::fromLocal8Bit(std::strerror(why.error));
    case files::Refusal::GroupWriters: // taken
    case files::Refusal::None:
        break;
    }
    return {};
}

} // namespace

std::size_t Capture::cost(std::size_t textBytes) {
    // A deque keeps its entries in blocks of 512 bytes; a text past the
    // string's own 15 bytes is an allocation of its own, with malloc's header.
    constexpr std::size_t kInPlace = 15;
    constexpr std::size_t kAllocation = 16;
    const std::size_t entry = sizeof(Entry) + sizeof(Entry) / 8;
    if (textBytes <= kInPlace)
        return entry;
    return entry + ((textBytes + 1 + kAllocation - 1) / kAllocation + 1) * kAllocation;
}

std::unique_ptr<Capture> Capture::open(const std::string& path, std::string& error) {
    // Non-blocking, so that a FIFO without a reader or a full pipe never
    // holds the writer past the close's bound (a regular file ignores it).
    files::Opened opened = files::openOwn(path.c_str(), files::Access::Append, kTaken);
    if (!opened.ok()) {
        error = local(refusal(opened.why, path));
        return nullptr;
    }
    return std::unique_ptr<Capture>(new Capture(path, std::move(opened.fd)));
}

Capture::Capture(std::string path, files::Descriptor fd)
    : m_path(std::move(path)), m_fd(std::move(fd)) {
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
        const std::size_t lineCost = cost(line.size());
        if (m_held + lineCost > kBudget - kWriterShare) {
            ++m_dropped;
            return;
        }
        m_queue.push_back({now, direction, std::string(line)});
        m_held += lineCost;
        m_heldPeak = std::max(m_heldPeak, m_held);
        if (m_queue.size() > 1)
            return; // the writer is already awake for the batch
    }
    m_wake.notify_one();
}

// The callback is copied out and called without the mutex, so it may call add() or setOnFailure()
// without deadlocking.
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

std::size_t Capture::takeDroppedDue() {
    if (std::chrono::steady_clock::now() - m_droppedToldAt < kGather)
        return 0;
    return takeDropped();
}

void Capture::tellDropped(std::size_t dropped) {
    if (dropped > 0)
        fail(m_path + ": " + std::to_string(dropped) +
             " lines not recorded, the file does not keep up");
}

bool Capture::writeAll(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_fd.get(), bytes.data() + done, bytes.size() - done);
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
            dropped = takeDroppedDue();
        }
        tellDropped(dropped);
        pollfd p{m_fd.get(), POLLOUT, 0};
        ::poll(&p, 1, 100);
    }
    m_failing = false;
    return true;
}

bool Capture::writeQueue(std::unique_lock<std::mutex>& lock) {
    std::vector<Entry> piece;
    piece.reserve(kPieceEntries);
    std::string bytes;
    while (!m_queue.empty()) {
        // The piece leaves the queue but not the count until it is written.
        std::size_t text = 0;
        std::size_t pieceCost = 0;
        while (!m_queue.empty() && piece.size() < kPieceEntries && text < kPieceText) {
            text += m_queue.front().line.size();
            pieceCost += cost(m_queue.front().line.size());
            piece.push_back(std::move(m_queue.front()));
            m_queue.pop_front();
        }
        const std::size_t dropped = takeDroppedDue();
        lock.unlock();

        bytes.clear();
        for (const Entry& entry : piece)
            bytes += captureLine(entry.when, entry.direction, entry.line);
        piece.clear();
        tellDropped(dropped);
        writeAll(bytes); // each write goes straight to the file: no buffer to flush

        lock.lock();
        m_held -= pieceCost;
        if (m_stop && Clock::now() >= m_giveUpAt)
            return false;
    }
    return true;
}

void Capture::run() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || !m_queue.empty() || m_dropped > 0; });
        if (!m_stop) // gather what comes meanwhile into one write
            m_wake.wait_for(lock, kGather, [this] { return m_stop; });
        const bool written = writeQueue(lock);
        // A burst's blocks go back to the system, not only to the heap.
        if (m_queue.empty() && m_heldPeak > kBudget / 16) {
            m_queue.shrink_to_fit();
            m_heldPeak = 0;
            lock.unlock();
            ::malloc_trim(0);
            lock.lock();
        }
        // Every dropped line is counted in what is said, the last ones too.
        const std::size_t dropped = takeDropped();
        if (!written) { // the end gave up on a stuck file: what waits is lost
            m_dropped += m_queue.size();
            m_queue.clear();
        }
        const bool end = m_stop && m_queue.empty();
        lock.unlock();
        tellDropped(dropped);
        lock.lock();
        if (end)
            return;
    }
}

} // namespace serial
