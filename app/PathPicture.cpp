#include "app/PathPicture.h"

#include "app/Palette.h"

#include <QPaintEvent>
#include <QPainter>

namespace {

constexpr int kStartRadius = 4;
constexpr int kEndRadius = 3;

// A disc of the given radius around p, when it touches the area.
void drawDisc(QPainter& p, preview::PathPoint at, int radius, const QColor& color,
              const QRect& area) {
    if (at.x + radius < area.left() || at.x - radius > area.right() || at.y + radius < area.top() ||
        at.y - radius > area.bottom())
        return;
    p.setPen(color);
    p.setBrush(color);
    p.drawEllipse(QRect(static_cast<int>(at.x) - radius, static_cast<int>(at.y) - radius,
                        2 * radius, 2 * radius));
}

} // namespace

PathPicture::PathPicture(QWidget* parent) : QWidget(parent) {
    setAutoFillBackground(false);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PathPicture::setPicture(QSize size, std::vector<preview::PathPoint> points) {
    m_points = std::move(points);
    setFixedSize(size);
    update();
}

void PathPicture::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    p.fillRect(event->rect(), QColor(palette::kPathGround));
    if (m_points.empty())
        return;
    // A little beyond the exposed rectangle, so that a clipped line ends
    // outside it and its last pixel row is drawn.
    const QRect area = event->rect().adjusted(-2, -2, 2, 2);
    drawDisc(p, m_points.front(), kStartRadius, QColor(palette::kPathStart), area);
    p.setPen(QPen(QColor(palette::kPathLine), 1));
    for (size_t i = 1; i < m_points.size(); ++i) {
        if (m_points[i - 1] == m_points[i])
            continue; // a step of nothing draws nothing
        if (const auto line = preview::clipSegment(m_points[i - 1], m_points[i], area))
            p.drawLine(*line);
    }
    drawDisc(p, m_points.back(), kEndRadius, QColor(palette::kPathEnd), area);
}
