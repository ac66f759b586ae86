#pragma once
// What the graph window draws, gathered while the console runs whether the
// window is open or not: ExecCmd hands over each value a report puts into a
// read-out, the "Temp" buttons each heater line they send to the controller.
// A read-out with a trace (kTraces) takes the value as a number; a text that is
// no number is shown in the read-out but not plotted. Plain code, no widgets.
#include "TimeSeries.h"

#include <QDateTime>
#include <QString>
#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

enum class GraphTab { Heaters, Positions };

struct TraceRow {
    const char* readout; // the read-out's objectName
    const char* name;    // the trace's name in the legend
    GraphTab tab;
    unsigned rgb; // the trace's colour, 0xRRGGBB
};

// The x trace is navy, as the x read-out is.
inline constexpr std::array<TraceRow, 7> kTraces = {{
    {"Edit30", "t", GraphTab::Heaters, 0xc0392b},
    {"Edit63", "t1", GraphTab::Heaters, 0xe67e22},
    {"Edit7", "x", GraphTab::Positions, 0x000080},
    {"Edit8", "y", GraphTab::Positions, 0x2e7d32},
    {"Edit9", "z", GraphTab::Positions, 0xc62828},
    {"Edit28", "c", GraphTab::Positions, 0x6a1b9a},
    {"Edit29", "e", GraphTab::Positions, 0x795548},
}};

// The heaters in the order of the "T" command's fields: t, then t1.
inline constexpr std::size_t kHeaters = 2;

class GraphData {
public:
    using Clock = std::chrono::steady_clock;
    using Millis = TimeSeries::Millis;

    explicit GraphData(Clock::time_point origin = Clock::now()) : m_origin(origin) {}

    // A report has put `text` into the read-out named `readout`.
    void reported(const char* readout, const QString& text) { reported(readout, text, now()); }
    void reported(const char* readout, const QString& text, Millis at);
    // A command line has gone to the controller. A heater line ("T" and the
    // set-points t;t1) sets the heaters' set-points from now on; a field that
    // is no number leaves its set-point as it was.
    void commandSent(const QString& line) { commandSent(line, now()); }
    void commandSent(const QString& line, Millis at);

    // A set-point as sent: from `at` on, until the next one.
    struct SetPoint {
        Millis at{0};
        double value = 0;
    };
    // The set-points of the last TimeSeries::kSpan, oldest first, with the one
    // in force at its start; at most kMaxSetPoints, whatever is sent.
    static constexpr std::size_t kMaxSetPoints = 3600;
    const std::deque<SetPoint>& setPoints(std::size_t heater) const {
        return m_setPointHistory.at(heater);
    }

    const TimeSeries& trace(std::size_t row) const { return m_traces.at(row); }
    std::optional<double> setPoint(std::size_t heater) const { return m_setPoints.at(heater); }
    // Changes with every value plotted and every set-point taken.
    std::uint64_t revision() const { return m_revision; }
    // The steady clock as the traces count it.
    Millis now() const { return std::chrono::duration_cast<Millis>(Clock::now() - m_origin); }

private:
    Clock::time_point m_origin;
    std::array<TimeSeries, kTraces.size()> m_traces;
    std::array<std::optional<double>, kHeaters> m_setPoints;
    std::array<std::deque<SetPoint>, kHeaters> m_setPointHistory;
    std::uint64_t m_revision = 0;
};

// The number a report's text stands for, when it is one (a finite decimal,
// '.' as the point, blanks around it allowed).
std::optional<double> plottedValue(const QString& text);

// A heater's set-points as a step trace over [now - window, now], in minutes
// before now (x) and the value (y): nothing before the first one was sent,
// each held until the next, the last up to now.
struct StepPoint {
    double minutesAgo = 0;
    double value = 0;
};
std::vector<StepPoint> setPointSteps(const std::deque<GraphData::SetPoint>& setPoints,
                                     GraphData::Millis now, GraphData::Millis window);

// The traces as CSV, one row a point: the time (ISO 8601, local, to the
// millisecond) at which a value was reported, the trace's name, the value.
struct CsvTrace {
    QString name;
    std::vector<StepPoint> points; // minutes before `now`
};
QString tracesCsv(const std::vector<CsvTrace>& traces, const QDateTime& now);
