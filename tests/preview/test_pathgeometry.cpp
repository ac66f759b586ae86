/*
 * Checks the arithmetic behind the path preview without opening a window. A bar position becomes a
 * scale, and scale and bounds give the picture size and the start point. Stored relative steps are
 * then added up from that start into absolute points, and each segment between points can be
 * clipped to the visible area. The tests follow these stages with worked numbers, then fill the
 * store to its limit and turn dialog filters into Qt's form.
 */
#include "preview/FileFilter.h"
#include "preview/PathGeometry.h"

#include <QtTest>

using preview::PathPoint;
using preview::PathStore;
using preview::PathView;

// Lets a PathPoint be the type of a column in the clipping table.
Q_DECLARE_METATYPE(PathPoint)

namespace {

// Makes points comparable with the QPoint lists of the tables. The cast to int suits the small
// coordinates used there, not the far ones of the clipping rows.
QList<QPoint> narrow(const std::vector<PathPoint>& points) {
    QList<QPoint> out;
    for (const PathPoint& p : points)
        out << QPoint(int(p.x), int(p.y));
    return out;
}

} // namespace

class TestPathGeometry : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void picture_data();
    void picture();
    void points_data();
    void points();
    void clipping_data();
    void clipping();
    void storeRefusesStep1001();
    void dialogFilter_data();
    void dialogFilter();
};

// With the default bounds the side is 400 plus twice the scale: 410 at scale 5 and 4400 at scale
// 2000. The start is the middle, 205 or 2200. With all bounds at 0 only twice the scale is left,
// so scale 5 gives 10 and a start of 5.
void TestPathGeometry::picture_data() {
    QTest::addColumn<int>("position");
    QTest::addColumn<bool>("opened"); // "Открыть" chosen: all bounds 0
    QTest::addColumn<int>("scale");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("start");

    QTest::newRow("position 0") << 0 << false << 1 << QSize(402, 402) << QPoint(201, 201);
    QTest::newRow("position 2 (start)") << 2 << false << 5 << QSize(410, 410) << QPoint(205, 205);
    QTest::newRow("position 10") << 10 << false << 2000 << QSize(4400, 4400) << QPoint(2200, 2200);
    QTest::newRow("after open, scale 5") << 2 << true << 5 << QSize(10, 10) << QPoint(5, 5);
    QTest::newRow("past the end of the bar")
        << 99 << false << 50000 << QSize(100400, 100400) << QPoint(50200, 50200);
}

void TestPathGeometry::picture() {
    QFETCH(int, position);
    QFETCH(bool, opened);
    QFETCH(int, scale);
    QFETCH(QSize, size);
    QFETCH(QPoint, start);
    PathView view;
    view.ViewScale = preview::scaleAt(position);
    // Only the bounds are cleared; the scale chosen from the bar stays in force.
    if (opened)
        view.ViewMinX = view.ViewMinY = view.ViewMaxX = view.ViewMaxY = 0;
    QCOMPARE(view.ViewScale, scale);
    QCOMPARE(preview::pictureSize(view), size);
    const PathPoint s = preview::startPoint(view);
    QCOMPARE(QPoint(int(s.x), int(s.y)), start);
}

// The start point always comes first, so n steps give n + 1 points and an empty path gives one. Y
// grows downwards on the picture, so a step up is subtracted: 205 - 10 * 5 = 155.
void TestPathGeometry::points_data() {
    QTest::addColumn<QList<QPoint>>("steps");
    QTest::addColumn<int>("scale");
    QTest::addColumn<QList<QPoint>>("points");

    QTest::newRow("empty path") << QList<QPoint>() << 5 << QList<QPoint>{{205, 205}};
    QTest::newRow("right 10 at scale 5")
        << QList<QPoint>{{10, 0}} << 5 << QList<QPoint>{{205, 205}, {255, 205}};
    QTest::newRow("up 10 at scale 5")
        << QList<QPoint>{{0, 10}} << 5 << QList<QPoint>{{205, 205}, {205, 155}};
    QTest::newRow("relative steps add up")
        << QList<QPoint>{{10, 0}, {0, -10}, {-20, 5}} << 1
        << QList<QPoint>{{201, 201}, {211, 201}, {211, 211}, {191, 206}};
}

void TestPathGeometry::points() {
    QFETCH(QList<QPoint>, steps);
    QFETCH(int, scale);
    QFETCH(QList<QPoint>, points);
    PathStore store;
    for (const QPoint& s : steps)
        QVERIFY(store.add(s.x(), s.y()));
    PathView view;
    view.ViewScale = scale;
    QCOMPARE(narrow(preview::pathPoints(store, view)), points);
}

