#pragma once
// The path picture inside ScrollBox1. It holds the path's pixel points, not a
// bitmap: every paint draws only the exposed part, so the largest picture
// (4400 x 4400 at scale 2000) costs no more memory than the smallest.
#include "preview/PathGeometry.h"

#include <QWidget>
#include <vector>

class PathPicture : public QWidget {
    Q_OBJECT
public:
    explicit PathPicture(QWidget* parent = nullptr);

    // A new picture: its size and the start point followed by every pen position.
    void setPicture(QSize size, std::vector<preview::PathPoint> points);
    const std::vector<preview::PathPoint>& points() const { return m_points; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<preview::PathPoint> m_points;
};
