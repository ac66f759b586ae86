#pragma once
// Which of a full report's lines go out now. By default a quantity is sent
// when its value changed since it was last sent (positions while an axis
// moves, an end-stop when it trips or clears), and the heaters about once a
// second whether they change or not, so that the line is never silent while
// a console listens and the operator's own lines stay readable between the
// reports. A new listener gets everything once. Every::Period sends the whole
// report each time, the steady stream benchmarks and tests count on.
#include <map>
#include <string>
#include <vector>

namespace sim {

class Reporter {
public:
    enum class Every { Change, Period };
    static constexpr double kHeaterPeriod = 1.0; // seconds

    explicit Reporter(Every every) : m_every(every) {}

    // The lines of `report` ("KEY=value", without line ends) due at `now`,
    // in seconds on any steady clock.
    std::vector<std::string> due(const std::vector<std::string>& report, double now);
    // Whoever listened has gone: the next call sends every line.
    void forget();

private:
    Every m_every = Every::Change;
    std::map<std::string, std::string, std::less<>> m_sent; // key -> value last sent
    double m_heatersSent = 0;
    bool m_fresh = true;
};

} // namespace sim
