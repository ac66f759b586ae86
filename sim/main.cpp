// cnc-sim: a controller on a pseudo-terminal for the console to talk to.
// Usage: cnc-sim [--ports-dir DIR] [--name COMn] [--flood N]
// It links itself as COM4 (or the next free name), answers command lines and
// reports a few times a second. --flood N first waits for one command line,
// then sends N report lines as fast as the line takes them, then goes on as
// usual. SIGINT/SIGTERM end it and remove the link.
#include "Controller.h"
#include "PtyLink.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace {

constexpr auto kReportPeriod = std::chrono::milliseconds(200);
volatile std::sig_atomic_t g_stop = 0;

void onSignal(int) {
    g_stop = 1;
}

std::string defaultPortsDir() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && *config)
        return std::string(config) + "/cnc-console/ports";
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + "/.config/cnc-console/ports";
}

// Writes all of `data`, waiting for room; false when the line is gone or a signal came.
bool writeAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n > 0) {
            done += size_t(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        if (g_stop)
            return false;
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, 100);
    }
    return true;
}

std::string framed(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines)
        out += line + '\r';
    return out;
}

bool flood(int fd, long count, const sim::Controller& controller) {
    const auto lines = controller.report();
    std::string batch;
    for (long i = 0; i < count; ++i) {
        batch += lines[size_t(i) % lines.size()] + '\r';
        if (batch.size() >= 4096 || i + 1 == count) {
            if (!writeAll(fd, batch))
                return false;
            batch.clear();
        }
    }
    return true;
}

int usage() {
    std::fprintf(stderr, "usage: cnc-sim [--ports-dir DIR] [--name COMn] [--flood N]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::string portsDir = defaultPortsDir();
    std::string name = "COM4";
    long floodCount = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc)
            return usage();
        if (arg == "--ports-dir")
            portsDir = argv[++i];
        else if (arg == "--name")
            name = argv[++i];
        else if (arg == "--flood")
            floodCount = std::strtol(argv[++i], nullptr, 10);
        else
            return usage();
    }

    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    sim::PtyLink link;
    if (!link.open(portsDir, name)) {
        std::fprintf(stderr, "cnc-sim: no free port name from %s in %s\n", name.c_str(),
                     portsDir.c_str());
        return 1;
    }
    std::printf("cnc-sim: %s -> %s\n", link.linkPath().c_str(), link.device().c_str());
    std::fflush(stdout);

    sim::Controller controller;
    using Clock = std::chrono::steady_clock;
    auto last = Clock::now();
    auto nextReport = last + kReportPeriod;
    char buf[4096];
    while (!g_stop) {
        const auto wait =
            std::chrono::duration_cast<std::chrono::milliseconds>(nextReport - Clock::now());
        pollfd p{link.master(), POLLIN, 0};
        ::poll(&p, 1, int(std::max<long>(0, long(wait.count()))));
        ssize_t n = 0;
        while ((n = ::read(link.master(), buf, sizeof buf)) > 0)
            controller.feed(std::string_view(buf, size_t(n)));
        if (floodCount > 0 && controller.commands() > 0) {
            if (!flood(link.master(), floodCount, controller))
                break;
            floodCount = 0;
        }
        const auto now = Clock::now();
        if (now >= nextReport) {
            controller.step(std::chrono::duration<double>(now - last).count());
            last = now;
            nextReport = now + kReportPeriod;
            // With no console attached the line fills up; reports are dropped then.
            const std::string report = framed(controller.report());
            if (::write(link.master(), report.data(), report.size()) < 0 && errno != EAGAIN)
                break;
        }
    }
    return 0;
}
