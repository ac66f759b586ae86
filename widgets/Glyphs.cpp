#include "widgets/Glyphs.h"

#include <QPainter>
#include <QPolygonF>
#include <QTransform>

QImage arrowGlyph(Arrow direction) {
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);
    // Drawn pointing right, then turned about the centre.
    QPolygonF triangle({QPointF(4, 2), QPointF(13, 8), QPointF(4, 14)});
    qreal angle = 0;
    switch (direction) {
    case Arrow::Right:
        angle = 0;
        break;
    case Arrow::Down:
        angle = 90;
        break;
    case Arrow::Left:
        angle = 180;
        break;
    case Arrow::Up:
        angle = 270;
        break;
    }
    QTransform t;
    // Qt applies the last call to a point first: the centre moves to the origin, the shape turns,
    // then moves back. With y growing downward, 270 degrees takes the tip (13, 8) to (8, 3).
    t.translate(8, 8).rotate(angle).translate(-8, -8);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(QColor(0, 160, 0));
    p.drawPolygon(t.map(triangle));
    return image;
}

QImage monochrome(const QImage& picture) {
    QImage out = picture.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const QRgb c = row[x];
            // qRgb sets full alpha, so a clear pixel must be skipped or the ground would turn
            // opaque.
            if (qAlpha(c) == 0)
                continue;
            row[x] = qGray(c) < 128 ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
        }
    }
    return out;
}

QImage faded(const QImage& picture, QRgb ground) {
    // A third of the picture's own grey over the ground: its shape stays
    // readable, and it cannot be taken for the picture in colour or for the
    // black and white of a trip.
    QImage out = picture.convertToFormat(QImage::Format_ARGB32);
    const auto mix = [](int own, int base) { return (own + 2 * base) / 3; };
    for (int y = 0; y < out.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const QRgb c = row[x];
            if (qAlpha(c) == 0)
                continue;
            const int grey = qGray(c);
            row[x] = qRgba(mix(grey, qRed(ground)), mix(grey, qGreen(ground)),
                           mix(grey, qBlue(ground)), qAlpha(c));
        }
    }
    return out;
}
