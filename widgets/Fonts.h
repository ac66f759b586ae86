#pragma once
// The faces both windows are drawn in. The layout was drawn for "MS Sans
// Serif" and "Courier New", which a Linux machine does not have; these stand
// in for them at the layout's pixel sizes (package fonts-liberation). The
// narrow face is the one in which every caption and read-out value of the
// layout fits its box; the fixed-pitch face has the metrics of Courier New.
#include <QFont>

namespace fonts {

inline constexpr const char* kSans = "Liberation Sans Narrow";
inline constexpr const char* kMono = "Liberation Mono";

QFont sans(int pixels, bool bold = false);
QFont mono(int pixels, bool bold = false);

} // namespace fonts
