#pragma once
// The path store and the geometry of its picture. Each executed G command adds
// one relative step; the picture is the whole path drawn from a fixed start
// point at the chosen scale. Pixel positions are worked out in 64 bits (a step
// of 2^31 units at scale 2000 overflows 32) and every segment is clipped to the
// area being painted before it reaches the painter, so no drawing call ever
// sees a coordinate far outside the picture.
#include <QLineF>
#include <QRect>
#include <QSize>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace preview {

constexpr int kPathCapacity = 1000;

struct PathStore {
    std::array<std::int32_t, kPathCapacity> PathDX{};
    std::array<std::int32_t, kPathCapacity> PathDY{}; // positive is upwards on screen
    std::int32_t PathCount = 0;

    // A full store refuses the step and keeps what it holds.
    bool add(std::int32_t dx, std::int32_t dy);
};

constexpr std::array<std::int32_t, 15> ScaleValues = {
    1, 2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000, 50000};

// The track bar reaches the first eleven entries.
constexpr int kScalePositions = 11;
constexpr int kInitialScalePosition = 2;

// Scale for a track-bar position; positions outside the table take its nearest end.
std::int32_t scaleAt(int position);

struct PathView {
    std::int32_t ViewMinX = -200;
    std::int32_t ViewMinY = -200;
    std::int32_t ViewMaxX = 200;
    std::int32_t ViewMaxY = 200;
    std::int32_t ViewScale = ScaleValues[kInitialScalePosition]; // also the margin
};

struct PathPoint {
    std::int64_t x = 0;
    std::int64_t y = 0;
    friend bool operator==(const PathPoint& a, const PathPoint& b) {
        return a.x == b.x && a.y == b.y;
    }
};

// |ViewMinX| + |ViewMaxX| + 2 x ViewScale by the vertical counterpart.
QSize pictureSize(const PathView& view);
PathPoint startPoint(const PathView& view);

// The start point followed by the pen position after every stored step.
std::vector<PathPoint> pathPoints(const PathStore& path, const PathView& view);

// The part of segment a-b inside area (edges included), or nothing when the
// segment misses it. Inside points come back unchanged.
std::optional<QLineF> clipSegment(PathPoint a, PathPoint b, const QRect& area);

} // namespace preview
