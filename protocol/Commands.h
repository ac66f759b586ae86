#pragma once
// The command lines the control panel composes. Each row names the button that
// sends it, the fixed text before the first value, the edit boxes whose texts
// are the values (joined by ';'), the fixed text after the last value, and the
// event the button acts on. A row is the handler the layout names after its
// button and event (SpeedButton9MouseDown, Button5Click): the window connects
// that event of that button to the row, and the event decides the routing (a
// mouse press goes to the preview with Shift held, a click never does). The
// window hands the composed line, still without its LF, to SendCmd0
// (controller) or DrawCmd0 (preview).
#include <QByteArray>
#include <QString>
#include <Qt>
#include <array>
#include <cstddef>
#include <functional>
#include <string_view>

namespace commands {

enum class Event { Click, MouseDown };
enum class Destination { Controller, Preview };

inline constexpr std::size_t kMaxFields = 5;

struct CommandRow {
    const char* button;
    const char* prefix;
    std::array<const char*, kMaxFields> edits; // in field order; unused slots are null
    const char* suffix;
    Event event;
    // Its fields are the heaters' set-points, t then t1 (the graph draws them).
    bool heaterSetPoints = false;
};

constexpr Event kClick = Event::Click;
constexpr Event kDown = Event::MouseDown;

inline constexpr std::array<CommandRow, 31> kCommands = {{
    // Single-axis jog lines. The shapes are irregular on purpose: the
    // controller expects exactly these, so the prefixes and suffixes are kept
    // as they are rather than derived from the axis. The "-" is text in front
    // of the value, not a negation.
    {"SpeedButton11", "G-", {"Edit1"}, "", kDown},
    {"SpeedButton4", "g-", {"Edit1"}, ";0;0", kClick},
    {"SpeedButton5", "g", {"Edit1"}, ";0;0", kClick},
    {"SpeedButton12", "G", {"Edit1"}, "", kDown},
    {"SpeedButton9", "G;-", {"Edit17"}, "", kDown},
    {"SpeedButton2", "g0;-", {"Edit17"}, ";0", kClick},
    {"SpeedButton3", "g0;", {"Edit17"}, ";0", kClick},
    {"SpeedButton10", "G;", {"Edit17"}, "", kDown},
    {"SpeedButton13", "G;;", {"Edit18"}, "", kDown},
    {"SpeedButton6", "g0;0;", {"Edit18"}, "", kClick},
    {"SpeedButton7", "g0;0;-", {"Edit18"}, "", kClick},
    {"SpeedButton14", "G;;-", {"Edit18"}, "", kDown},
    {"SpeedButton8", "G0;0;0;", {"Edit33"}, "", kClick},
    {"SpeedButton16", "g0;0;0;", {"Edit33"}, "", kClick},
    {"SpeedButton17", "g0;0;0;-", {"Edit33"}, "", kClick},
    {"SpeedButton18", "G0;0;0;-", {"Edit33"}, "", kClick},
    {"SpeedButton19", "G0;0;0;0;", {"Edit34"}, "", kClick},
    {"SpeedButton20", "g0;0;0;0;", {"Edit34"}, "", kClick},
    {"SpeedButton21", "g0;0;0;0;-", {"Edit34"}, "", kClick},
    {"SpeedButton22", "G0;0;0;0;-", {"Edit34"}, "", kClick},
    // Commands with a full set of fields: x;y;z;c;e, or t;t1 for the heaters.
    {"Button5", "v", {"Edit11", "Edit13", "Edit15", "Edit22", "Edit24"}, "", kClick},
    {"Button6", "V", {"Edit12", "Edit14", "Edit16", "Edit23", "Edit25"}, "", kClick},
    {"Button7", "M", {"Edit19", "Edit20", "Edit21", "Edit26", "Edit27"}, "", kClick},
    {"Button8", "g", {"Edit2", "Edit3", "Edit4", "Edit31", "Edit32"}, "", kDown},
    {"Button1", "G", {"Edit2", "Edit3", "Edit4", "Edit31", "Edit32"}, "", kDown},
    {"Button9", "g", {"Edit35", "Edit36", "Edit37", "Edit38", "Edit39"}, "", kDown},
    {"Button10", "G", {"Edit35", "Edit36", "Edit37", "Edit38", "Edit39"}, "", kDown},
    {"Button15", "D", {"Edit46", "Edit47", "Edit48", "Edit49", "Edit50"}, "", kDown},
    {"Button16", "D", {"Edit51", "Edit52", "Edit53", "Edit54", "Edit55"}, "", kDown},
    {"Button12", "T", {"Edit42", "Edit43"}, "", kDown, true},
    {"Button13", "T", {"Edit44", "Edit45"}, "", kDown, true},
}};

// The row a button sends, or null for a button that composes nothing.
constexpr const CommandRow* find(std::string_view button) {
    for (const CommandRow& row : kCommands)
        if (button == row.button)
            return &row;
    return nullptr;
}

// The two command lines: the line, the read-out of its length in bytes, its
// send button (any mouse button, routed by Shift) and its execute button
// (always the preview). Their handlers are named after the controls too
// (Edit10KeyDown, Edit10KeyPress, Edit10KeyUp, Button2MouseDown, Button11Click).
struct CommandLineRow {
    const char* line;
    const char* length;
    const char* send;
    const char* execute;
};
inline constexpr std::array<CommandLineRow, 2> kCommandLines = {{
    {"Edit10", "Edit40", "Button2", "Button11"},
    {"Edit10_", "Edit41", "Button2_", "Button11_"},
}};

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
// whole when it holds a line break (it would go out as several lines),
// another control character or DEL (a controller may act on it as a byte of
// its own: an abort, an escape, the end of a string), a character
// Windows-1251 cannot encode (it would go out changed), or, for the
// controller, more bytes than a line may take.
enum class Refusal { None, LineBreak, ControlCharacter, NotEncodable, TooLong };
struct LineCheck {
    Refusal refusal = Refusal::None;
    QString character; // the first control character, or the first that cannot be encoded
};
// `maxLineBytes` counts the LF that ends the line; 0 for no limit.
LineCheck checkLine(const QString& text, int maxLineBytes = 0);
// What the operator is told about a refused line.
QString refusalText(const LineCheck& check, int maxLineBytes = 0);
// A refused text as the receive view shows it, its control characters made
// visible: <CR>, <LF>, <NUL>, the others by their code (<0x1B>, <0x7F>).
QString shownRefused(const QString& text);

// Everything one press needs, worked out at once.
struct Press {
    QString text; // the composed or typed line, without its LF
    Destination to = Destination::Controller;
    LineCheck check; // refused unless check.refusal is None
    // What goes to the controller: Windows-1251 with the LF; empty when refused.
    QByteArray bytes;
    const CommandRow* row = nullptr;          // null for a typed line
    std::array<QString, kMaxFields> fields{}; // the row's field texts, as typed

    bool refused() const { return check.refusal != Refusal::None; }
};

// A press of a catalogue button with `held` modifiers. `maxLineBytes` (with
// the LF; 0 for none) bounds a line for the controller; the preview takes any.
Press press(const CommandRow& row, const EditText& editText, Qt::KeyboardModifiers held,
            int maxLineBytes);
// The same press going `to`, whatever the row's own event (a jog key routes
// by its own rule).
Press pressTo(const CommandRow& row, const EditText& editText, Destination to, int maxLineBytes);
// A line typed into a command line, or handed over whole, going `to`.
Press typed(const QString& text, Destination to, int maxLineBytes);

} // namespace commands
