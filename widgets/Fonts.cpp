#include "widgets/Fonts.h"

namespace fonts {

namespace {

QFont make(const char* family, QFont::StyleHint hint, int pixels, bool bold) {
    QFont font(QString::fromLatin1(family));
    font.setStyleHint(hint);
    font.setPixelSize(pixels);
    font.setBold(bold);
    // Latin and Cyrillic need no shaping; skipping it makes every new value
    // of a read-out and every line of the view cheaper to lay out.
    font.setStyleStrategy(QFont::PreferNoShaping);
    return font;
}

} // namespace

QFont sans(int pixels, bool bold) {
    return make(kSans, QFont::SansSerif, pixels, bold);
}

QFont mono(int pixels, bool bold) {
    return make(kMono, QFont::TypeWriter, pixels, bold);
}

} // namespace fonts
