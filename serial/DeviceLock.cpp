#include "serial/DeviceLock.h"

#include "files/OwnFile.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace serial {

namespace {

// The kernel's majors of the pseudo-terminal slaves and of /dev/ptmx.
constexpr unsigned kPtySlaveMajor = 136;
constexpr unsigned kPtySlaveMajors = 8;
constexpr unsigned kPtmxMajor = 5;
constexpr unsigned kPtmxMinor = 2;

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using Dir = std::unique_ptr<DIR, DirCloser>;

// What the file written aside must be before it becomes the lock: the
// user's own regular file with no other name, whatever its mode.
constexpr files::Allowed kOwnOneName{files::Allow::GroupWriters, files::Allow::AnyWriters};

bool allDigits(const char* s) {
    if (!*s)
        return false;
    for (; *s; ++s) {
        if (*s < '0' || *s > '9')
            return false;
    }
    return true;
}

// What lies at a lock name: nothing, a lock file with its owner (0 when it
// holds no id), or something that is not a regular file.
struct Found {
    enum class Kind { Nothing, File, Other } kind = Kind::Nothing;
    pid_t pid = 0;
    dev_t dev = 0;
    ino_t ino = 0;
};

Found examine(const std::string& path) {
    // A FIFO must not block us, a link must not lead us elsewhere. Whose the
    // file is, is no matter: a lock is another process's file.
    const files::Opened opened =
        files::openOwn(path.c_str(), files::Access::Read, files::kAnyRegularFile);
    if (!opened.ok())
        return {opened.why.refusal == files::Refusal::Missing ? Found::Kind::Nothing
                                                              : Found::Kind::Other};
    const files::Descriptor& fd = opened.fd;
    const struct stat& st = opened.why.status;
    Found found{Found::Kind::File, 0, st.st_dev, st.st_ino};
    unsigned char text[32] = {};
    const ssize_t n = ::read(fd.get(), text, sizeof text - 1);
    if (n <= 0)
        return found;
    bool ascii = true;
    for (ssize_t i = 0; i < n; ++i)
        ascii = ascii && (text[i] == ' ' || text[i] == '\n' || (text[i] >= '0' && text[i] <= '9'));
    if (ascii) {
        const long pid = std::strtol(reinterpret_cast<const char*>(text), nullptr, 10);
        found.pid = pid > 0 && pid <= 0x7fffffff ? static_cast<pid_t>(pid) : 0;
    } else if (n == 4) {
        // The old form: the id as a binary int of this machine.
        int pid = 0;
        std::memcpy(&pid, text, sizeof pid);
        found.pid = pid > 0 ? pid : 0;
    }
    return found;
}

bool running(pid_t pid) {
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

// Reads a small /proc file whole; empty when it cannot.
std::string readSmall(const std::string& path) {
    const files::Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0)
        return {};
    char text[1024];
    const ssize_t n = ::read(fd.get(), text, sizeof text);
    return n > 0 ? std::string(text, size_t(n)) : std::string();
}

// The pty index of a /dev/ptmx descriptor (its fdinfo's tty-index), -1 for none.
int masterIndex(const std::string& fdinfo) {
    const std::string text = readSmall(fdinfo);
    const size_t at = text.find("tty-index:");
    if (at == std::string::npos)
        return -1;
    return std::atoi(text.c_str() + at + std::strlen("tty-index:"));
}

} // namespace

std::string lockPath(const std::string& device, const std::string& dir) {
    std::string name = device;
    if (name.rfind("/dev/", 0) == 0)
        name.erase(0, 5);
    while (!name.empty() && name.front() == '/')
        name.erase(0, 1);
    for (char& c : name) {
        if (c == '/')
            c = '_';
    }
    return dir + "/LCK.." + name;
}

int ptyIndex(dev_t rdev) {
    const unsigned maj = major(rdev);
    if (maj < kPtySlaveMajor || maj >= kPtySlaveMajor + kPtySlaveMajors)
        return -1;
    return static_cast<int>((maj - kPtySlaveMajor) * 256 + minor(rdev));
}

