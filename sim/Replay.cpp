/*
 * Plays the received lines of a recorded session to a console over the file descriptor at their
 * recorded pace, and checks what the console sends back against the recorded sent lines. A start
 * or end time is parsed from text, then resolved to UTC milliseconds, the unit of the plan's
 * bounds, against the span that a scan of the record yields. The scan reads to the record's end,
 * so playing needs a reader that stands before the part to play. One loop does all the playing: it
 * takes due lines into a buffer, polls, reads and writes. Both sides of the comparison go into
 * SentCompare, whose summary is complete once playing has called finish.
 */
#include "sim/Replay.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <unistd.h>

namespace sim {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::int64_t kDayMs = 86400000;
constexpr std::size_t kBatch = 4096;       // bytes handed to the line at once
constexpr std::size_t kSentLineMax = 4096; // a longer console line is cut here
constexpr int kIdleMs = 20;                // looks again for a console this often
constexpr int kProgressMs = 250;           // the place in the record shown this often
// After the last line went out: for the console to take it (closing the
// master throws away what its reader has not read yet) and to send its last.
constexpr std::chrono::seconds kEndGrace{1};

// Takes one or two decimal digits and nothing else, so signs and blanks that a library parser
// would accept are refused. On failure out may already have been changed.
bool number(std::string_view text, int& out) {
    if (text.empty() || text.size() > 2)
        return false;
    out = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        out = out * 10 + (c - '0');
    }
    return true;
}

std::string quoted(std::string_view line) {
    return "\"" + serial::shownRecordText(line) + "\"";
}

} // namespace

std::optional<ReplayTime> parseReplayTime(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        const std::string digits(text.substr(1));
        char* end = nullptr;
        errno = 0;
        const double seconds = std::strtod(digits.c_str(), &end);
        // Written as !(seconds >= 0) so that a NaN, which strtod accepts as text, is refused too;
        // the upper bound refuses infinity and keeps the rounding to milliseconds in range.
        // "+90.5" gives 90500.
        if (digits.empty() || *end != '\0' || errno != 0 || !(seconds >= 0) || seconds > 1e9)
            return std::nullopt;
        return ReplayTime{ReplayTime::Kind::FromStart, std::llround(seconds * 1000)};
    }
    std::int64_t utc = 0;
    int offset = 0;
    // Tried before the clock forms, so text that reads as a full record stamp is never taken for a
    // time of day.
    if (serial::parseRecordStamp(text, utc, offset))
        return ReplayTime{ReplayTime::Kind::Stamp, utc};
    // HH:MM, HH:MM:SS or HH:MM:SS.mmm
    int hour = 0, minute = 0, second = 0, millis = 0;
    // The length is tested first: the indexing and the substr calls after it rely on at least five
    // characters.
    if (text.size() < 5 || text[2] != ':' || !number(text.substr(0, 2), hour) ||
        !number(text.substr(3, 2), minute) || hour > 23 || minute > 59)
        return std::nullopt;
    if (text.size() > 5) {
        if (text.size() < 8 || text[5] != ':' || !number(text.substr(6, 2), second) || second > 59)
            return std::nullopt;
        if (text.size() > 8) {
            if (text.size() != 12 || text[8] != '.')
                return std::nullopt;
            int high = 0, low = 0;
            if (!number(text.substr(9, 1), high) || !number(text.substr(10, 2), low))
                return std::nullopt;
            // The three digits are read as one and two because number() takes no more than two:
            // ".789" gives 7 * 100 + 89.
            millis = high * 100 + low;
        }
    }
    return ReplayTime{ReplayTime::Kind::Clock,
                      ((std::int64_t(hour) * 60 + minute) * 60 + second) * 1000 + millis};
}

// Reads the whole record once and stops at the first bad line with its number in error. An empty
// record succeeds with span.lines at 0, so the other fields mean something only when lines is
// above 0.
bool scanRecord(serial::RecordReader& reader, RecordSpan& span, std::string& error) {
    span = RecordSpan{};
    serial::RecordEntry entry;
    for (;;) {
        switch (reader.next(entry)) {
        case serial::RecordReader::Next::End:
            return true;
        case serial::RecordReader::Next::Failed:
            error = reader.why();
            return false;
        case serial::RecordReader::Next::Malformed:
            error = "line " + std::to_string(reader.lineNumber()) +
                    " is not a record line: " + reader.why();
            return false;
        case serial::RecordReader::Next::Entry:
            if (span.lines == 0) {
                span.firstMs = entry.utcMs;
                span.offsetMinutes = entry.offsetMinutes;
            }
            // The latest stamp, not the last line's: stamps that step back do not shorten the
            // span.
            span.lastMs = std::max(span.lastMs, entry.utcMs);
            ++span.lines;
            break;
        }
    }
}

