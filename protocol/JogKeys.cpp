#include "protocol/JogKeys.h"

namespace jogkeys {
namespace {

// The keypad flag says where a key is, not a key being held.
constexpr Qt::KeyboardModifiers kHeldKeys =
    Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

// Every key names an inner step arrow of the catalogue, one that steps (g).
// (No pointer tested against null here: under the sanitizers GCC keeps null
// checks and cannot evaluate one at compile time.)
constexpr bool everyKeySteps() {
    for (const KeyRow& row : kKeys) {
        bool steps = false;
        for (const commands::CommandRow& command : commands::kCommands)
            if (std::string_view(row.arrow) == command.button)
                steps = command.prefix[0] == 'g' && command.event == commands::Event::Click;
        if (!steps)
            return false;
    }
    return true;
}
static_assert(everyKeySteps(), "kKeys: each key presses an inner step arrow");

} // namespace

const commands::CommandRow* rowOf(int key, Qt::KeyboardModifiers held) {
    const bool onKeypad = held.testFlag(Qt::KeypadModifier);
    for (const KeyRow& row : kKeys) {
        if (row.key == key && (onKeypad || !row.keypad))
            return commands::find(row.arrow);
    }
    return nullptr;
}

std::optional<commands::Destination> destinationOf(Qt::KeyboardModifiers held) {
    const Qt::KeyboardModifiers keys = held & kHeldKeys;
    if (keys == Qt::NoModifier)
        return commands::Destination::Controller;
    if (keys == Qt::ShiftModifier)
        return commands::Destination::Preview;
    return std::nullopt;
}

bool isArmKey(int key, Qt::KeyboardModifiers held) {
    return key == kArmKey && (held & kHeldKeys) == kArmModifier;
}

} // namespace jogkeys
