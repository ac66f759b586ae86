/*
 * Collects relative steps and turns them into pixel positions. PathStore::add fills the store,
 * pathPoints sums its steps from startPoint, and clipSegment cuts a segment down to a painted
 * area. pictureSize and startPoint use the same bounds and margin, so a change to one must be
 * matched in the other.
 */
#include "preview/PathGeometry.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace preview {

bool PathStore::add(std::int32_t dx, std::int32_t dy) {
    // PathCount is a public field, so both ends are checked before it serves as an index.
    if (PathCount < 0 || PathCount >= kPathCapacity)
        return false;
    const auto i = static_cast<size_t>(PathCount);
    PathDX[i] = dx;
    PathDY[i] = dy;
    ++PathCount;
    return true;
}

std::int32_t scaleAt(int position) {
    const int i = std::clamp(position, 0, static_cast<int>(ScaleValues.size()) - 1);
    return ScaleValues[static_cast<size_t>(i)];
}

namespace {

std::int64_t magnitude(std::int32_t v) {
    // Widened first, because the magnitude of the lowest 32-bit value does not fit in 32 bits.
    return std::llabs(static_cast<std::int64_t>(v));
}

int toInt(std::int64_t v) {
    return static_cast<int>(std::clamp<std::int64_t>(v, 0, std::numeric_limits<int>::max()));
}

} // namespace

QSize pictureSize(const PathView& view) {
    // ViewScale is the margin on each side, while the bounds are not multiplied by it. The default
    // view has scale 5, so each side is 200 + 200 + 10 = 410 and the start point is (205, 205).
    const std::int64_t margin = 2 * static_cast<std::int64_t>(view.ViewScale);
    return {toInt(magnitude(view.ViewMinX) + magnitude(view.ViewMaxX) + margin),
            toInt(magnitude(view.ViewMinY) + magnitude(view.ViewMaxY) + margin)};
}

PathPoint startPoint(const PathView& view) {
    return {magnitude(view.ViewMinX) + view.ViewScale, magnitude(view.ViewMinY) + view.ViewScale};
}

std::vector<PathPoint> pathPoints(const PathStore& path, const PathView& view) {
    const int count = std::clamp<int>(path.PathCount, 0, kPathCapacity);
    std::vector<PathPoint> points;
    points.reserve(static_cast<size_t>(count) + 1);
    PathPoint pen = startPoint(view);
    points.push_back(pen);
    // At most 1000 x 2^31 x 50000 in magnitude: inside 64 bits.
    for (size_t i = 0; i < static_cast<size_t>(count); ++i) {
        pen.x += static_cast<std::int64_t>(path.PathDX[i]) * view.ViewScale;
        // Subtracted because screen y grows downwards. From (205, 205) at scale 5, a step of (10,
        // 20) leads to (255, 105).
        pen.y -= static_cast<std::int64_t>(path.PathDY[i]) * view.ViewScale;
        points.push_back(pen);
    }
    return points;
}

std::optional<QLineF> clipSegment(PathPoint a, PathPoint b, const QRect& area) {
    // Liang-Barsky. At the track bar's scales path coordinates stay below 2^53,
    // where a double holds every whole number exactly.
    const double x0 = static_cast<double>(a.x);
    const double y0 = static_cast<double>(a.y);
    const double dx = static_cast<double>(b.x) - x0;
    const double dy = static_cast<double>(b.y) - y0;
    double t0 = 0.0;
    double t1 = 1.0;
    // t0 to t1 is the part of the segment still inside, as fractions of its length. A negative p
    // means the segment enters across this edge, which can raise t0; a positive p means it leaves,
    // which can lower t1. With p zero it runs parallel, and q tells whether it lies on the inner
    // side.
    const auto edge = [&](double p, double q) {
        if (p == 0.0)
            return q >= 0.0;
        const double t = q / p;
        if (p < 0.0) {
            if (t > t1)
                return false;
            t0 = std::max(t0, t);
        } else {
            if (t < t0)
                return false;
            t1 = std::min(t1, t);
        }
        return true;
    };
    // For x from 0 to 100 and an area from 20 to 60, the left edge gives t0 = 0.2 and the right
    // edge t1 = 0.6. QRect's right() and bottom() are the last pixels inside, not one past them.
    if (!edge(-dx, x0 - area.left()) || !edge(dx, area.right() - x0) ||
        !edge(-dy, y0 - area.top()) || !edge(dy, area.bottom() - y0))
        return std::nullopt;
    // An uncut end skips the arithmetic, so rounding cannot move it.
    const QPointF from = t0 == 0.0 ? QPointF(x0, y0) : QPointF(x0 + t0 * dx, y0 + t0 * dy);
    const QPointF to = t1 == 1.0 ? QPointF(static_cast<double>(b.x), static_cast<double>(b.y))
                                 : QPointF(x0 + t1 * dx, y0 + t1 * dy);
    return QLineF(from, to);
}

} // namespace preview
