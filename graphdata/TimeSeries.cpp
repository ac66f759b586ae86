/*
 * Keeps a bounded trace by folding samples into time buckets, each with its lowest, highest and
 * last point, so that peaks survive however many samples arrive. add opens or extends the newest
 * bucket and drops what has left the span; interrupt marks a break, after which the next sample
 * opens a bucket flagged as following a gap. points merges neighbouring buckets for drawing, but
 * not across a break. Sample times are kept from running backwards, and the trimming relies on
 * that order.
 */
#include "graphdata/TimeSeries.h"

#include <algorithm>
#include <cmath>

namespace {

long long bucketOf(TimeSeries::Millis at) {
    // Floor, so that times before the clock's origin fall into their own buckets.
    const long long ms = at.count();
    const long long width = TimeSeries::kBucket.count();
    // Plain division rounds toward zero and would put times on both sides of the origin into
    // bucket 0. With a width of 1000, -1 and -1000 give -1, and -1001 gives -2.
    return ms >= 0 ? ms / width : -((-ms + width - 1) / width);
}

} // namespace

void TimeSeries::add(Millis at, double value) {
    add(at, &value, &value + 1);
}

void TimeSeries::add(Millis at, const std::vector<double>& values) {
    add(at, values.data(), values.data() + values.size());
}

void TimeSeries::add(Millis at, const double* value, const double* end) {
    // Leading values that are not finite are passed over, so a bucket opens on a real number; a
    // batch with none changes nothing.
    while (value != end && !std::isfinite(*value))
        ++value;
    if (value == end)
        return;
    if (!m_buckets.empty())
        at = std::max(at, m_buckets.back().last.at);
    if (!m_gaps.empty() && at <= m_gaps.back())
        at = m_gaps.back() + Millis(1); // the first sample after a gap is past it
    const long long index = bucketOf(at);
    // A pending gap forces a new bucket even within the same index, so two buckets may share one.
    if (m_buckets.empty() || m_buckets.back().index != index || m_gapPending) {
        const Point p{at, *value++};
        m_buckets.push_back({index, p, p, p, m_gapPending});
        m_gapPending = false;
    }
    Bucket& b = m_buckets.back();
    // The batch shares one time: 5, 9, 3 in a new bucket leave low 3, high 9 and last 3.
    for (; value != end; ++value) {
        if (!std::isfinite(*value))
            continue;
        const Point p{at, *value};
        b.last = p;
        if (p.value < b.low.value)
            b.low = p;
        if (p.value > b.high.value)
            b.high = p;
    }
    const long long oldest = bucketOf(at - kSpan);
    while (!m_buckets.empty() && m_buckets.front().index < oldest)
        m_buckets.pop_front();
    // A gap older than both extremes of the first bucket no longer separates anything that is
    // kept.
    while (!m_gaps.empty() &&
           (m_buckets.empty() ||
            m_gaps.front() < std::min(m_buckets.front().low.at, m_buckets.front().high.at)))
        m_gaps.pop_front();
}

void TimeSeries::interrupt() {
    if (m_buckets.empty())
        return;
    const Millis at = m_buckets.back().last.at;
    // A second interruption with no sample in between adds no gap.
    if (m_gaps.empty() || m_gaps.back() < at) {
        m_gaps.push_back(at);
        m_gapPending = true;
    }
}

std::vector<TimeSeries::Point> TimeSeries::points(Millis now, Millis window) const {
    std::vector<Point> out;
    window = std::min(window, kSpan);
    // Buckets merged into one drawn bucket: one for the ten-minute window,
    // six for the hour.
    const long long merged =
        std::max<long long>(1, (window / kBucket + static_cast<long long>(kDrawnBuckets) - 1) /
                                   static_cast<long long>(kDrawnBuckets));
    out.reserve(std::min(m_buckets.size(), 2 * kDrawnBuckets + 2) * 2 + 1);
    const Millis from = now - window;
    const auto keep = [&](const Point& p) {
        if (p.at >= from && p.at <= now && (out.empty() || !(out.back() == p)))
            out.push_back(p);
    };
    const auto inWindow = [&](const Point& p) { return p.at >= from && p.at <= now; };
    std::optional<Point> low, high;
    long long group = 0;
    const auto flush = [&] {
        if (!low)
            return;
        const bool lowFirst = low->at <= high->at;
        keep(lowFirst ? *low : *high);
        keep(lowFirst ? *high : *low);
        low.reset();
        high.reset();
    };
    for (const Bucket& b : m_buckets) {
        // Groups follow the bucket index, not now, so their borders stay put as the window moves.
        const long long g = b.index >= 0 ? b.index / merged : -((-b.index + merged - 1) / merged);
        if (low && (g != group || b.afterGap))
            flush();
        group = g;
        for (const Point& p : {b.low, b.high}) {
            // Each extreme is tested by itself, as the window's edge can cut through a bucket.
            if (!inWindow(p))
                continue;
            if (!low || p.value < low->value)
                low = p;
            if (!high || p.value > high->value)
                high = p;
        }
    }
    flush();
    // The trace ends on the latest value, as the read-out shows it.
    if (!m_buckets.empty())
        keep(m_buckets.back().last);
    return out;
}

std::optional<TimeSeries::Point> TimeSeries::last() const {
    if (m_buckets.empty())
        return std::nullopt;
    return m_buckets.back().last;
}
