#pragma once
// The simulated controller: command lines in (letter, fields split by ';',
// LF), report lines out (ended by CR by the caller). The machine is ours to
// choose: "G" sets absolute targets at the "V" speeds, "g" moves relative at
// the "v" speeds (an empty field leaves an axis alone), "T" sets the heaters,
// which approach their set-points; x, y and z stop at their travel limits and
// report the end-stop there. "M" and "D" are taken and ignored.
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

class Controller {
public:
    static constexpr int kAxes = 5;         // x, y, z, c, e
    static constexpr double kTravel = 1000; // x, y, z run from -kTravel to +kTravel
    static constexpr double kAmbient = 25;
    static constexpr double kHeaterTau = 2.0; // seconds to close 63% of the gap

    // Bytes from the line; each LF ends a command (CR is ignored).
    void feed(std::string_view bytes);
    void execute(std::string_view line);
    void step(double seconds);
    // One full report, without line ends.
    std::vector<std::string> report() const;

    double position(int axis) const { return m_axes.at(size_t(axis)).position; }
    double target(int axis) const { return m_axes.at(size_t(axis)).target; }
    double temperature(int heater) const { return m_heaters.at(size_t(heater)).temperature; }
    unsigned commands() const { return m_commands; }

private:
    struct Axis {
        double position = 0;
        double target = 0;
        double speed = 0; // of the move under way
        double slow = 10; // "v"
        double fast = 50; // "V"
    };
    struct Heater {
        double temperature = kAmbient;
        double setPoint = kAmbient;
    };
    static bool limited(int axis) { return axis < 3; }
    void setTargets(std::string_view fields, bool relative);

    std::array<Axis, kAxes> m_axes{};
    std::array<Heater, 2> m_heaters{};
    std::string m_pending;
    unsigned m_commands = 0;
};

} // namespace sim
