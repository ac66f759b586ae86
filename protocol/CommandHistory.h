#pragma once
// The lines sent from one command line, for Up and Down to bring back into
// it for editing: the newest kCapacity, oldest dropped first. Only what went
// out is kept (the window adds a line once it was sent or routed, never a
// refused one); an empty line and a repeat of the newest add nothing.
// Browsing starts at the newest; Down past it gives back the text that was
// in the box when browsing began.
#include <QString>
#include <cstddef>
#include <deque>
#include <optional>

class CommandHistory {
public:
    static constexpr std::size_t kCapacity = 100;

    // A line that was sent; ends any browsing.
    void add(const QString& line);
    // Up: the line before the one shown (`current` is kept as the draft when
    // browsing begins); none when there is nothing older.
    std::optional<QString> older(const QString& current);
    // Down: the line after the one shown, then the draft; none when not
    // browsing.
    std::optional<QString> newer();
    // Esc, or a sent line: the next Up starts at the newest again.
    void stopBrowsing();

    std::size_t size() const { return m_lines.size(); }
    // Oldest first.
    const QString& at(std::size_t i) const { return m_lines.at(i); }

private:
    std::deque<QString> m_lines;        // oldest first
    std::optional<std::size_t> m_shown; // the entry in the box while browsing
    QString m_draft;
};
