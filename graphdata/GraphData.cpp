/*
 * Turns report texts and sent heater presses into the numbers the graphs draw. Report texts go
 * through one parser into a TimeSeries per quantity, singly or as a chunk gathered in
 * GraphSamples; heater fields go through the same parser into a history per heater. Each value
 * taken moves the revision. On the way out, the set-point history becomes step points in minutes
 * before now, and traces in that same form become CSV rows by counting back from the given time.
 */
#include "graphdata/GraphData.h"

#include <QStringList>
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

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
    // A second sign is refused here, since from_chars would read the rest of "+-5" as -5. The
    // length check above must come first: it makes sure there is a character to look at.
    if (plus && (text.at(first) == QLatin1Char('+') || text.at(first) == QLatin1Char('-')))
        return std::nullopt;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text.at(first + i).unicode();
        // Narrowing to char keeps only the low byte, so without this test U+0135 would pass as
        // '5'.
        if (c > 127)
            return std::nullopt;
        digits[size_t(i)] = char(c);
    }
    double value = 0;
    const char* end = digits.data() + n;
    const auto [stop, ec] = std::from_chars(digits.data(), end, value);
    // from_chars stops at the first character it cannot use, so "12mm" and "1,5" leave stop short
    // of end and are refused. It also accepts "inf" and "nan", which isfinite turns away.
    if (ec != std::errc() || stop != end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

namespace {

// What a report's text gives the trace of its quantity: nothing for a
// quantity that is not plotted or a text that is no number.
std::optional<double> sampleOf(std::size_t quantity, const QString& text) {
    // The range test comes first because the index also addresses kQuantities, and the callers
    // index their own arrays only after a value has come back.
    if (quantity >= quantities::kCount || !quantities::kQuantities[quantity].plotted)
        return std::nullopt;
    return plottedValue(text);
}

} // namespace

void GraphData::reported(std::size_t quantity, const QString& text, Millis at) {
    if (const auto value = sampleOf(quantity, text)) {
        m_traces[quantity].add(at, *value);
        ++m_revision;
    }
}

void GraphData::interrupted() {
    for (TimeSeries& trace : m_traces)
        trace.interrupt();
    ++m_revision;
}

void GraphData::reported(const GraphSamples& samples, Millis at) {
    // m_filled names each quantity once, so a trace gets its chunk in a single add. The revision
    // moves by the number of values, as if they had come one by one.
    for (const std::size_t q : samples.m_filled) {
        m_traces[q].add(at, samples.m_values[q]);
        m_revision += samples.m_values[q].size();
    }
}

void GraphSamples::add(std::size_t quantity, const QString& text) {
    if (const auto value = sampleOf(quantity, text)) {
        std::vector<double>& values = m_values[quantity];
        // An empty list means the quantity is new to this chunk; the test keeps m_filled free of
        // duplicates.
        if (values.empty())
            m_filled.push_back(quantity);
        values.push_back(*value);
    }
}

void GraphSamples::clear() {
    // Only the lists in use are emptied, so m_filled has to be cleared after them.
    for (const std::size_t q : m_filled)
        m_values[q].clear();
    m_filled.clear();
}

void GraphData::pressed(const commands::Press& press, Millis at) {
    if (press.refused() || press.to != commands::Destination::Controller || !press.row ||
        !press.row->heaterSetPoints)
        return;
    // Fields and heaters pair by index, up to the first field the row does not edit. Each is
    // parsed alone: "200" and "x" set the first heater and leave the second as it was.
    for (std::size_t i = 0; i < quantities::kHeaters && press.row->edits[i]; ++i) {
        if (const auto value = plottedValue(press.fields[i])) {
            m_setPoints[i] = *value;
            std::deque<SetPoint>& history = m_setPointHistory[i];
            // An earlier time is raised to that of the newest entry, so the history stays in time
            // order, as the trimming below and setPointSteps need.
            if (!history.empty())
                at = std::max(at, history.back().at);
            history.push_back({at, *value});
            // Keep the one in force at the start of the span, drop those before.
            while (history.size() > 1 && history[1].at <= at - TimeSeries::kSpan)
                history.pop_front();
            while (history.size() > kMaxSetPoints)
                history.pop_front();
            ++m_revision;
        }
    }
}

std::vector<StepPoint> setPointSteps(const std::deque<GraphData::SetPoint>& setPoints,
                                     GraphData::Millis now, GraphData::Millis window) {
    const auto minutesAgo = [&](GraphData::Millis at) {
        return std::chrono::duration<double, std::ratio<60>>(now - at).count();
    };
    const GraphData::Millis from = now - window;
    std::vector<StepPoint> out;
    for (std::size_t i = 0; i < setPoints.size(); ++i) {
        const GraphData::SetPoint& sp = setPoints[i];
        // Each set-point gives two points, its start and its end. With now at minute 10, a window
        // of 5, and 200 sent at 2 and 210 at 8, the result is (5, 200), (2, 200), (2, 210), (0,
        // 210).
        const GraphData::Millis until = i + 1 < setPoints.size() ? setPoints[i + 1].at : now;
        if (until < from || sp.at > now)
            continue;
        const GraphData::Millis start = std::max(sp.at, from);
        out.push_back({minutesAgo(start), sp.value});
        out.push_back({minutesAgo(std::min(until, now)), sp.value});
    }
    return out;
}

namespace {

// As the traffic record writes its times: local, to the millisecond, with
// the offset from UTC ("2027-01-03T09:16:09.202+00:00"), so that a row
// says when it was whatever machine reads the file.
QString timeWithOffset(const QDateTime& at) {
    // The sign is written apart from the digits, hence the abs: -12600 seconds is 210 minutes and
    // gives "-03:30".
    const int offset = at.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    return at.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz")) +
           (offset < 0 ? QLatin1Char('-') : QLatin1Char('+')) +
           QStringLiteral("%1:%2")
               .arg(minutes / 60, 2, 10, QLatin1Char('0'))
               .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

QString tracesCsv(const std::vector<CsvTrace>& traces, const QDateTime& now) {
    QString csv = QStringLiteral("time,trace,value\n");
    for (const CsvTrace& trace : traces) {
        // A name with a comma or a quote ("t, задано") is quoted.
        QString name = trace.name;
        if (name.contains(QLatin1Char(',')) || name.contains(QLatin1Char('"')))
            name = QLatin1Char('"') + name.replace(QLatin1Char('"'), QStringLiteral("\"\"")) +
                   QLatin1Char('"');
        for (const StepPoint& p : trace.points) {
            // Rounding recovers the whole millisecond that the division into minutes blurred: 1.5
            // minutes is 90000 ms back from now.
            const QDateTime at = now.addMSecs(-qint64(std::llround(p.minutesAgo * 60000)));
            csv += timeWithOffset(at) + QLatin1Char(',') + name + QLatin1Char(',') +
                   QString::number(p.value, 'g', 15) + QLatin1Char('\n');
        }
    }
    return csv;
}
