#pragma once
// The track bars' value lists. A track bar only writes its edit box; the
// command buttons read the edit boxes, so typed text stands until the bar
// moves again.
#include <QString>
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace selectors {

inline constexpr std::array<std::int32_t, 13> JogValues = {1,   2,   5,   10,  20,   25,  50,
                                                           100, 200, 250, 500, 1000, 1500};
inline constexpr std::array<std::int32_t, 9> SpeedValues = {2, 5, 10, 20, 50, 100, 200, 500, 1000};
inline constexpr std::array<std::int32_t, 12> MxValues = {1,  2,   5,   10,  20,  25,
                                                          50, 100, 200, 256, 500, 1000};

struct ValueList {
    const std::int32_t* values;
    std::size_t size;
};
inline constexpr ValueList kJog{JogValues.data(), JogValues.size()};
inline constexpr ValueList kSpeed{SpeedValues.data(), SpeedValues.size()};
inline constexpr ValueList kMx{MxValues.data(), MxValues.size()};

struct SelectorRow {
    const char* trackBar;
    ValueList list;
    const char* edit;
};

inline constexpr std::array<SelectorRow, 20> kSelectors = {{
    {"TrackBar1", kJog, "Edit1"},     {"TrackBar8", kJog, "Edit17"},
    {"TrackBar9", kJog, "Edit18"},    {"TrackBar19", kJog, "Edit33"},
    {"TrackBar20", kJog, "Edit34"},   {"TrackBar2", kSpeed, "Edit11"},
    {"TrackBar3", kSpeed, "Edit12"},  {"TrackBar4", kSpeed, "Edit13"},
    {"TrackBar5", kSpeed, "Edit14"},  {"TrackBar6", kSpeed, "Edit15"},
    {"TrackBar7", kSpeed, "Edit16"},  {"TrackBar13", kSpeed, "Edit22"},
    {"TrackBar14", kSpeed, "Edit23"}, {"TrackBar15", kSpeed, "Edit24"},
    {"TrackBar16", kSpeed, "Edit25"}, {"TrackBar10", kMx, "Edit19"},
    {"TrackBar11", kMx, "Edit20"},    {"TrackBar12", kMx, "Edit21"},
    {"TrackBar17", kMx, "Edit26"},    {"TrackBar18", kMx, "Edit27"},
}};

constexpr const SelectorRow* find(std::string_view trackBar) {
    for (const SelectorRow& row : kSelectors)
        if (trackBar == row.trackBar)
            return &row;
    return nullptr;
}

// The " Mx" bars have one position more than their list; past the end they
// show the last entry instead of reading beyond the list.
inline QString valueText(const ValueList& list, int position) {
    const auto last = static_cast<int>(list.size) - 1;
    return QString::number(list.values[std::clamp(position, 0, last)]);
}

} // namespace selectors