// A clock time means its first occurrence at or after the record's start, in the local time of the
// record's first line. With a start at 23:50, "00:10" falls on the next day and "23:55" on the
// same one.
std::int64_t resolve(const ReplayTime& time, const RecordSpan& span) {
    switch (time.kind) {
    case ReplayTime::Kind::Stamp:
        return time.ms;
    case ReplayTime::Kind::FromStart:
        return span.firstMs + time.ms;
    case ReplayTime::Kind::Clock:
        break;
    }
    const std::int64_t offset = std::int64_t(span.offsetMinutes) * 60000;
    const std::int64_t localStart = span.firstMs + offset;
    // Rounds down for times before 1970 as well, where plain division would round towards zero: a
    // local start of -1 ms belongs to day -1, not day 0.
    const std::int64_t day =
        localStart >= 0 ? localStart / kDayMs : -((-localStart + kDayMs - 1) / kDayMs);
    std::int64_t local = day * kDayMs + time.ms;
    if (local < localStart)
        local += kDayMs;
    return local - offset;
}

// Pairs lines purely by order, the oldest with the oldest. A line is queued only when the other
// side's queue is empty, so at most one of the two queues ever holds anything.
void SentCompare::expect(Expected expected) {
    if (!m_sent.empty()) {
        std::string sent = std::move(m_sent.front());
        m_sent.pop_front();
        pair(std::move(expected), std::move(sent));
        return;
    }
    m_expected.push_back(std::move(expected));
    // Past the bound the oldest line is given up as unanswered, which keeps memory limited when
    // the console sends nothing.
    if (m_expected.size() > kPendingMax) {
        pair(std::move(m_expected.front()), std::nullopt);
        m_expected.pop_front();
    }
}

void SentCompare::sent(std::string line) {
    if (!m_expected.empty()) {
        Expected expected = std::move(m_expected.front());
        m_expected.pop_front();
        pair(std::move(expected), std::move(line));
        return;
    }
    m_sent.push_back(std::move(line));
    if (m_sent.size() > kPendingMax) {
        pair(std::nullopt, std::move(m_sent.front()));
        m_sent.pop_front();
    }
}

void SentCompare::finish(bool interrupted) {
    // Cut short, a line on either side may have its pair in what was never
    // played or never sent: only the pairs made count.
    if (!interrupted) {
        for (Expected& expected : m_expected)
            pair(std::move(expected), std::nullopt);
        for (std::string& sent : m_sent)
            pair(std::nullopt, std::move(sent));
    }
    m_expected.clear();
    m_sent.clear();
}

// At least one side must be present: summary() reads the sent line without a test when the
// recorded one is absent. A one-sided pair counts as compared but not matched.
void SentCompare::pair(std::optional<Expected> recorded, std::optional<std::string> sent) {
    ++m_compared;
    if (recorded && sent && recorded->line == *sent) {
        ++m_matched;
        return;
    }
    if (!m_first)
        m_first = Difference{std::move(recorded), std::move(sent)};
}

std::string SentCompare::summary() const {
    std::string out =
        std::to_string(m_matched) + " of " + std::to_string(m_compared) + " sent lines matched";
    if (!m_first)
        return out;
    out += "; the first that differed: ";
    if (m_first->recorded) {
        const Expected& r = *m_first->recorded;
        out += "record line " + std::to_string(r.recordLine) + " (" +
               serial::recordStamp(r.utcMs, r.offsetMinutes) + ") " + quoted(r.line);
        out += m_first->sent ? ", the console sent " + quoted(*m_first->sent)
                             : ", the console sent nothing";
    } else {
        out += "the console sent " + quoted(*m_first->sent) + ", which the record lacks";
    }
    return out;
}

