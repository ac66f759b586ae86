/*
 * Sets and reads a port's rate as a plain number through the kernel's termios2 calls, changing
 * only the rate and keeping the other settings as read.
 */
#include "serial/ArbitraryBaud.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace serial {

bool setArbitraryBaud(int fd, int baud) {
    termios2 t{};
    if (::ioctl(fd, TCGETS2, &t) != 0)
        return false;
    // Both rate codes are cleared first; leftover bits would mix with BOTHER.
    t.c_cflag &= ~tcflag_t(CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    t.c_ispeed = static_cast<speed_t>(baud);
    t.c_ospeed = static_cast<speed_t>(baud);
    return ::ioctl(fd, TCSETS2, &t) == 0;
}

bool readBaud(int fd, unsigned& output, unsigned& input) {
    termios2 t{};
    if (::ioctl(fd, TCGETS2, &t) != 0)
        return false;
    output = t.c_ospeed;
    input = ((t.c_cflag >> IBSHIFT) & CBAUD) == B0 ? 0 : t.c_ispeed;
    return true;
}

} // namespace serial
