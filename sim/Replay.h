#pragma once
// Playing a traffic record back (cnc-sim --replay). Road: a first pass reads
// the whole record through serial::RecordReader, refusing it at the first
// line that is no record line and finding its span; then, once a console has
// the line open, the received lines of the chosen part go out at their
// recorded spacing (divided by the speed), each ended by CR, while
// SentCompare pairs what the console sends, line by line, with the record's
// sent lines in their order. The record is read as it plays, so a record of
// any size takes the same memory.
#include "serial/Record.h"

#include <chrono>
#include <csignal>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace sim {

// A time given to --from or --to: a stamp as the record writes it, a clock
// time "HH:MM[:SS[.mmm]]" (the first such moment from the record's start,
// in its time zone), or "+SECONDS" from the record's start.
struct ReplayTime {
    enum class Kind { Stamp, Clock, FromStart };
    Kind kind = Kind::Stamp;
    std::int64_t ms = 0; // UTC ms since the epoch, ms of the day, or ms from the start
};
std::optional<ReplayTime> parseReplayTime(std::string_view text);

// What the first pass found.
struct RecordSpan {
    std::uint64_t lines = 0;
    std::int64_t firstMs = 0; // UTC
    std::int64_t lastMs = 0;
    int offsetMinutes = 0; // of the first line
};
// Reads the record to its end; false with "LINE: why" in `error` at the
// first line that does not parse (or a read that fails).
bool scanRecord(serial::RecordReader& reader, RecordSpan& span, std::string& error);
// The UTC time a --from/--to stands for in this record.
std::int64_t resolve(const ReplayTime& time, const RecordSpan& span);

// The console's lines against the record's sent lines, in order.
class SentCompare {
public:
    // Lines waiting on either side before the oldest is counted unpaired.
    static constexpr std::size_t kPendingMax = 10000;

    struct Expected {
        std::string line;
        std::uint64_t recordLine = 0;
        std::int64_t utcMs = 0;
        int offsetMinutes = 0;
    };
    void expect(Expected expected);
    void sent(std::string line);
    // Whatever is left unpaired counts as differing; with `interrupted`, it
    // is left out instead.
    void finish(bool interrupted);

    std::uint64_t matched() const { return m_matched; }
    std::uint64_t compared() const { return m_compared; }
    bool differed() const { return m_first.has_value(); }
    std::size_t waiting() const { return m_expected.size(); }
    // "42 of 42 sent lines matched", and the first that differed.
    std::string summary() const;

private:
    struct Difference {
        std::optional<Expected> recorded; // none: the console sent more
        std::optional<std::string> sent;  // none: the console never sent it
    };
    void pair(std::optional<Expected> recorded, std::optional<std::string> sent);

    std::deque<Expected> m_expected;
    std::deque<std::string> m_sent;
    std::uint64_t m_matched = 0;
    std::uint64_t m_compared = 0;
    std::optional<Difference> m_first;
};

struct ReplayPlan {
    double speed = 1;        // 0: as fast as the line takes the lines
    std::int64_t fromMs = 0; // UTC, within the span
    std::int64_t toMs = 0;
    bool progress = false; // show the place in the record on standard error
    // What a console's open takes to settle: it purges what came before.
    std::chrono::milliseconds settle{0};
};

// Plays the record on the pty's master `fd` until its end or `stop`; `reader`
// starts at its first line. `interrupted` says whether `stop` ended it.
void play(int fd, serial::RecordReader& reader, const ReplayPlan& plan,
          const volatile std::sig_atomic_t& stop, SentCompare& compare, bool& interrupted);

} // namespace sim
