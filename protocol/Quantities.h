#pragma once
// Every quantity the controller reports, one row each: how a report line names
// it, and how the broker and the graph show it. A report line is answered with
// the row's index (reports::interpret); the main window maps each index to the
// control that shows it once, from its layout, and the broker and the graph
// take the index as it is. A new report family is a row here, a row in the
// window's layout (TForm1Layout.h, kShown) and its tests; a new kind of
// quantity is a row of kKinds, which says how everything presents it.
#include <QtGlobal>
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace quantities {

// How a report line carries the value after its key.
enum class Family {
    Text,    // the rest of the line, as it stands
    EndStop, // one digit, '0' clear or '1' tripped
};

enum class Kind { Position, SetPosition, Temperature, EndStop };

// How every kind of quantity is presented, one row each: how its report line
// carries the value, its control's accessible name (marked for translation
// in the window's context of control names; "%1" is the short name), and
// what Home Assistant makes of it.
struct KindRow {
    Kind kind;
    Family family;
    const char* accessibleName;
    const char* deviceClass; // Home Assistant's sensor device class; empty for none
    bool binary;             // a binary sensor there, not a sensor
};
// clang-format off
inline constexpr KindRow kKinds[] = {
//   kind                family            accessible name                                        device class    binary
    {Kind::Position,     Family::Text,     QT_TRANSLATE_NOOP("ControlNames", "%1: положение"),          "",             false},
    {Kind::SetPosition,  Family::Text,     QT_TRANSLATE_NOOP("ControlNames", "%1: заданное положение"), "",             false},
    {Kind::Temperature,  Family::Text,     QT_TRANSLATE_NOOP("ControlNames", "%1: температура"),        "temperature",  false},
    {Kind::EndStop,      Family::EndStop,  QT_TRANSLATE_NOOP("ControlNames", "%1: концевик"),           "",             true},
};
// clang-format on

constexpr const KindRow& describe(Kind kind) {
    for (const KindRow& row : kKinds)
        if (row.kind == kind)
            return row;
    return kKinds[0]; // unreachable: every kind has its row (checked below)
}

enum class GraphTab { Heaters, Positions };

struct Quantity {
    std::string_view key; // the report key, with its '='
    constexpr Family family() const { return describe(kind).family; }
    // A second key whose value is a signed 32-bit whole number; empty for none.
    std::string_view numberKey;
    const char* name; // short: "x", "x_set", "t1", "x_min"
    Kind kind;
    // Below cnc/NAME/; its JSON key is the leaf after "state/" with '_' for
    // '/' ("state/x/pos" -> "x_pos").
    const char* leaf;
    // The graph tab its read-out opens; whether it is plotted there, in the
    // trace colour (0xRRGGBB) under its short name.
    std::optional<GraphTab> tab;
    bool plotted;
    unsigned rgb;
    const char* unit; // UTF-8; empty for none
};

inline constexpr const char* kCelsius = "\xc2\xb0"
                                        "C";

// In the order of the broker's state topics and of the JSON state message.
// The x trace is navy, as the x read-out is.
// clang-format off
inline constexpr Quantity kQuantities[] = {
//   key             number key name      kind                MQTT leaf       graph tab             plotted colour     unit
    {"X_POS=",       "X_pos=",  "x",      Kind::Position,     "state/x/pos",  GraphTab::Positions,  true,   0x000080,  ""},
    {"pos_set[X]=",  "",        "x_set",  Kind::SetPosition,  "state/x/set",  GraphTab::Positions,  false,  0,         ""},
    {"Y_POS=",       "Y_pos=",  "y",      Kind::Position,     "state/y/pos",  GraphTab::Positions,  true,   0x2e7d32,  ""},
    {"pos_set[Y]=",  "",        "y_set",  Kind::SetPosition,  "state/y/set",  GraphTab::Positions,  false,  0,         ""},
    {"Z_POS=",       "Z_pos=",  "z",      Kind::Position,     "state/z/pos",  GraphTab::Positions,  true,   0xc62828,  ""},
    {"pos_set[Z]=",  "",        "z_set",  Kind::SetPosition,  "state/z/set",  GraphTab::Positions,  false,  0,         ""},
    {"C_POS=",       "",        "c",      Kind::Position,     "state/c/pos",  GraphTab::Positions,  true,   0x6a1b9a,  ""},
    {"pos_set[C]=",  "",        "c_set",  Kind::SetPosition,  "state/c/set",  GraphTab::Positions,  false,  0,         ""},
    {"E_POS=",       "",        "e",      Kind::Position,     "state/e/pos",  GraphTab::Positions,  true,   0x795548,  ""},
    {"pos_set[E]=",  "",        "e_set",  Kind::SetPosition,  "state/e/set",  GraphTab::Positions,  false,  0,         ""},
    {"T[0]=",        "",        "t",      Kind::Temperature,  "state/t",      GraphTab::Heaters,    true,   0xc0392b,  kCelsius},
    {"T[1]=",        "",        "t1",     Kind::Temperature,  "state/t1",     GraphTab::Heaters,    true,   0xe67e22,  kCelsius},
    {"X_MIN=",       "",        "x_min",  Kind::EndStop,      "state/x/min",  std::nullopt,         false,  0,         ""},
    {"X_MAX=",       "",        "x_max",  Kind::EndStop,      "state/x/max",  std::nullopt,         false,  0,         ""},
    {"Y_MIN=",       "",        "y_min",  Kind::EndStop,      "state/y/min",  std::nullopt,         false,  0,         ""},
    {"Y_MAX=",       "",        "y_max",  Kind::EndStop,      "state/y/max",  std::nullopt,         false,  0,         ""},
    {"Z_MIN=",       "",        "z_min",  Kind::EndStop,      "state/z/min",  std::nullopt,         false,  0,         ""},
    {"Z_MAX=",       "",        "z_max",  Kind::EndStop,      "state/z/max",  std::nullopt,         false,  0,         ""},
};
// clang-format on

inline constexpr std::size_t kCount = std::size(kQuantities);

// The heaters, in the order of the "T" command's fields: t, then t1.
inline constexpr const char* kHeaterNames[] = {"t", "t1"};
inline constexpr std::size_t kHeaters = std::size(kHeaterNames);

// The row of a short name; kCount for none.
constexpr std::size_t find(std::string_view name) {
    for (std::size_t i = 0; i < kCount; ++i)
        if (name == kQuantities[i].name)
            return i;
    return kCount;
}

// The row of a heater (by its field in the "T" command); kCount for none.
constexpr std::size_t heater(std::size_t field) {
    return field < kHeaters ? find(kHeaterNames[field]) : kCount;
}

namespace detail {
constexpr bool wellFormed() {
    for (std::size_t i = 0; i < kCount; ++i) {
        const Quantity& q = kQuantities[i];
        if (find(q.name) != i)
            return false; // a short name twice
        // An end-stop's line is its six-character key and the state digit.
        if (q.family() == Family::EndStop && q.key.size() != 6)
            return false;
        if (!q.numberKey.empty() && q.numberKey.size() != 6)
            return false;
        if (q.plotted && !q.tab)
            return false;
    }
    for (const Kind kind : {Kind::Position, Kind::SetPosition, Kind::Temperature, Kind::EndStop})
        if (describe(kind).kind != kind)
            return false; // a kind without its row
    for (std::size_t h = 0; h < kHeaters; ++h)
        if (heater(h) == kCount || kQuantities[heater(h)].kind != Kind::Temperature ||
            !kQuantities[heater(h)].plotted)
            return false;
    return true;
}
} // namespace detail
static_assert(detail::wellFormed(), "kQuantities: see the conditions in wellFormed()");

} // namespace quantities
