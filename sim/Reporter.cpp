#include "sim/Reporter.h"

#include <string_view>

namespace sim {

namespace {

bool isHeater(std::string_view key) {
    return key.substr(0, 2) == "T[";
}

} // namespace

std::vector<std::string> Reporter::due(const std::vector<std::string>& report, double now) {
    if (m_every == Every::Period)
        return report;
    // A tick a little early still counts as the second's, so a 200 ms period
    // gives one heater report every 1.0 s and not every 1.2 s.
    const bool heatersDue = m_fresh || now - m_heatersSent >= kHeaterPeriod * 0.95;
    std::vector<std::string> out;
    for (const std::string& line : report) {
        const size_t eq = line.find('=');
        const std::string_view key = std::string_view(line).substr(0, eq);
        const std::string_view value =
            eq == std::string::npos ? std::string_view() : std::string_view(line).substr(eq + 1);
        auto sent = m_sent.find(key);
        const bool changed = sent == m_sent.end() || sent->second != value;
        if (!(m_fresh || (isHeater(key) ? heatersDue : changed)))
            continue;
        if (sent == m_sent.end())
            m_sent.emplace(std::string(key), std::string(value));
        else
            sent->second = std::string(value);
        out.push_back(line);
    }
    if (heatersDue)
        m_heatersSent = now;
    m_fresh = false;
    return out;
}

void Reporter::forget() {
    m_fresh = true;
}

} // namespace sim
