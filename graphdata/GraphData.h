#pragma once
// What the graph window draws, gathered while the console runs whether the
// window is open or not: the window gathers the values a chunk's reports give
// the quantities (GraphSamples) and hands them over at the chunk's end, all
// taken at one time, which is one bucket of a trace; the "Temp" buttons hand
// over each heater set-point they send to the controller. A plotted quantity
// (protocol/Quantities.h) takes the value as a number; a text that is no
// number is shown in the read-out but not plotted. Plain code, no widgets.
#include "graphdata/TimeSeries.h"
#include "protocol/Commands.h"
#include "protocol/Quantities.h"

#include <QDateTime>
#include <QString>
#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

using quantities::GraphTab;

class GraphSamples;

class GraphData {
public:
    using Clock = std::chrono::steady_clock;
    using Millis = TimeSeries::Millis;

    explicit GraphData(Clock::time_point origin = Clock::now()) : m_origin(origin) {}

    // A report has given `text` to the quantity (a row of kQuantities).
    void reported(std::size_t quantity, const QString& text) { reported(quantity, text, now()); }
    void reported(std::size_t quantity, const QString& text, Millis at);
    // A chunk's reports, all taken now (or at `at`): the same traces as its
    // values reported one by one at that time.
    void reported(const GraphSamples& samples) { reported(samples, now()); }
    void reported(const GraphSamples& samples, Millis at);
    // A press has gone to the controller. A heater press (the "Temp" buttons)
    // sets the heaters' set-points from its fields from now on; a field that
    // is no number leaves its set-point as it was, and a refused line, which
    // never went out, sets none.
    void pressed(const commands::Press& press) { pressed(press, now()); }
    // The reported values stopped being live (a close, a loss, a dropped
    // link, a silent controller): every trace breaks after its last sample.
    void interrupted();
    void pressed(const commands::Press& press, Millis at);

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

    // A quantity's trace; empty for one that is not plotted.
    const TimeSeries& trace(std::size_t quantity) const { return m_traces.at(quantity); }
    std::optional<double> setPoint(std::size_t heater) const { return m_setPoints.at(heater); }
    // Changes with every value plotted and every set-point taken.
    std::uint64_t revision() const { return m_revision; }
    // The steady clock as the traces count it.
    Millis now() const { return std::chrono::duration_cast<Millis>(Clock::now() - m_origin); }

private:
    Clock::time_point m_origin;
    std::array<TimeSeries, quantities::kCount> m_traces;
    std::array<std::optional<double>, quantities::kHeaters> m_setPoints;
    std::array<std::deque<SetPoint>, quantities::kHeaters> m_setPointHistory;
    std::uint64_t m_revision = 0;
};

// The number a report's text stands for, when it is one (a finite decimal,
// '.' as the point, blanks around it allowed).
std::optional<double> plottedValue(const QString& text);

// The plotted values of one chunk's reports, quantity by quantity in the
// order they came. Its buffers are kept from chunk to chunk.
class GraphSamples {
public:
    // A report has given `text` to the quantity; one that is not plotted, or
    // a text that is no number, adds nothing.
    void add(std::size_t quantity, const QString& text);
    void clear();
    bool empty() const { return m_filled.empty(); }

private:
    friend class GraphData;
    std::array<std::vector<double>, quantities::kCount> m_values;
    std::vector<std::size_t> m_filled; // the quantities with values, first come first
};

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
// millisecond, with its offset from UTC) at which a value was reported, the trace's name, the
// value.
struct CsvTrace {
    QString name;
    std::vector<StepPoint> points; // minutes before `now`
};
QString tracesCsv(const std::vector<CsvTrace>& traces, const QDateTime& now);
