#pragma once
// The preview's reader steps once a tick on a grid that starts where its
// timer was started. The timer sleeps while a tick would change nothing and,
// woken, fires again on the same grid, so a routed line is read at the very
// ticks an ever-running timer would have read it.
#include <chrono>

namespace preview {

// Time from `sinceStart` (since the grid began) to its next tick; zero on a tick.
constexpr std::chrono::milliseconds untilNextTick(std::chrono::nanoseconds sinceStart,
                                                  std::chrono::milliseconds tick) {
    const std::chrono::nanoseconds into = sinceStart % tick;
    const std::chrono::nanoseconds left =
        into.count() == 0 ? std::chrono::nanoseconds(0) : tick - into;
    return std::chrono::ceil<std::chrono::milliseconds>(left);
}

} // namespace preview
