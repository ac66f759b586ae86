#pragma once
// How long the reader gathers a chunk while a relay watcher needs each report
// within timing::kWatcherBound of its bytes. Every hand-over costs the reader
// and the UI thread a wake-up each and every watcher a send, so the gather is
// as long as the bound allows: timing::kPromptGather after the read before
// the chunk (no byte of it came earlier), less what handing a chunk over and
// writing it to the watchers has lately taken. A hand-over slower than the
// ones before shortens the gathers after it at once; it is forgotten a
// sixteenth a chunk, so a UI thread that is slow now and then (a frame's
// painting) keeps the gathers short for as long as it is. The gather never
// drops below timing::kPromptGatherLeast, so a UI thread slower than the
// bound allows never has the reader hand over every line. A plain value,
// used by the reader thread alone.
#include "protocol/Timings.h"

#include <algorithm>
#include <chrono>

namespace serial {

class PromptPace {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration kLongest = timing::kPromptGather;
    static constexpr Clock::duration kLeast = timing::kPromptGatherLeast;
    static constexpr int kForgetting = 16; // a sixteenth of the slowest forgotten a chunk

    // A chunk took this long from its post until the UI thread was done with it.
    void handedOver(Clock::duration took) {
        m_lately = std::max(took, m_lately - m_lately / kForgetting);
    }
    // What handing over has lately taken: the slowest, less what is forgotten.
    Clock::duration lately() const { return m_lately; }
    // How long to gather after the read before the chunk.
    Clock::duration gather() const { return std::clamp(kLongest - m_lately, kLeast, kLongest); }

private:
    Clock::duration m_lately{};
};

} // namespace serial
