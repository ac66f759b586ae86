#pragma once
// The jog buttons' pictures: a green arrow with a black outline on a clear
// ground, 16 x 16, drawn in code; "monochrome" is the same picture reduced to
// black and white (an end stop has tripped).
#include <QImage>

enum class Arrow { Left, Right, Up, Down };

QImage arrowGlyph(Arrow direction);
QImage monochrome(const QImage& picture);
// The same picture faded towards `ground`: a value that is no longer live.
QImage faded(const QImage& picture, QRgb ground);
