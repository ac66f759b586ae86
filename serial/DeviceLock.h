#pragma once
// Keeping a device to ourselves before we open it, the way other serial
// programs on Linux do: the UUCP lock file named after the device path below
// /dev, '/' written as '_' (/run/lock/LCK..ttyUSB0, LCK..pts_2), holding the
// owner's process id as ten characters and a newline (the old four-byte binary
// id is read too), is honoured and created; and every process's open
// descriptors are looked through (/proc/*/fd, as fuser does) for one that
// holds the device already, such as a modem manager or a terminal opened
// before us. A lock whose process no longer runs is stale and taken over.
//
// The lock folder is writable by every user: nothing found there is trusted.
// Every entry is opened without following a link and without blocking, and
// only a regular file counts; our own file is created exclusively, checked to
// be ours alone and only then linked into place.
#include <string>
#include <sys/types.h>

namespace serial {

inline constexpr const char* kLockDir = "/run/lock";

// The lock file of a device, named after its resolved path below /dev.
std::string lockPath(const std::string& device, const std::string& dir = kLockDir);

// Another process than this one that has the character device `rdev` open;
// 0 for none. A process that holds the master side of the same
// pseudo-terminal is its far end (socat, a test harness), not a competitor,
// whatever slave descriptors it keeps. Processes whose descriptors we may
// not read are not seen.
pid_t otherHolder(dev_t rdev);

// The index of the pseudo-terminal slave `rdev` (/dev/pts/N), -1 for any
// other device.
int ptyIndex(dev_t rdev);

class DeviceLock {
public:
    enum class Result {
        Taken,  // ours now, or no lock folder we may write (nothing to honour by creating)
        Locked, // a running process holds it: owner()
        Unsafe, // something not ours at the lock or the temporary name: path()
    };

    explicit DeviceLock(std::string dir = kLockDir) : m_dir(std::move(dir)) {}
    DeviceLock(const DeviceLock&) = delete;
    DeviceLock& operator=(const DeviceLock&) = delete;
    ~DeviceLock() { release(); }

    Result acquire(const std::string& device);
    // Removes the lock file, if it is still ours.
    void release();
    bool held() const { return !m_path.empty(); }

    // After a refusal: the process that holds the lock, and the name at fault.
    pid_t owner() const { return m_owner; }
    const std::string& path() const { return m_refusedPath; }

private:
    std::string m_dir;
    std::string m_path; // empty while no lock file is ours
    dev_t m_fileDev = 0;
    ino_t m_fileIno = 0;
    pid_t m_owner = 0;
    std::string m_refusedPath;
};

} // namespace serial
