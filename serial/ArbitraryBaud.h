#pragma once
// Rates without a termios constant (14400, 56000) go through termios2/BOTHER.
// Kept in its own unit: the kernel's termios2 header clashes with <termios.h>.
namespace serial {
bool setArbitraryBaud(int fd, int baud);
}
