/*
 * Deals out a stored report set line by line; a returned reference holds only until the set is
 * rebuilt.
 */
#include "sim/FloodLines.h"

namespace sim {

const std::string& FloodLines::next() {
    if (m_set.empty()) {
        m_set = m_controller.report();
    } else if (m_next == m_set.size()) {
        if (m_step > 0) {
            m_controller.step(m_step);
            m_set = m_controller.report();
        }
        m_next = 0;
    }
    return m_set[m_next++];
}

} // namespace sim
