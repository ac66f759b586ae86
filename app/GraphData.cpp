#include "GraphData.h"

#include <QStringList>
#include <cmath>
#include <cstring>

std::optional<double> plottedValue(const QString& text) {
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

void GraphData::reported(const char* readout, const QString& text, Millis at) {
    for (std::size_t i = 0; i < kTraces.size(); ++i) {
        if (std::strcmp(kTraces[i].readout, readout) != 0)
            continue;
        if (const auto value = plottedValue(text)) {
            m_traces[i].add(at, *value);
            ++m_revision;
        }
        return;
    }
}

void GraphData::commandSent(const QString& line) {
    if (!line.startsWith(QLatin1Char('T')))
        return;
    const QStringList fields = line.mid(1).split(QLatin1Char(';'));
    for (std::size_t i = 0; i < kHeaters && i < std::size_t(fields.size()); ++i) {
        if (const auto value = plottedValue(fields.at(qsizetype(i)))) {
            m_setPoints[i] = *value;
            ++m_revision;
        }
    }
}
