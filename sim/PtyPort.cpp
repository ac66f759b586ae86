/*
 * Opens a pseudo-terminal pair in raw mode, keeps the non-blocking master and publishes the
 * slave's path as a symbolic link under a free port name. The folders are made first, then the
 * pair, then the link, with one claim per candidate name. The destructor removes the link before
 * it closes the master.
 */
#include "sim/PtyPort.h"

#include "serial/PortNames.h"

#include <cerrno>
#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace sim {

namespace {

bool makeDirs(const std::string& path) {
    // Starting at 1 keeps a leading slash from giving an empty part: /a/b makes /a, then /a/b.
    for (size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos == path.size() || path[pos] == '/') {
            const std::string part = path.substr(0, pos);
            if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
                return false;
        }
    }
    return true;
}

bool claim(const std::string& link, const std::string& device) {
    struct stat st {};
    // lstat looks at the link itself and stat at its target, so a dangling link passes the first
    // and fails the second.
    if (::lstat(link.c_str(), &st) == 0) {
        if (::stat(link.c_str(), &st) == 0)
            return false; // taken by a live device
        ::unlink(link.c_str());
    }
    return ::symlink(device.c_str(), link.c_str()) == 0;
}

} // namespace

PtyPort::~PtyPort() {
    if (!m_link.empty())
        ::unlink(m_link.c_str());
    if (m_master >= 0)
        ::close(m_master);
}

bool PtyPort::open(const std::string& portsDir, const std::string& wantedName) {
    int slave = -1;
    if (!serial::safeName(wantedName) || !makeDirs(portsDir) ||
        ::openpty(&m_master, &slave, nullptr, nullptr, nullptr) != 0)
        return false;
    termios t{};
    ::tcgetattr(slave, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(slave, TCSANOW, &t);
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    ::fcntl(m_master, F_SETFD, FD_CLOEXEC);
    m_device = ::ttyname(slave);
    ::close(slave); // the pair lives on with its master

    std::string name = wantedName;
    const int first = serial::comNumber(wantedName);
    for (int n = first;; ++n) {
        if (n > first)
            name = "COM" + std::to_string(n);
        const std::string link = portsDir + "/" + name;
        if (claim(link, m_device)) {
            m_name = name;
            m_link = link;
            return true;
        }
        // From COM4 the loop goes on to COM5, COM6 and so on; a first of 0 gets a single attempt.
        if (first == 0 || n >= serial::kLastComNumber)
            return false;
    }
}

} // namespace sim
