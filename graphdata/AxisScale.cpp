#include "graphdata/AxisScale.h"

#include <algorithm>
#include <cmath>

double roundStep(double span, int wanted) {
    if (!(span > 0) || !std::isfinite(span) || wanted < 1)
        return 1;
    const double rough = span / wanted;
    const double magnitude = std::pow(10, std::floor(std::log10(rough)));
    for (const double m : {1.0, 2.0, 5.0}) {
        if (m * magnitude >= rough * (1 - 1e-9))
            return m * magnitude;
    }
    return 10 * magnitude;
}

int stepDecimals(double step) {
    if (!(step > 0) || !std::isfinite(step))
        return 0;
    // 0.1 is a little more than a tenth in binary: the margin keeps it at one.
    return std::clamp(int(-std::floor(std::log10(step) + 1e-9)), 0, 15);
}

AxisScale valueScale(double low, double high) {
    const double room = (high - low) * 0.05;
    low -= room;
    high += room;
    const double step = roundStep(high - low, 5);
    return {std::floor(low / step) * step, std::ceil(high / step) * step, step};
}

QString tickLabel(double value, double step, const QLocale& locale) {
    const int decimals = stepDecimals(step);
    // Rounded first, so that a tick a hair below zero is "0" and not "-0".
    const double scale = std::pow(10, decimals);
    double rounded = std::round(value * scale) / scale;
    if (rounded == 0)
        rounded = 0;
    return locale.toString(rounded, 'f', decimals);
}

QString tickFormat(double step) {
    return QStringLiteral("%.%1f").arg(stepDecimals(step));
}
