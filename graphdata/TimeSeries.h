#pragma once
// One plotted value over the last hour, in memory bounded whatever the
// report rate. Samples fall into one-second buckets, about a pixel of a
// ten-minute plot; a bucket keeps its lowest and highest sample in the order
// they came, so a spike survives and a ramp stays a ramp, and the newest
// bucket its last sample too, so the trace ends on the latest value. Buckets
// older than the span are dropped, so at most kMaxBuckets exist. A window
// longer than kDrawnBuckets seconds is drawn from merged buckets, so a plot
// never holds more than about 2 * kDrawnBuckets points. Times are
// milliseconds of a steady clock, chosen by the caller.
#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <vector>

class TimeSeries {
public:
    using Millis = std::chrono::milliseconds;
    // The longest window kept, and the one drawn unless another is asked for.
    static constexpr Millis kSpan = std::chrono::minutes(60);
    static constexpr Millis kWindow = std::chrono::minutes(10);
    static constexpr std::size_t kDrawnBuckets = 600;
    static constexpr Millis kBucket = std::chrono::seconds(1);
    static constexpr std::size_t kMaxBuckets = std::size_t(kSpan / kBucket) + 1;

    struct Point {
        Millis at{0};
        double value = 0;
        bool operator==(const Point& o) const { return at == o.at && value == o.value; }
    };

    // A sample older than the newest one counts as taken with it: the clock is
    // steady, so that only happens to callers that mix clocks. Values that are
    // not finite are not plotted.
    void add(Millis at, double value);
    // Samples taken at one time, in the order they came: one bucket looked
    // up and one trim for all of them.
    void add(Millis at, const std::vector<double>& values);
    // The trace within [now - window, now], oldest first: at most two points
    // a drawn bucket and the latest sample.
    std::vector<Point> points(Millis now, Millis window = kWindow) const;
    std::optional<Point> last() const;
    std::size_t bucketCount() const { return m_buckets.size(); }
    void clear() {
        m_buckets.clear();
        m_gaps.clear();
        m_gapPending = false;
    }
    // The value stopped being live after the newest sample: no line joins it
    // to the next one. At most one gap a sample, kept as long as the samples
    // (a bucket more for each).
    void interrupt();
    // Where the trace breaks, oldest first: no line joins a point at or
    // before a gap's time to one after it.
    const std::deque<Millis>& gaps() const { return m_gaps; }

private:
    void add(Millis at, const double* value, const double* end);

    struct Bucket {
        long long index = 0; // time / kBucket
        Point low, high, last;
        // The first after a gap: it shares no low or high with the one
        // before, even within the same second.
        bool afterGap = false;
    };
    std::deque<Bucket> m_buckets;
    std::deque<Millis> m_gaps;
    bool m_gapPending = false;
};
