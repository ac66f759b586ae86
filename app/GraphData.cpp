/*
 * Turns texts into numbers and keeps them for drawing. plottedValue is the gate for both inputs:
 * only a text it accepts reaches a trace or a set-point, and each value kept raises m_revision, by
 * which a viewer can tell that something has changed.
 */
#include "GraphData.h"

#include <QStringList>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

std::optional<double> plottedValue(const QString& text) {
    // Every report line passes here: read the short ASCII number in place,
    // without the allocations of QString::toDouble.
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text.at(first).isSpace())
        ++first;
    while (last > first && text.at(last - 1).isSpace())
        --last;
    const bool plus = first < last && text.at(first) == QLatin1Char('+');
    if (plus)
        ++first; // from_chars takes '-' but not '+'
    std::array<char, 64> digits{};
    const qsizetype n = last - first;
    if (n == 0 || n > qsizetype(digits.size()))
        return std::nullopt;
    // Without this check "+-5" would pass as -5, since from_chars takes the minus itself.
    if (plus && (text.at(first) == QLatin1Char('+') || text.at(first) == QLatin1Char('-')))
        return std::nullopt;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text.at(first + i).unicode();
        // Narrowing to char would otherwise turn U+0131 into the digit '1'.
        if (c > 127)
            return std::nullopt;
        digits[size_t(i)] = char(c);
    }
    double value = 0;
    const char* end = digits.data() + n;
    const auto [stop, ec] = std::from_chars(digits.data(), end, value);
    // Refuses trailing text, as in "12abc", and the "inf" and "nan" that from_chars accepts.
    if (ec != std::errc() || stop != end || !std::isfinite(value))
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
    // "T200;60" gives 200 to heater 0 and 60 to heater 1; fields beyond kHeaters are ignored.
    const QStringList fields = line.mid(1).split(QLatin1Char(';'));
    for (std::size_t i = 0; i < kHeaters && i < std::size_t(fields.size()); ++i) {
        if (const auto value = plottedValue(fields.at(qsizetype(i)))) {
            m_setPoints[i] = *value;
            ++m_revision;
        }
    }
}
