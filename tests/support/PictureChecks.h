#pragma once
// What a window's picture shows, sampled where a screenshot is meant to prove
// a state (a tripped end-stop, a filled view, a drawn path) rather than only
// to be looked at: the pixels of a colour within a control's rectangle.
#include <QImage>
#include <QRect>
#include <QWidget>
#include <algorithm>
#include <cstdlib>

// Where a control lies in the picture of the window that holds it.
inline QRect regionIn(const QWidget& window, const QWidget& control) {
    return QRect(control.mapTo(&window, QPoint(0, 0)), control.size());
}

// Pixels within `tolerance` of the colour on each channel: text and lines are
// smoothed, so their edges blend with the ground.
inline int pixelsNear(const QImage& picture, const QRect& region, QRgb colour, int tolerance = 48) {
    const QImage img = picture.convertToFormat(QImage::Format_RGB32);
    const QRect within = region.intersected(img.rect());
    int count = 0;
    for (int y = within.top(); y <= within.bottom(); ++y) {
        for (int x = within.left(); x <= within.right(); ++x) {
            const QRgb c = img.pixel(x, y);
            if (std::abs(qRed(c) - qRed(colour)) <= tolerance &&
                std::abs(qGreen(c) - qGreen(colour)) <= tolerance &&
                std::abs(qBlue(c) - qBlue(colour)) <= tolerance)
                ++count;
        }
    }
    return count;
}

// Pixels that are not a shade of grey: a colour shows there.
inline int colouredPixels(const QImage& picture, const QRect& region) {
    const QImage img = picture.convertToFormat(QImage::Format_RGB32);
    const QRect within = region.intersected(img.rect());
    int count = 0;
    for (int y = within.top(); y <= within.bottom(); ++y) {
        for (int x = within.left(); x <= within.right(); ++x) {
            const QRgb c = img.pixel(x, y);
            const int high = std::max({qRed(c), qGreen(c), qBlue(c)});
            const int low = std::min({qRed(c), qGreen(c), qBlue(c)});
            if (high - low > 24)
                ++count;
        }
    }
    return count;
}
