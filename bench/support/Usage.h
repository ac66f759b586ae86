#pragma once
// What the benchmarks read of their own process: CPU time and peak memory;
// and the median they show of their rounds.
#include <sys/resource.h>

#include <algorithm>
#include <vector>

namespace bench {

// CPU seconds of `who`: RUSAGE_SELF (every thread) or RUSAGE_THREAD (the caller's).
inline double usedSeconds(int who) {
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

inline double cpuSeconds() {
    return usedSeconds(RUSAGE_SELF);
}

// The calling thread's alone.
inline double threadCpuSeconds() {
    return usedSeconds(RUSAGE_THREAD);
}

inline long peakKiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss; // KiB on Linux
}

inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace bench
