#pragma once
// Where a port name of the console's list leads. The console opens the device
// a name maps to; the simulator links its pseudo-terminal under a free name.
// Both read the same rules from here, so they can never disagree.
#include <string>
#include <string_view>

namespace serial {

inline constexpr int kLastComNumber = 15;

// The user's port folder: $XDG_CONFIG_HOME/cnc-console/ports (~/.config when unset).
std::string portsDir();

// n for "COMn" with n written without leading zeros, 0 for anything else.
int comNumber(std::string_view name);

// A name that is one harmless path component: nothing that climbs out.
bool safeName(std::string_view name);

// A link of the name in the port folder, else the fixed table (COM1-4 ttyS0-3,
// COM5-10 ttyUSB0-5, COM11-15 ttyACM0-4). Empty for a name that maps to nothing.
std::string devicePath(std::string_view name);

} // namespace serial
