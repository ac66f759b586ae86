#pragma once
// The keys that jog the machine once the operator has armed them: each key is
// the inner step arrow of one axis (a row of commands::kCommands), so a key
// sends exactly what a click on that arrow sends. Plain data and two rules;
// the window decides when the keys are armed and hands the press on.
#include "protocol/Commands.h"

#include <Qt>
#include <array>
#include <optional>

namespace jogkeys {

// The shortcut that arms and disarms the keys: never a single key, so no
// stray press arms them.
inline constexpr Qt::Key kArmKey = Qt::Key_J;
inline constexpr Qt::KeyboardModifier kArmModifier = Qt::ControlModifier;

struct KeyRow {
    Qt::Key key;
    bool keypad;       // only on the numeric keypad (Qt::KeypadModifier)
    const char* arrow; // the inner step arrow it presses
    const char* label; // the key as printed on it
};

// Arrows and PgUp/PgDn on the main block; the keypad's digits too, with or
// without Num Lock (without it the keypad sends the arrows, PgUp, Home, ...),
// so keypads and pendants that type keypad keys work. c: Home/End (keypad
// 7/1, beside z's 9/3); e: Insert/Delete and the keypad's + and -.
inline constexpr std::array<KeyRow, 20> kKeys = {{
    {Qt::Key_Left, false, "SpeedButton4", "←"},
    {Qt::Key_Right, false, "SpeedButton5", "→"},
    {Qt::Key_4, true, "SpeedButton4", "4"},
    {Qt::Key_6, true, "SpeedButton5", "6"},
    {Qt::Key_Up, false, "SpeedButton2", "↑"},
    {Qt::Key_Down, false, "SpeedButton3", "↓"},
    {Qt::Key_8, true, "SpeedButton2", "8"},
    {Qt::Key_2, true, "SpeedButton3", "2"},
    {Qt::Key_PageUp, false, "SpeedButton6", "PgUp"},
    {Qt::Key_PageDown, false, "SpeedButton7", "PgDn"},
    {Qt::Key_9, true, "SpeedButton6", "9"},
    {Qt::Key_3, true, "SpeedButton7", "3"},
    {Qt::Key_Home, false, "SpeedButton16", "Home"},
    {Qt::Key_End, false, "SpeedButton17", "End"},
    {Qt::Key_7, true, "SpeedButton16", "7"},
    {Qt::Key_1, true, "SpeedButton17", "1"},
    {Qt::Key_Insert, false, "SpeedButton20", "Insert"},
    {Qt::Key_Delete, false, "SpeedButton21", "Delete"},
    {Qt::Key_Plus, true, "SpeedButton20", "+"},
    {Qt::Key_Minus, true, "SpeedButton21", "-"},
}};

// The row a key presses, or null for a key that jogs nothing. A key of the
// main block counts on the keypad too (the keypad without Num Lock); a
// keypad-only key (a digit) does not count on the main block.
const commands::CommandRow* rowOf(int key, Qt::KeyboardModifiers held);

// Where a jog key's line goes: no modifier, to the controller; Shift alone,
// to the preview, as Enter in a command line; with Ctrl, Alt or Meta,
// nowhere (the operator did not plainly ask for a move).
std::optional<commands::Destination> destinationOf(Qt::KeyboardModifiers held);

// The shortcut that arms or disarms: Ctrl and J, nothing else held.
bool isArmKey(int key, Qt::KeyboardModifiers held);

} // namespace jogkeys
