#include "DeviceLock.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace serial {

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using Dir = std::unique_ptr<DIR, DirCloser>;

bool allDigits(const char* s) {
    if (!*s)
        return false;
    for (; *s; ++s) {
        if (*s < '0' || *s > '9')
            return false;
    }
    return true;
}

// The process id in a lock file; 0 when there is none to read.
pid_t lockOwner(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return 0;
    char text[32] = {};
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0)
        return 0;
    char* end = nullptr;
    const long pid = std::strtol(text, &end, 10);
    return end != text && pid > 0 ? static_cast<pid_t>(pid) : 0;
}

bool running(pid_t pid) {
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

} // namespace

std::string lockPath(const std::string& device) {
    const size_t slash = device.rfind('/');
    return std::string(kLockDir) + "/LCK.." +
           (slash == std::string::npos ? device : device.substr(slash + 1));
}

bool heldByAnotherProcess(dev_t rdev) {
    const Dir proc(::opendir("/proc"));
    if (!proc)
        return false;
    const std::string self = std::to_string(::getpid());
    while (const dirent* entry = ::readdir(proc.get())) {
        if (!allDigits(entry->d_name) || self == entry->d_name)
            continue;
        const Dir fds(::opendir(("/proc/" + std::string(entry->d_name) + "/fd").c_str()));
        if (!fds)
            continue; // gone meanwhile, or not ours to look at
        while (const dirent* fd = ::readdir(fds.get())) {
            struct stat st {};
            if (allDigits(fd->d_name) && ::fstatat(::dirfd(fds.get()), fd->d_name, &st, 0) == 0 &&
                S_ISCHR(st.st_mode) && st.st_rdev == rdev)
                return true;
        }
    }
    return false;
}

bool DeviceLock::acquire(const std::string& device) {
    release();
    const std::string path = lockPath(device);
    const pid_t self = ::getpid();
    char text[16];
    const int len = std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(self));
    // Written aside and linked into place, so that the lock never exists
    // without its owner's id in it.
    const std::string aside = std::string(kLockDir) + "/LTMP." + std::to_string(self);
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int fd =
            ::open(aside.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0)
            return true; // no lock folder we may write: nothing to honour by creating
        const bool written = ::write(fd, text, size_t(len)) == len;
        ::close(fd);
        const bool linked = written && ::link(aside.c_str(), path.c_str()) == 0;
        const int linkError = errno;
        ::unlink(aside.c_str());
        if (linked) {
            m_path = path;
            return true;
        }
        if (!written || linkError != EEXIST)
            return true;
        const pid_t owner = lockOwner(path);
        if (owner == self || (owner > 0 && running(owner)))
            return false;
        ::unlink(path.c_str()); // stale: its process is gone
    }
    return false;
}

void DeviceLock::release() {
    if (!m_path.empty() && lockOwner(m_path) == ::getpid())
        ::unlink(m_path.c_str());
    m_path.clear();
}

} // namespace serial
