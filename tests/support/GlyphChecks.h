#pragma once
// Whether a picture is the monochrome one of an end stop that has tripped:
// every pixel that shows is black or white.
#include <QImage>

inline bool isMonochrome(const QImage& picture) {
    const QImage img = picture.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            const QRgb c = img.pixel(x, y);
            if (qAlpha(c) != 0 && c != qRgb(0, 0, 0) && c != qRgb(255, 255, 255))
                return false;
        }
    }
    return true;
}