void play(int fd, serial::RecordReader& reader, const ReplayPlan& plan,
          const volatile std::sig_atomic_t& stop, SentCompare& compare, bool& interrupted) {
    interrupted = false;
    // Wait for a console: lines played to a closed line would be lost.
    for (;;) {
        if (stop) {
            interrupted = true;
            return;
        }
        // poll returns at once on a hang-up, so the plain sleep further down is what keeps this
        // loop from spinning. Input together with a hang-up counts as a console, since its bytes
        // are still there to read.
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, kIdleMs);
        if (!(p.revents & POLLHUP) || (p.revents & POLLIN))
            break;
        ::poll(nullptr, 0, kIdleMs);
    }
    const Clock::time_point settled = Clock::now() + plan.settle;
    while (!stop && Clock::now() < settled)
        ::poll(nullptr, 0, kIdleMs);

    const bool progress = plan.progress && ::isatty(STDERR_FILENO);
    const Clock::time_point start = Clock::now();
    const auto dueAt = [&](std::int64_t utcMs) {
        if (plan.speed <= 0)
            return start;
        const double ms = double(utcMs - plan.fromMs) / plan.speed;
        return start + std::chrono::microseconds(std::llround(ms * 1000));
    };

    std::string out;      // bytes for the console not yet taken by the line
    std::string incoming; // the console's line being assembled
    serial::RecordEntry entry;
    bool haveEntry = false;
    bool ended = false; // no more lines of the part to play
    Clock::time_point endedAt{};
    std::int64_t shownMs = plan.fromMs;
    int shownOffset = 0;
    Clock::time_point shownAt{};
    char buf[4096];

    const auto readConsole = [&] {
        ssize_t n = 0;
        // Reads until nothing is left, so fd must be non-blocking: on a blocking one this would
        // hang once the console falls silent.
        while ((n = ::read(fd, buf, sizeof buf)) > 0) {
            for (ssize_t i = 0; i < n; ++i) {
                if (buf[i] == '\n') {
                    compare.sent(std::move(incoming));
                    incoming.clear();
                } else if (incoming.size() < kSentLineMax) {
                    incoming += buf[i];
                } else {
                    // A full buffer is passed on as a line of its own and this byte starts the
                    // next: 5000 bytes and an LF give lines of 4096 and 904 bytes.
                    compare.sent(std::move(incoming));
                    incoming.assign(1, buf[i]);
                }
            }
        }
    };

    for (;;) {
        if (stop) {
            interrupted = true;
            readConsole();
            break;
        }
        Clock::time_point now = Clock::now();
        // Take the record's lines that are due, up to a batch.
        while (!ended && out.size() < kBatch) {
            if (!haveEntry) {
                const auto next = reader.next(entry);
                // A line stamped exactly toMs is still played; the first later one ends the part.
                if (next != serial::RecordReader::Next::Entry || entry.utcMs > plan.toMs) {
                    ended = true;
                    endedAt = now;
                    break;
                }
                if (entry.utcMs < plan.fromMs)
                    continue;
                haveEntry = true;
            }
            // Expected as soon as it is reached, without waiting for its stamp, so a console that
            // answers early still finds it.
            if (entry.direction == serial::Direction::Sent) {
                compare.expect(
                    {std::move(entry.line), reader.lineNumber(), entry.utcMs, entry.offsetMinutes});
                haveEntry = false;
                continue;
            }
            // The entry stays held in haveEntry for a later pass, and nothing behind it is read
            // before it has gone out.
            if (dueAt(entry.utcMs) > now)
                break;
            out += entry.line;
            out += '\r';
            shownMs = entry.utcMs;
            shownOffset = entry.offsetMinutes;
            haveEntry = false;
        }
        // The grace runs from the last pass that tried to write, since endedAt is renewed there,
        // and not from the moment the record ran out.
        if (ended && out.empty() && Clock::now() - endedAt >= kEndGrace) {
            readConsole();
            break;
        }

        int waitMs = kProgressMs;
        if (!out.empty() || (!ended && !haveEntry)) {
            waitMs = out.empty() ? 0 : kProgressMs;
        } else if (haveEntry) {
            const auto wait =
                std::chrono::duration_cast<std::chrono::milliseconds>(dueAt(entry.utcMs) - now);
            // The cap keeps stop and the progress display served during long gaps: a line due in
            // 1200 ms is reached in four waits of 250 ms and one of 200. The lower bound matters
            // because poll takes a negative time as endless.
            waitMs = int(std::clamp<long long>(wait.count(), 0, kProgressMs));
        } else if (ended) {
            waitMs = kIdleMs;
        }
        // Room to write is asked for only while bytes wait; otherwise a writable line would end
        // every poll at once.
        pollfd p{fd, short(POLLIN | (out.empty() ? 0 : POLLOUT)), 0};
        ::poll(&p, 1, waitMs);
        if (p.revents & POLLIN)
            readConsole();
        if (!out.empty() && (p.revents & POLLOUT)) {
            // The line may take only part of the bytes; the rest stays at the front of out for the
            // next pass.
            const ssize_t n = ::write(fd, out.data(), out.size());
            if (n > 0)
                out.erase(0, std::size_t(n));
            if (ended)
                endedAt = Clock::now();
        }
        // No console has the line open: nothing to read until one does.
        if ((p.revents & POLLHUP) && !(p.revents & POLLIN))
            ::poll(nullptr, 0, kIdleMs);

        if (progress && (now = Clock::now()) - shownAt >= std::chrono::milliseconds(kProgressMs)) {
            shownAt = now;
            const std::string stamp = serial::recordStamp(shownMs, shownOffset);
            const double share =
                reader.size() > 0 ? 100.0 * double(reader.consumed()) / double(reader.size()) : 100;
            std::fprintf(stderr, "\rcnc-sim: replay at %s  %3.0f%%", stamp.c_str(), share);
            std::fflush(stderr);
        }
    }
    if (progress) {
        // The progress text rewrites its own line with a CR, so this ends that line before
        // anything else is printed.
        std::fputs("\n", stderr);
        std::fflush(stderr);
    }
    compare.finish(interrupted);
}

} // namespace sim
