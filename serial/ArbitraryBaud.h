#pragma once
// Rates without a termios constant (14400, 56000) go through termios2/BOTHER,
// and the rate a device runs at is read back the same way. Kept in its own
// unit: the kernel's termios2 header clashes with <termios.h>.
namespace serial {
bool setArbitraryBaud(int fd, int baud);
// The output and input rates the driver reports; false when it reports none.
// An input rate of 0 means "the same as the output rate".
bool readBaud(int fd, unsigned& output, unsigned& input);
} // namespace serial
