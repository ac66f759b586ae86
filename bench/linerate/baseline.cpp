// The floor for the line-rate benchmark: the least a Qt program can do with
// the same pseudo-terminal. It reads the device from the event loop, counts
// carriage returns and shows nothing. With --tick MS it also runs a timer of
// that period that does nothing: the floor of an idle console, whose preview
// ticks every 30 ms. With --raw N it skips Qt altogether, reads with blocking
// calls until N lines have come, prints the count and ends.
#include "bench/linerate/RawPort.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

long countLines(const char* data, ssize_t n) {
    long lines = 0;
    for (ssize_t i = 0; i < n; ++i)
        lines += data[i] == '\r';
    return lines;
}

int rawRead(const char* path, long wanted) {
    const int fd = openRawPort(path, true);
    if (fd < 0)
        return 1;
    char buf[65536];
    long lines = 0;
    while (lines < wanted) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        lines += countLines(buf, n);
    }
    std::printf("%ld\n", lines);
    return lines >= wanted ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--raw") == 0)
        return rawRead(argv[3], std::atol(argv[2]));
    const bool ticks = argc == 4 && std::strcmp(argv[1], "--tick") == 0;
    if (argc != 2 && !ticks) {
        std::fprintf(stderr, "usage: linerate-baseline [--tick MS] DEVICE | --raw LINES DEVICE\n");
        return 2;
    }
    QCoreApplication app(argc, argv);
    QTimer tick;
    if (ticks) {
        tick.setInterval(std::atoi(argv[2]));
        QObject::connect(&tick, &QTimer::timeout, [] {});
        tick.start();
    }
    const int fd = openRawPort(argv[argc - 1], false);
    if (fd < 0)
        return 1;
    long lines = 0;
    QSocketNotifier notifier(fd, QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
        char buf[2048];
        ssize_t n = 0;
        while ((n = ::read(fd, buf, sizeof buf)) > 0)
            lines += countLines(buf, n);
    });
    return app.exec();
}