void TestPathGeometry::clipping_data() {
    QTest::addColumn<PathPoint>("from");
    QTest::addColumn<PathPoint>("to");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<QLineF>("line");

    // About 4.3e15, far outside 32 bits. The first factor is widened so that the whole product is
    // computed in 64 bits.
    const std::int64_t far = std::int64_t(1000) * std::numeric_limits<std::int32_t>::max() * 2000;
    QTest::newRow("inside: unchanged")
        << PathPoint{205, 205} << PathPoint{255, 205} << true << QLineF(205, 205, 255, 205);
    // The area is 410 pixels wide starting at 0, so its last column is 409, and that is where the
    // segment is cut.
    QTest::newRow("leaves on the right")
        << PathPoint{200, 100} << PathPoint{600, 100} << true << QLineF(200, 100, 409, 100);
    QTest::newRow("misses the area")
        << PathPoint{-50, -50} << PathPoint{-10, 500} << false << QLineF();
    QTest::newRow("far beyond 32 bits, slope kept")
        << PathPoint{205, 205} << PathPoint{205 + far, 205 + far} << true
        << QLineF(205, 205, 409, 409);
    // Neither end lies inside, yet the middle part is visible, so testing the end points alone
    // would not be enough.
    QTest::newRow("crosses from far to far")
        << PathPoint{-far, 100} << PathPoint{far, 100} << true << QLineF(0, 100, 409, 100);
}

void TestPathGeometry::clipping() {
    QFETCH(PathPoint, from);
    QFETCH(PathPoint, to);
    QFETCH(bool, visible);
    QFETCH(QLineF, line);
    const auto clipped = preview::clipSegment(from, to, QRect(0, 0, 410, 410));
    QCOMPARE(clipped.has_value(), visible);
    // An invisible segment has no value, and the comparison below would read an empty optional.
    if (!visible)
        return;
    // Cutting computes in floating point, so the ends are compared within a small tolerance.
    QVERIFY2(qAbs(clipped->x1() - line.x1()) < 1e-6 && qAbs(clipped->y1() - line.y1()) < 1e-6 &&
                 qAbs(clipped->x2() - line.x2()) < 1e-6 && qAbs(clipped->y2() - line.y2()) < 1e-6,
             qPrintable(QStringLiteral("got %1,%2 - %3,%4")
                            .arg(clipped->x1())
                            .arg(clipped->y1())
                            .arg(clipped->x2())
                            .arg(clipped->y2())));
}

void TestPathGeometry::storeRefusesStep1001() {
    PathStore store;
    for (int i = 0; i < preview::kPathCapacity; ++i)
        QVERIFY(store.add(i, -i));
    // A refused step must leave the store as it was: the count stays at capacity and the last
    // entries are still those of the final loop pass.
    QVERIFY(!store.add(12345, 12345));
    QCOMPARE(store.PathCount, preview::kPathCapacity);
    QCOMPARE(store.PathDX.back(), preview::kPathCapacity - 1);
    QCOMPARE(store.PathDY.back(), -(preview::kPathCapacity - 1));
    const auto points = preview::pathPoints(store, PathView{});
    QCOMPARE(int(points.size()), preview::kPathCapacity + 1);
}

// The input lists description and patterns in turn, separated by '|', with ';' between patterns.
// Qt wants the patterns in parentheses, separated by spaces, and ";;" between entries. A
// description that already holds its pattern is kept alone, so that the pattern is not shown
// twice.
void TestPathGeometry::dialogFilter_data() {
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("qt");

    QTest::newRow("G code: description already names the pattern")
        << QString::fromLatin1(preview::kGcodeFilter) << QStringLiteral("G cod(*.gcod)");
    QTest::newRow("plain description")
        << QStringLiteral("Text|*.txt") << QStringLiteral("Text (*.txt)");
    QTest::newRow("two entries, two patterns")
        << QStringLiteral("Pictures|*.png;*.bmp|All|*.*")
        << QStringLiteral("Pictures (*.png *.bmp);;All (*.*)");
}

void TestPathGeometry::dialogFilter() {
    QFETCH(QString, filter);
    QFETCH(QString, qt);
    QCOMPARE(preview::toQtFilter(filter), qt);
}

QTEST_GUILESS_MAIN(TestPathGeometry)
#include "test_pathgeometry.moc"
