#pragma once
// The report lines of one chunk from the port or the client link, in their
// order, and what each quantity they set shows after the last of them: what
// the window hands on once a chunk rather than once a line. Only the last
// value of a quantity is kept, since a consumer of what is shown would not
// show the ones before. The buffers are kept from chunk to chunk, so taking a
// line in costs no allocation once they have grown.
#include "protocol/Quantities.h"

#include <QString>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace reports {

class Chunk {
public:
    // A report line without its CR.
    void addLine(std::string_view line) {
        m_bytes.append(line.data(), line.size());
        m_ends.push_back(m_bytes.size());
    }
    // The quantity (a row of quantities::kQuantities) shows `shown` now.
    void setShown(std::size_t quantity, const QString& shown) {
        if (quantity >= quantities::kCount)
            return;
        if (!m_isChanged[quantity]) {
            m_isChanged[quantity] = true;
            m_changed.push_back(quantity);
        }
        m_shown[quantity] = shown;
    }
    void clear() {
        m_bytes.clear();
        m_ends.clear();
        for (const std::size_t q : m_changed)
            m_isChanged[q] = false;
        m_changed.clear();
    }

    bool empty() const { return m_ends.empty() && m_changed.empty(); }
    std::size_t lineCount() const { return m_ends.size(); }
    std::string_view line(std::size_t i) const {
        const std::size_t begin = i == 0 ? 0 : m_ends[i - 1];
        return std::string_view(m_bytes).substr(begin, m_ends[i] - begin);
    }
    // The quantities the chunk set, in the order each was first set.
    const std::vector<std::size_t>& changed() const { return m_changed; }
    // What a quantity of changed() shows after the chunk.
    const QString& shown(std::size_t quantity) const { return m_shown.at(quantity); }

private:
    std::string m_bytes;             // the lines one after the other
    std::vector<std::size_t> m_ends; // where each line ends in m_bytes
    std::array<QString, quantities::kCount> m_shown;
    std::array<bool, quantities::kCount> m_isChanged{};
    std::vector<std::size_t> m_changed;
};

} // namespace reports
