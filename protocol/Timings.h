#pragma once
// How often the console gathers, draws and publishes, each written once, with
// the relations between them checked where they are written. The report
// road's pace: the reader gathers a chunk (at most kPromptGather while a
// relay watcher needs each report within kWatcherBound, else kFrameGather),
// the read-outs draw once a frame counted from when the bytes came (kFrame,
// at the latest kFrameLatest), the receive view refreshes after them
// (kViewRefresh, in a flood kViewFlood), and the broker takes report lines
// in bursts (kBrokerBurst) and each state topic at most once an interval
// (kStateInterval).
#include <chrono>

namespace timing {

using std::chrono::milliseconds;

// A relay watcher has each report within this of its bytes.
inline constexpr milliseconds kWatcherBound{10};
// While one is there the reader gathers for at most this long after a chunk's
// first bytes, less what handing chunks over and writing them to the watchers
// has lately taken (serial/PromptPace.h), and for no less than the least: a
// hand-over wakes two threads and sends to every watcher, so the gather is
// as long as the bound allows.
inline constexpr milliseconds kPromptGather{9};
inline constexpr milliseconds kPromptGatherLeast{5};
// One frame of the display: read-outs follow the newest line at most this
// often (about 30 a second); a chunk that comes once it is due draws it, the
// timer at kFrameLatest when the lines have stopped.
inline constexpr milliseconds kFrame{33};
inline constexpr milliseconds kFrameLatest{38};
// While nobody needs each report within 10 ms, the reader gathers a frame's
// worth: at most one hand-over a frame.
inline constexpr milliseconds kFrameGather = kFrame;
// The receive view shows added lines at most this often, and in a flood (a
// page of lines or more between two refreshes) at most this often.
inline constexpr milliseconds kViewRefresh{40};
inline constexpr milliseconds kViewFlood{90};
// The broker's network thread takes handed-over lines at most this late, in
// one burst; a state topic goes out at most once an interval.
inline constexpr milliseconds kBrokerBurst{50};
inline constexpr milliseconds kStateInterval{100};

// A millisecond of the bound is left to the system: the wake-ups of the
// reader and of the watcher's side, and a hand-over slower than the ones
// before it, which only the gathers after it allow for.
static_assert(kPromptGatherLeast <= kPromptGather &&
              kPromptGather + milliseconds(1) <= kWatcherBound);
// The frame draws the view as well, so the window repaints once, not twice.
static_assert(kFrame < kFrameLatest && kFrameLatest < kViewRefresh);
// The reader hands a frame's worth over before the frame it starts is due:
// a read-out shows a report within 50 ms of its bytes.
static_assert(kFrameGather <= kFrame && kFrameLatest + kPromptGather < milliseconds(50));
// A flood refreshes the view about every third frame.
static_assert(kViewFlood > 2 * kFrame && kViewFlood <= 3 * kFrame);
// A state change waits out its interval at most, then one burst.
static_assert(kBrokerBurst < kStateInterval);

} // namespace timing
