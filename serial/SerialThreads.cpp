#include "serial/SerialThreads.h"

#include <algorithm>

namespace serial {

static_assert(Handover::kInFlight == 2, "one chunk, stamped below, for each hand-over in flight");

ReadThread::ReadThread(Port& port, QObject* receiver, unsigned opening, Callbacks callbacks,
                       bool prompt)
    : m_port(port), m_shared(std::make_shared<Shared>(Shared{
                        {Chunk{{}, 0, opening}, Chunk{{}, 0, opening}}, 0, std::move(callbacks)})),
      m_handover(receiver,
                 [shared = m_shared] {
                     // Chunks are handed over in the order they are filled.
                     Chunk& chunk = shared->chunks[shared->delivering];
                     shared->callbacks.deliverChunk(chunk);
                     chunk.handedOver = Clock::now() - chunk.posted;
                     shared->delivering = (shared->delivering + 1) % shared->chunks.size();
                 }),
      m_prompt(prompt), m_thread([this] { Execute(); }) {}

void ReadThread::stop() {
    m_stop = true;
    m_port.wakeReader();
    m_handover.cancel();
    if (m_thread.joinable())
        m_thread.join();
}

void ReadThread::setPrompt(bool prompt) {
    // A reader gathering a frame is woken to hand over what it has.
    if (prompt && !m_prompt.exchange(true))
        m_port.wakeReader();
    else if (!prompt)
        m_prompt = false;
}

bool ReadThread::ended() {
    // The wake is taken back first: a stop that comes after it wakes the next
    // wait, and one that came before it is seen below.
    m_port.rearmReader();
    return m_stop;
}

std::size_t ReadThread::finish() {
    stop();
    m_handover.runPosted();
    Chunk chunk;
    chunk.opening = m_shared->chunks[0].opening;
    const auto deliver = [&](const char* data, size_t len) {
        std::copy_n(data, len, chunk.data.begin());
        chunk.len = len;
        m_shared->callbacks.deliverChunk(chunk);
    };
    for (size_t at = 0; at < m_rest.size(); at += kChunkSize)
        deliver(m_rest.data() + at, std::min(kChunkSize, m_rest.size() - at));
    m_rest.clear();
    // The reader is gone: the wake-up that ended it must not end these waits.
    m_port.rearmReader();
    const Clock::time_point until = Clock::now() + kDrainMax;
    std::size_t dropped = 0;
    std::size_t left = kFinalReads * kChunkSize; // what the window takes in at the close
    for (;;) {
        std::array<char, kChunkSize> bytes;
        const ssize_t n = m_port.read(bytes.data(), bytes.size());
        const size_t got = n > 0 ? static_cast<size_t>(n) : 0;
        const size_t taken = std::min(got, left);
        if (taken > 0)
            deliver(bytes.data(), taken);
        left -= taken;
        dropped += got - taken; // past the bound: the close throws them away, and counts them
        const Clock::time_point now = Clock::now();
        if (n < 0 || now >= until)
            break;
        if (n == 0 && m_port.waitForInput(std::min(now + kDrainQuiet, until)) != Wait::Input)
            break;
    }
    return dropped;
}

void ReadThread::Execute() {
    size_t filling = 0; // the chunk handed over two chunks ago, or never
    // Every byte that came before this has been read.
    Clock::time_point readUpTo = Clock::now();
    while (!m_stop) {
        // Bytes already waiting came during the last hand-over or while the
        // UI thread was slow to take the chunk before: their gather time runs
        // from the read before, so that does not make them later still.
        const bool prompt = m_prompt;
        const Clock::duration gatherTime =
            prompt ? m_pace.gather() : Clock::duration(kFrameGatherTime);
        // A frame's gather takes in several hundred bytes of a slow line, and
        // a burst of one may come in a single read: only a full chunk tells a
        // fast line then.
        // A frame's chunk holds a frame of the fastest line, so that a fast
        // line too is read once a frame, after a pause, instead of once a write.
        const size_t room = prompt ? kChunkSize : kFrameChunkSize;
        const size_t slowBelow = prompt ? kPauseBelow : room;
        Wait wait = m_port.waitForInput(Clock::time_point());
        Clock::time_point arrived = readUpTo;
        if (wait == Wait::TimedOut && !m_sparse && m_lastLen > 0 && m_lastLen < slowBelow) {
            // A slow line that has just brought bytes is likely to bring more:
            // the reader sleeps the gather time and takes them in one read, so
            // a steady line a millisecond wakes it once a chunk. A byte that
            // came right after the last read waits no longer than gathering would.
            if (m_port.pauseReader(readUpTo + gatherTime) == Wait::Woken) {
                if (ended())
                    break;
                continue; // someone needs reports promptly now
            }
            wait = m_port.waitForInput(Clock::time_point());
            if (wait == Wait::TimedOut) {
                m_lastLen = 0; // the line went quiet: wait for its next byte
                m_sparse = true;
            }
        }
        if (wait == Wait::TimedOut) {
            wait = m_port.waitForInput();
            arrived = Clock::now();
            // Bytes that come soon after the last read are a stream again.
            // While a watcher waits, soon is counted from when the bytes
            // before came: a line sparser than the gather (a line every 10
            // ms) is then handed over as each line comes, not a gather later,
            // in as many hand-overs.
            if (arrived - (prompt ? m_lastArrival : readUpTo) < gatherTime)
                m_sparse = false;
            if (wait == Wait::Input)
                m_lastArrival = arrived;
        }
        if (wait == Wait::Woken) {
            if (ended())
                break;
            continue;
        }
        // The chunk to fill was handed over two chunks ago: the UI thread
        // must be done with it. Usually it was long ago and this does not
        // wait; in a flood the UI thread has the other chunk to take in
        // meanwhile, so it never waits for this one to be read.
        if (!m_handover.waitForRoom())
            break;
        // Never more than one chunk a pass; whatever is left is read next pass.
        Chunk& chunk = m_shared->chunks[filling];
        if (prompt && chunk.posted != Clock::time_point())
            m_pace.handedOver(chunk.handedOver); // the UI thread is done with it
        ssize_t n = m_port.read(chunk.data.data(), room);
        if (n > 0) {
            chunk.since = arrived;
            // After a frame's pause the driver hands its queue over a few
            // kilobytes a read: take in all of it now, not a frame later.
            const size_t len =
                prompt ? static_cast<size_t>(n) : readWaiting(chunk, static_cast<size_t>(n), room);
            chunk.len = gather(chunk, len, room, arrived + gatherTime, slowBelow);
            readUpTo = Clock::now();
            chunk.posted = readUpTo;
            if (!m_handover.post()) {
                m_rest.assign(chunk.data.data(), chunk.len); // stopped: finish() takes it in
                break;
            }
            filling = (filling + 1) % m_shared->chunks.size();
            continue;
        }
        // Queued bytes are read first; the device counts as gone only when it
        // says so. No bytes on a live line: another reader took them first.
        if (n < 0 || wait == Wait::Hangup) {
            // Report once and end instead of failing every pass; after the
            // chunk still in flight, since hand-overs run in order.
            m_handover.call([shared = m_shared] { shared->callbacks.connectionLost(); });
            break;
        }
    }
}

size_t ReadThread::readWaiting(Chunk& chunk, size_t len, size_t room) {
    while (len < room) {
        const ssize_t n = m_port.read(chunk.data.data() + len, room - len);
        if (n > 0)
            len += static_cast<size_t>(n);
        else if (n < 0 || m_port.waitForInput(Clock::time_point()) != Wait::Input)
            break; // a hang-up or a stop is found by the next pass
    }
    return len;
}

size_t ReadThread::gather(Chunk& chunk, size_t len, size_t room, Clock::time_point until,
                          size_t slowBelow) {
    const bool slow = len < slowBelow && m_lastLen < slowBelow;
    m_lastLen = len;
    if (slow) {
        if (m_sparse || Clock::now() >= until)
            return len; // what came during the pause before the read is all there is
        // What follows queues up in the driver meanwhile and is taken in one
        // read, so the reader wakes a few times a chunk, not once a line. A
        // stop ends the pause at once; a hang-up is found by the next pass.
        if (m_port.pauseReader(until) == Wait::Woken) {
            ended(); // stopping, or wanted promptly: what there is goes now
            return len;
        }
        const ssize_t n = m_port.read(chunk.data.data() + len, room - len);
        m_sparse = n <= 0;
        m_lastLen = n > 0 && room > kChunkSize
                        ? readWaiting(chunk, len + static_cast<size_t>(n), room)
                        : len + static_cast<size_t>(std::max<ssize_t>(n, 0));
        return m_lastLen;
    }
    while (len < room) {
        const Wait wait = m_port.waitForInput(until);
        if (wait == Wait::Woken)
            ended();
        if (wait == Wait::Woken || wait == Wait::TimedOut)
            break;
        const ssize_t n = m_port.read(chunk.data.data() + len, room - len);
        if (n <= 0)
            break;
        len += static_cast<size_t>(n);
    }
    m_lastLen = len;
    return len;
}

WriteThread::WriteThread(Port& port, QObject* receiver, ShowWriteResult showWriteResult)
    : m_port(port), m_handover(receiver),
      m_show(std::make_shared<ShowWriteResult>(std::move(showWriteResult))),
      m_thread([this] { Execute(); }) {}

void WriteThread::send(QByteArray line) {
    {
        std::lock_guard lock(m_mutex);
        if (m_closed)
            return;
        if (m_queue.empty() && m_failed)
            m_since = Clock::now(); // waiting starts now, behind the failure
        m_queue.push_back(std::move(line));
    }
    m_wake.notify_one();
}

size_t WriteThread::pending() const {
    std::lock_guard lock(m_mutex);
    return m_queue.size() + (m_inFlight > 0 ? 1 : 0);
}

std::optional<WriteThread::Clock::time_point> WriteThread::waitingSince() const {
    std::lock_guard lock(m_mutex);
    if (m_inFlight > 0 || (m_failed && !m_queue.empty()))
        return m_since;
    return std::nullopt;
}

size_t WriteThread::inFlight() const {
    std::lock_guard lock(m_mutex);
    return m_inFlight;
}

void WriteThread::close() {
    {
        std::lock_guard lock(m_mutex);
        if (m_closed)
            return;
        m_closed = true;
        m_dropped = m_queue.size();
        m_queue.clear();
    }
    m_wake.notify_one();
    m_handover.cancel();
}

WriteThread::Report WriteThread::finish(Clock::time_point deadline) {
    close();
    {
        std::unique_lock lock(m_mutex);
        m_idle.wait_until(lock, deadline, [this] { return m_inFlight == 0 || m_hurried; });
    }
    m_port.wakeWriter();
    if (m_thread.joinable())
        m_thread.join();
    std::lock_guard lock(m_mutex);
    return {m_lastCut, m_dropped + (m_lastUnsent ? 1 : 0), m_cutLine, m_cutWritten};
}

void WriteThread::hurry() {
    {
        std::lock_guard lock(m_mutex);
        m_hurried = true;
    }
    m_idle.notify_all();
}

void WriteThread::stop() {
    hurry();
    finish(Clock::now());
}

void WriteThread::Execute() {
    for (;;) {
        QByteArray line;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_closed || (!m_failed && !m_queue.empty()); });
            if (m_closed)
                return;
            line = std::move(m_queue.front());
            m_queue.pop_front();
            m_inFlight = static_cast<size_t>(line.size());
            m_since = Clock::now();
        }
        // Success, and the RTS pulse timed from it, follow the bytes out of the device.
        size_t written = 0;
        const bool ok = m_port.write(line.constData(), static_cast<size_t>(line.size()), written) &&
                        m_port.drain();
        {
            std::lock_guard lock(m_mutex);
            m_inFlight = 0;
            m_failed = !ok;
            m_lastCut = !ok && written > 0;
            m_lastUnsent = !ok && written == 0;
            m_cutLine = m_lastCut ? line : QByteArray();
            m_cutWritten = m_lastCut ? written : 0;
            m_since = Clock::now();
        }
        m_idle.notify_all();
        m_handover.call([show = m_show, ok] { (*show)(ok); });
    }
}

} // namespace serial
