#pragma once
// The benchmark's own programs open the controller's pseudo-terminal the same
// way: raw, no controlling terminal, blocking or not as the caller reads.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

inline int openRawPort(const char* path, bool blocking) {
    const int fd = ::open(path, O_RDWR | O_NOCTTY | O_CLOEXEC | (blocking ? 0 : O_NONBLOCK));
    if (fd < 0)
        return -1;
    termios t{};
    if (::tcgetattr(fd, &t) == 0) {
        ::cfmakeraw(&t);
        ::tcsetattr(fd, TCSANOW, &t);
    }
    return fd;
}
