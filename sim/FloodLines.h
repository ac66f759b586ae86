#pragma once
// The flood's report lines: full report sets one after another. With a step,
// the model runs that many seconds between sets, so the values move during
// the flood and whoever knows the command that started it can tell which
// values came last.
#include "sim/Controller.h"

#include <string>
#include <vector>

namespace sim {

class FloodLines {
public:
    FloodLines(Controller& controller, double step) : m_controller(controller), m_step(step) {}

    // The next line, without its CR.
    const std::string& next();

private:
    Controller& m_controller;
    double m_step = 0;
    std::vector<std::string> m_set;
    size_t m_next = 0;
};

} // namespace sim
