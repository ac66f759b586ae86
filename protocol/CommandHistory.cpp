/*
 * Browsing is an index moving over the stored lines; while it is unset nothing is being browsed,
 * and whatever ends browsing also drops the draft.
 */
#include "protocol/CommandHistory.h"

void CommandHistory::add(const QString& line) {
    stopBrowsing();
    if (line.isEmpty() || (!m_lines.empty() && m_lines.back() == line))
        return;
    m_lines.push_back(line);
    // The index was unset above, so dropping the front cannot leave it on the wrong line.
    if (m_lines.size() > kCapacity)
        m_lines.pop_front();
}

std::optional<QString> CommandHistory::older(const QString& current) {
    if (m_lines.empty())
        return std::nullopt;
    if (!m_shown) {
        m_draft = current;
        m_shown = m_lines.size() - 1;
    } else if (*m_shown == 0) {
        return std::nullopt;
    } else {
        --*m_shown;
    }
    return m_lines[*m_shown];
}

std::optional<QString> CommandHistory::newer() {
    if (!m_shown)
        return std::nullopt;
    if (*m_shown + 1 < m_lines.size()) {
        ++*m_shown;
        return m_lines[*m_shown];
    }
    // Copied first, because stopBrowsing clears m_draft.
    const QString draft = m_draft;
    stopBrowsing();
    return draft;
}

void CommandHistory::stopBrowsing() {
    m_shown.reset();
    m_draft.clear();
}
