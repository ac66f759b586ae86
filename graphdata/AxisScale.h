#pragma once
// Round scales for the graphs' axes: ticks at 1, 2 or 5 times a power of
// ten, and labels with as many decimals as that step needs and no more
// (a step of 0.2 shows "0,4", never "0.400000" or "0.4000001"), written in
// the locale of the interface. Plain code, no widgets.
#include <QLocale>
#include <QString>

struct AxisScale {
    double bottom = 0;
    double top = 1;
    double step = 1;
};

// The round step that gives at most about `wanted` intervals over `span`.
double roundStep(double span, int wanted);
// The decimals a label needs to tell ticks `step` apart.
int stepDecimals(double step);
// A range that takes in [low, high] with a little room, at round steps.
AxisScale valueScale(double low, double high);
// A tick's label as the axis draws it.
QString tickLabel(double value, double step, const QLocale& locale);
// The format string the chart's axis takes for `step` ("%.1f"); with the
// chart's numbers localized, the axis formats as tickLabel does.
QString tickFormat(double step);
