/*
 * Keeps a sampled value's recent history small by folding samples into fixed-width time buckets,
 * each holding its first, lowest, highest and last sample. Adding touches only the newest bucket
 * and drops expired ones from the front, so the buckets stay in time order. Reading relies on that
 * order to return a time-ordered line.
 */
#include "TimeSeries.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

long long bucketOf(TimeSeries::Millis at) {
    // Floor, so that times before the clock's origin fall into their own buckets.
    const long long ms = at.count();
    const long long width = TimeSeries::kBucket.count();
    // Division truncates toward zero, so negative times round away from it by hand: -1 ms gives
    // -((1 + width - 1) / width) = -1, not 0.
    return ms >= 0 ? ms / width : -((-ms + width - 1) / width);
}

} // namespace

void TimeSeries::add(Millis at, double value) {
    if (!std::isfinite(value))
        return;
    // A sample stamped earlier than the newest one takes the newest time: 90 after 100 is stored
    // at 100.
    if (!m_buckets.empty())
        at = std::max(at, m_buckets.back().last.at);
    const Point p{at, value};
    const long long index = bucketOf(at);
    if (m_buckets.empty() || m_buckets.back().index != index) {
        m_buckets.push_back({index, p, p, p, p});
    } else {
        Bucket& b = m_buckets.back();
        b.last = p;
        if (value < b.low.value)
            b.low = p;
        if (value > b.high.value)
            b.high = p;
    }
    const long long oldest = bucketOf(at - kSpan);
    while (!m_buckets.empty() && m_buckets.front().index < oldest)
        m_buckets.pop_front();
}

std::vector<TimeSeries::Point> TimeSeries::points(Millis now) const {
    std::vector<Point> out;
    out.reserve(m_buckets.size() * 4);
    const Millis from = now - kSpan;
    for (const Bucket& b : m_buckets) {
        std::array<Point, 4> four{b.first, b.low, b.high, b.last};
        // Stable, so on equal times the first sample stays in front and the last one behind.
        std::stable_sort(four.begin(), four.end(),
                         [](const Point& l, const Point& r) { return l.at < r.at; });
        const auto bucketStart = static_cast<std::ptrdiff_t>(out.size());
        for (const Point& p : four) {
            if (p.at < from || p.at > now)
                continue;
            // One sample may be first, lowest and last at once: draw it once.
            if (std::find(out.begin() + bucketStart, out.end(), p) == out.end())
                out.push_back(p);
        }
    }
    return out;
}

std::optional<TimeSeries::Point> TimeSeries::last() const {
    if (m_buckets.empty())
        return std::nullopt;
    return m_buckets.back().last;
}
