#pragma once
// The controller's report lines. A line arrives as bytes without its CR; the
// catalogue maps a known key to one effect on the main window, named by the
// target widget's objectName. The window finds every target of these tables
// once at start, so that applying a report takes one lookup.
#include <QByteArray>
#include <QString>
#include <array>
#include <optional>
#include <string_view>

namespace reports {

struct TextKey {
    std::string_view key;
    const char* target;
};

// Families 1 to 3: the rest of the line goes into the read-out as it stands.
// Family order matters only for the length rule, which is the key's length.
inline constexpr std::array<TextKey, 12> kTextKeys = {{
    {"T[0]=", "Edit30"},
    {"T[1]=", "Edit63"},
    {"pos_set[X]=", "Edit56"},
    {"pos_set[Y]=", "Edit57"},
    {"pos_set[Z]=", "Edit58"},
    {"pos_set[C]=", "Edit59"},
    {"pos_set[E]=", "Edit60"},
    {"X_POS=", "Edit7"},
    {"Y_POS=", "Edit8"},
    {"Z_POS=", "Edit9"},
    {"C_POS=", "Edit28"},
    {"E_POS=", "Edit29"},
}};

struct EndStopKey {
    std::string_view key; // six characters; the seventh is the state digit
    const char* indicator;
    const char* source;
};

inline constexpr std::array<EndStopKey, 6> kEndStops = {{
    {"X_MIN=", "SpeedButton11", "SpeedButton4"},
    {"X_MAX=", "SpeedButton12", "SpeedButton5"},
    {"Y_MIN=", "SpeedButton9", "SpeedButton2"},
    {"Y_MAX=", "SpeedButton10", "SpeedButton3"},
    {"Z_MIN=", "SpeedButton14", "SpeedButton7"},
    {"Z_MAX=", "SpeedButton13", "SpeedButton6"},
}};

inline constexpr std::array<TextKey, 3> kNumberKeys = {{
    {"X_pos=", "Edit7"},
    {"Y_pos=", "Edit8"},
    {"Z_pos=", "Edit9"},
}};

struct Action {
    enum class Kind { SetText, EndStop };
    Kind kind = Kind::SetText;
    const char* target =
        nullptr;  // read-out edit, or the end-stop indicator button, of a table above
    QString text; // SetText: the new read-out text
    const char* source = nullptr; // EndStop: the button whose picture is the normal state
    bool tripped = false;         // EndStop: true for "=1" (monochrome)
};

// At most one key can match a line: the families' keys differ in their first
// characters, so the first match in catalogue order is the only one.
std::optional<Action> interpret(std::string_view line);

// "88_95_80": each byte as unsigned decimal, joined by '_'.
QString codesText(std::string_view line);

// Reads a signed 32-bit decimal integer; nothing else may stand in the window.
std::optional<qint32> parseInt32(std::string_view window);

} // namespace reports
