#pragma once
// Keeping a device to ourselves before we open it, the way other serial
// programs on Linux do: the usual UUCP lock file named after the device
// (/run/lock/LCK..ttyUSB0, holding the owner's process id as ten characters
// and a newline) is honoured and created, and every process's open
// descriptors are looked through (/proc/*/fd, as fuser does) for one that
// holds the device already, such as a modem manager or a terminal opened
// before us. A lock whose process no longer runs is stale and taken over.
#include <string>
#include <sys/types.h>

namespace serial {

inline constexpr const char* kLockDir = "/run/lock";

// The lock file of a device, named after the last part of its resolved path.
std::string lockPath(const std::string& device);

// Another process than this one has the character device `rdev` open.
// Processes whose descriptors we may not read are not seen.
bool heldByAnotherProcess(dev_t rdev);

class DeviceLock {
public:
    DeviceLock() = default;
    DeviceLock(const DeviceLock&) = delete;
    DeviceLock& operator=(const DeviceLock&) = delete;
    ~DeviceLock() { release(); }

    // False when a running process holds the lock of `device`. Where the lock
    // folder cannot be written the device is used without a lock file.
    bool acquire(const std::string& device);
    // Removes the lock file, if it is still ours.
    void release();

private:
    std::string m_path; // empty while no lock file is ours
};

} // namespace serial
