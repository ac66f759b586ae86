/*
 * Turns a byte stream of command lines into motion and heating, and gives the state back as text.
 * feed() cuts the stream at LF and passes each line to execute(), which only stores targets,
 * speeds and set-points; nothing moves until step() is called with the seconds to advance.
 * report() reads the same axes and heaters without changing them, so the caller decides how much
 * time lies between two reports.
 */
#include "sim/Controller.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>

namespace sim {

namespace {

constexpr char kAxisUpper[] = "XYZCE";

// Empty fields are kept, so a field's place still names its axis or heater: "10;;5" gives "10", ""
// and "5".
std::vector<std::string_view> splitFields(std::string_view fields) {
    std::vector<std::string_view> out;
    size_t start = 0;
    for (;;) {
        const size_t end = fields.find(';', start);
        out.push_back(fields.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos)
            return out;
        start = end + 1;
    }
}

// A field that is not a number leaves its value alone.
std::optional<double> number(std::string_view field) {
    if (field.empty())
        return std::nullopt;
    const std::string text(field);
    char* end = nullptr;
    // The whole field must parse, so "5x" is refused; an overflow comes back infinite and is
    // refused too.
    const double v = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

std::string whole(double v) {
    return std::to_string(std::lround(v));
}

} // namespace

void Controller::feed(std::string_view bytes) {
    for (const char c : bytes) {
        if (c == '\n') {
            execute(m_pending);
            m_pending.clear();
        } else if (c != '\r' && m_pending.size() < 4096) {
            m_pending += c;
        }
    }
}

void Controller::execute(std::string_view line) {
    if (line.empty())
        return;
    ++m_commands;
    const char letter = line.front();
    const std::string_view fields = line.substr(1);
    const auto values = splitFields(fields);
    switch (letter) {
    case 'G':
        setTargets(fields, false);
        break;
    case 'g':
        setTargets(fields, true);
        break;
    case 'v':
    case 'V':
        for (size_t i = 0; i < values.size() && i < size_t(kAxes); ++i) {
            // At speed 0 an axis would never reach its target, so only positive speeds are stored.
            if (const auto v = number(values[i]); v && *v > 0)
                (letter == 'v' ? m_axes[i].slow : m_axes[i].fast) = *v;
        }
        break;
    case 'T':
        for (size_t i = 0; i < values.size() && i < m_heaters.size(); ++i) {
            if (const auto v = number(values[i]))
                m_heaters[i].setPoint = *v;
        }
        break;
    default:
        break;
    }
}

void Controller::setTargets(std::string_view fields, bool relative) {
    const auto values = splitFields(fields);
    for (size_t i = 0; i < values.size() && i < size_t(kAxes); ++i) {
        const auto v = number(values[i]);
        if (!v)
            continue;
        Axis& a = m_axes[i];
        // Relative moves count from where the axis is now, not from its old target: at 3 on the
        // way to 10, "g5" aims at 8.
        a.target = relative ? a.position + *v : *v;
        if (limited(int(i)))
            a.target = std::clamp(a.target, -kTravel, kTravel);
        // The speed is fixed here, so a later "v" or "V" changes the next move, not this one.
        a.speed = relative ? a.slow : a.fast;
    }
}

void Controller::step(double seconds) {
    for (Axis& a : m_axes) {
        const double gap = a.target - a.position;
        const double reach = a.speed * seconds;
        // Landing on the target itself avoids overshoot and rounding: from 0 to 10 at speed 50,
        // steps of 0.1 s give 5, then exactly 10.
        a.position = std::abs(gap) <= reach ? a.target : a.position + std::copysign(reach, gap);
    }
    // The exponential makes the result independent of step size, rounding aside: two steps of 1 s
    // cool or heat as one of 2 s.
    const double keep = std::exp(-seconds / kHeaterTau);
    // A heater only heats: set below the room, it cools to the room and no further.
    for (Heater& h : m_heaters) {
        const double goal = std::max(h.setPoint, kAmbient);
        h.temperature = goal + (h.temperature - goal) * keep;
    }
}

std::vector<std::string> Controller::report() const {
    std::vector<std::string> lines;
    for (int i = 0; i < kAxes; ++i)
        lines.push_back(std::string(1, kAxisUpper[i]) +
                        "_POS=" + whole(m_axes[size_t(i)].position));
    for (int i = 0; i < kAxes; ++i)
        lines.push_back(std::string("pos_set[") + kAxisUpper[i] +
                        "]=" + whole(m_axes[size_t(i)].target));
    for (size_t i = 0; i < m_heaters.size(); ++i)
        lines.push_back("T[" + std::to_string(i) + "]=" + whole(m_heaters[i].temperature));
    for (int i = 0; i < 3; ++i) {
        const double p = m_axes[size_t(i)].position;
        const std::string axis(1, kAxisUpper[i]);
        // The exact comparison works because setTargets() clamps to kTravel and step() lands
        // exactly there.
        lines.push_back(axis + "_MIN=" + (p <= -kTravel ? "1" : "0"));
        lines.push_back(axis + "_MAX=" + (p >= kTravel ? "1" : "0"));
    }
    for (int i = 0; i < 3; ++i)
        lines.push_back(std::string(1, kAxisUpper[i]) +
                        "_pos=" + whole(m_axes[size_t(i)].position));
    return lines;
}

} // namespace sim
