#pragma once
// The command lines the control panel composes. Each row names the button that
// sends it, the fixed text before the first value, the edit boxes whose texts
// are the values (joined by ';'), the fixed text after the last value, the
// event the button acts on and whether Shift may route it to the preview.
// The window only picks the row and hands the composed line, still without its
// LF, to SendCmd0 (controller) or DrawCmd0 (preview).
#include <QString>
#include <Qt>
#include <array>
#include <cstddef>
#include <functional>
#include <string_view>

namespace commands {

enum class Event { Click, MouseDown };
enum class Routing { Controller, ShiftToPreview };
enum class Destination { Controller, Preview };

inline constexpr std::size_t kMaxFields = 5;

struct CommandRow {
    const char* button;
    const char* prefix;
    std::array<const char*, kMaxFields> edits; // in field order; unused slots are null
    const char* suffix;
    Event event;
    Routing routing;
};

constexpr Event kClick = Event::Click;
constexpr Event kDown = Event::MouseDown;
constexpr Routing kCtl = Routing::Controller;
constexpr Routing kShift = Routing::ShiftToPreview;

// Single-axis jog lines. The shapes are irregular on purpose: the controller
// expects exactly these, so the prefixes and suffixes are kept as they are
// rather than derived from the axis. The "-" is text in front of the value, not
// a negation.
inline constexpr std::array<CommandRow, 20> kJogCommands = {{
    {"SpeedButton11", "G-", {"Edit1"}, "", kDown, kShift},
    {"SpeedButton4", "g-", {"Edit1"}, ";0;0", kClick, kCtl},
    {"SpeedButton5", "g", {"Edit1"}, ";0;0", kClick, kCtl},
    {"SpeedButton12", "G", {"Edit1"}, "", kDown, kShift},
    {"SpeedButton9", "G;-", {"Edit17"}, "", kDown, kShift},
    {"SpeedButton2", "g0;-", {"Edit17"}, ";0", kClick, kCtl},
    {"SpeedButton3", "g0;", {"Edit17"}, ";0", kClick, kCtl},
    {"SpeedButton10", "G;", {"Edit17"}, "", kDown, kShift},
    {"SpeedButton13", "G;;", {"Edit18"}, "", kDown, kShift},
    {"SpeedButton6", "g0;0;", {"Edit18"}, "", kClick, kCtl},
    {"SpeedButton7", "g0;0;-", {"Edit18"}, "", kClick, kCtl},
    {"SpeedButton14", "G;;-", {"Edit18"}, "", kDown, kShift},
    {"SpeedButton8", "G0;0;0;", {"Edit33"}, "", kClick, kCtl},
    {"SpeedButton16", "g0;0;0;", {"Edit33"}, "", kClick, kCtl},
    {"SpeedButton17", "g0;0;0;-", {"Edit33"}, "", kClick, kCtl},
    {"SpeedButton18", "G0;0;0;-", {"Edit33"}, "", kClick, kCtl},
    {"SpeedButton19", "G0;0;0;0;", {"Edit34"}, "", kClick, kCtl},
    {"SpeedButton20", "g0;0;0;0;", {"Edit34"}, "", kClick, kCtl},
    {"SpeedButton21", "g0;0;0;0;-", {"Edit34"}, "", kClick, kCtl},
    {"SpeedButton22", "G0;0;0;0;-", {"Edit34"}, "", kClick, kCtl},
}};

// Commands with a full set of fields: x;y;z;c;e, or t;t1 for the heaters.
inline constexpr std::array<CommandRow, 11> kFieldCommands = {{
    {"Button5", "v", {"Edit11", "Edit13", "Edit15", "Edit22", "Edit24"}, "", kClick, kCtl},
    {"Button6", "V", {"Edit12", "Edit14", "Edit16", "Edit23", "Edit25"}, "", kClick, kCtl},
    {"Button7", "M", {"Edit19", "Edit20", "Edit21", "Edit26", "Edit27"}, "", kClick, kCtl},
    {"Button8", "g", {"Edit2", "Edit3", "Edit4", "Edit31", "Edit32"}, "", kDown, kShift},
    {"Button1", "G", {"Edit2", "Edit3", "Edit4", "Edit31", "Edit32"}, "", kDown, kShift},
    {"Button9", "g", {"Edit35", "Edit36", "Edit37", "Edit38", "Edit39"}, "", kDown, kShift},
    {"Button10", "G", {"Edit35", "Edit36", "Edit37", "Edit38", "Edit39"}, "", kDown, kShift},
    {"Button15", "D", {"Edit46", "Edit47", "Edit48", "Edit49", "Edit50"}, "", kDown, kShift},
    {"Button16", "D", {"Edit51", "Edit52", "Edit53", "Edit54", "Edit55"}, "", kDown, kShift},
    {"Button12", "T", {"Edit42", "Edit43"}, "", kDown, kShift},
    {"Button13", "T", {"Edit44", "Edit45"}, "", kDown, kShift},
}};

// The row a button sends, or null for a button that composes nothing.
constexpr const CommandRow* find(std::string_view button) {
    for (const CommandRow& row : kJogCommands)
        if (button == row.button)
            return &row;
    for (const CommandRow& row : kFieldCommands)
        if (button == row.button)
            return &row;
    return nullptr;
}

using EditText = std::function<QString(const char* edit)>;

// prefix, the edit texts joined by ';', suffix. Texts go in as typed: not
// trimmed, not checked, possibly empty.
QString composeLine(const CommandRow& row, const EditText& editText);

// A control acting on a mouse press: Shift among the held keys -> preview,
// whatever else is held.
Destination mouseRule(Qt::KeyboardModifiers held);
// Enter in a command line: Shift and no other modifier key -> preview.
Destination keyboardRule(Qt::KeyboardModifiers held);
// Where a press of a catalogue button goes.
Destination destination(const CommandRow& row, Qt::KeyboardModifiers held);

// One press sends one whole command line or none. A composed text is refused
// whole when it holds a line break (it would go out as several lines), a
// character Windows-1251 cannot encode (it would go out changed), or, for
// the controller, more bytes than a line may take.
enum class Refusal { None, LineBreak, NotEncodable, TooLong };
struct LineCheck {
    Refusal refusal = Refusal::None;
    QString character; // the first character that cannot be encoded
};
// `maxLineBytes` counts the LF that ends the line; 0 for no limit.
LineCheck checkLine(const QString& text, int maxLineBytes = 0);
// What the operator is told about a refused line.
QString refusalText(const LineCheck& check, int maxLineBytes = 0);
// A refused text as the receive view shows it, its line breaks made visible.
QString shownRefused(const QString& text);

} // namespace commands
