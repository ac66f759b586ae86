#pragma once
// Why a port could not be opened, with what the operator needs to put it
// right: which device the name leads to, who holds it or its lock, which group
// may use it. The window shows the text whole; the port panel keeps its short
// "open failed".
#include <QCoreApplication>
#include <QString>
#include <string>
#include <sys/types.h>

namespace serial {

enum class Refusal {
    None,
    NoDevice,     // the name leads to no device
    Missing,      // the device it leads to does not exist
    NotSerial,    // not a terminal device
    NoPermission, // the device's mode keeps this user out
    HeldBy,       // another program has the device open
    LockedBy,     // another program holds the device's lock file
    LockUnsafe,   // something other than our own file lies at a lock name
    Speed,        // the driver would not run at the rate
    Settings,     // the driver refused the line settings
    OpenError,    // any other error of the open itself
};

struct Refused {
    Refusal why = Refusal::None;
    std::string name;     // the port name of the list
    std::string device;   // the device it leads to
    pid_t pid = 0;        // the holder of the device or of its lock, 0 unknown
    std::string process;  // that process's name, when it can be read
    std::string lockFile; // the lock file, or the name that is not safe
    std::string group;    // the device's group
    int baud = 0;
    int error = 0; // errno of the failing call
};

struct RefusalTexts {
    Q_DECLARE_TR_FUNCTIONS(OpenRefusal)
};

// The whole text: what went wrong and what to do.
QString refusalText(const Refused& refused);

// The name of the process `pid` (/proc/PID/comm), empty when not readable.
std::string processName(pid_t pid);

} // namespace serial