pid_t otherHolder(dev_t rdev) {
    const Dir proc(::opendir("/proc"));
    if (!proc)
        return 0;
    const int pty = ptyIndex(rdev);
    const std::string self = std::to_string(::getpid());
    while (const dirent* entry = ::readdir(proc.get())) {
        if (!allDigits(entry->d_name) || self == entry->d_name)
            continue;
        const std::string base = "/proc/" + std::string(entry->d_name);
        const Dir fds(::opendir((base + "/fd").c_str()));
        if (!fds)
            continue; // gone meanwhile, or not ours to look at
        bool holdsSlave = false;
        bool farEnd = false;
        while (const dirent* fd = ::readdir(fds.get())) {
            struct stat st {};
            if (!allDigits(fd->d_name) || ::fstatat(::dirfd(fds.get()), fd->d_name, &st, 0) != 0 ||
                !S_ISCHR(st.st_mode))
                continue;
            if (st.st_rdev == rdev)
                holdsSlave = true;
            else if (pty >= 0 && major(st.st_rdev) == kPtmxMajor &&
                     minor(st.st_rdev) == kPtmxMinor &&
                     masterIndex(base + "/fdinfo/" + fd->d_name) == pty)
                farEnd = true;
        }
        if (holdsSlave && !farEnd)
            return static_cast<pid_t>(std::atol(entry->d_name));
    }
    return 0;
}

DeviceLock::Result DeviceLock::acquire(const std::string& device) {
    release();
    m_owner = 0;
    m_refusedPath.clear();
    const std::string path = lockPath(device, m_dir);
    const pid_t self = ::getpid();
    const auto unsafe = [this](const std::string& at) {
        m_refusedPath = at;
        return Result::Unsafe;
    };
    char text[16];
    const int len = std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(self));
    // Written aside and linked into place, so that the lock never exists
    // without its owner's id in it.
    const std::string aside = m_dir + "/LTMP." + std::to_string(self);
    for (int attempt = 0; attempt < 3; ++attempt) {
        const files::Descriptor fd(
            ::open(aside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                   0644));
        if (fd.get() < 0) {
            if (errno == EACCES || errno == EROFS || errno == ENOENT || errno == EPERM)
                return Result::Taken; // no lock folder we may write: nothing to honour by creating
            if (errno != EEXIST)
                return unsafe(aside);
            // Our own file left by a crash of a process with our id goes;
            // anything else at the name is somebody's game.
            if (files::judgeName(aside.c_str(), kOwnOneName).refusal != files::Refusal::None ||
                ::unlink(aside.c_str()) != 0)
                return unsafe(aside);
            continue;
        }
        struct stat mine {};
        if (::fstat(fd.get(), &mine) != 0 ||
            files::judge(mine, kOwnOneName) != files::Refusal::None) {
            ::unlink(aside.c_str());
            return unsafe(aside);
        }
        const bool written = ::write(fd.get(), text, size_t(len)) == len;
        const bool linked = written && ::link(aside.c_str(), path.c_str()) == 0;
        const int linkError = errno;
        ::unlink(aside.c_str());
        if (linked) {
            // The name now leads to our file, and nothing else links to it.
            struct stat now {};
            const Found at = examine(path);
            if (::fstat(fd.get(), &now) != 0 || now.st_nlink != 1 || at.kind != Found::Kind::File ||
                at.ino != mine.st_ino || at.dev != mine.st_dev) {
                if (at.ino == mine.st_ino && at.dev == mine.st_dev)
                    ::unlink(path.c_str());
                return unsafe(path);
            }
            m_path = path;
            m_fileDev = mine.st_dev;
            m_fileIno = mine.st_ino;
            return Result::Taken;
        }
        if (!written)
            return Result::Taken; // a full folder: the device is used without a lock file
        if (linkError != EEXIST)
            return linkError == EPERM || linkError == EACCES ? Result::Taken : unsafe(path);
        const Found at = examine(path);
        if (at.kind == Found::Kind::Nothing)
            continue; // removed meanwhile
        if (at.kind == Found::Kind::Other)
            return unsafe(path);
        if (at.pid == self || (at.pid > 0 && running(at.pid))) {
            m_owner = at.pid;
            m_refusedPath = path;
            return Result::Locked;
        }
        // Stale: its process is gone. A file we may not remove stays a refusal.
        if (::unlink(path.c_str()) != 0 && errno != ENOENT)
            return unsafe(path);
    }
    return unsafe(path);
}

void DeviceLock::release() {
    if (!m_path.empty()) {
        const Found at = examine(m_path);
        if (at.kind == Found::Kind::File && at.dev == m_fileDev && at.ino == m_fileIno &&
            at.pid == ::getpid())
            ::unlink(m_path.c_str());
    }
    m_path.clear();
}

} // namespace serial
