// cnc-sim: a controller on a pseudo-terminal for the console to talk to.
// Usage: cnc-sim [--ports-dir DIR] [--name COMn] [--period MS]
//                [--flood N [--rate LINES_PER_S] [--flood-step SECONDS]]
//        cnc-sim --help | --version
// It links itself as COM4 (or the next free name), answers command lines and
// reports every --period ms (200; 0: never). --flood N first waits for one
// command line, then sends N report lines as fast as the line takes them (or
// --rate lines a second), then says so on stdout and goes on as usual. With
// --flood-step the model runs that many seconds between the flood's report
// sets, so its values move. SIGINT/SIGTERM end it and remove the link.
#include "serial/PortNames.h"
#include "sim/Controller.h"
#include "sim/FloodLines.h"
#include "sim/PtyPort.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <type_traits>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kFloodBatch = 4096; // bytes handed to the line at once
constexpr int kIdleMs = 20;       // looks again for a console this often
volatile std::sig_atomic_t g_stop = 0;

void onSignal(int) {
    g_stop = 1;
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
        if ((p.revents & POLLHUP) && !(p.revents & POLLOUT))
            ::poll(nullptr, 0, kIdleMs); // the console has let go of the line
    }
    return true;
}

std::string framed(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines)
        out += line + '\r';
    return out;
}

struct FloodPlan {
    long count = 0;
    double rate = 0; // lines a second; 0: as fast as the line takes them
    double step = 0; // model seconds between report sets
};

// Sends the plan's lines; false when the line is gone or a signal came.
bool flood(int fd, const FloodPlan& plan, sim::Controller& controller) {
    sim::FloodLines lines(controller, plan.step);
    const auto start = Clock::now();
    std::string batch;
    long sent = 0;
    while (sent < plan.count) {
        long due = plan.count;
        if (plan.rate > 0) {
            const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
            due = std::min(plan.count, long(elapsed * plan.rate) + 1);
            if (due <= sent) {
                if (g_stop)
                    return false;
                ::poll(nullptr, 0, 2);
                continue;
            }
        }
        batch.clear();
        while (sent < due && batch.size() < size_t(kFloodBatch)) {
            batch += lines.next();
            batch += '\r';
            ++sent;
        }
        if (!writeAll(fd, batch))
            return false;
    }
    return true;
}

// A non-negative number in `text`, nothing else; whole for an integer `out`.
template <class T> bool parseNumber(const char* text, T& out) {
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text, &end);
    if (end == text || *end != '\0' || errno != 0 || !(v >= 0) || v > 1e12)
        return false;
    out = T(v);
    return std::is_floating_point_v<T> || double(out) == v;
}

constexpr const char* kUsage =
    "usage: cnc-sim [--ports-dir DIR] [--name COMn] [--period MS]\n"
    "               [--flood N [--rate LINES_PER_S] [--flood-step SECONDS]]\n"
    "       cnc-sim --help | --version\n";

constexpr const char* kHelp =
    "A CNC controller simulator on a pseudo-terminal, for cnc-console.\n"
    "It links itself under a free port name and answers command lines.\n"
    "\n"
    "  --ports-dir DIR         where to link (default: the console's port folder,\n"
    "                          $XDG_CONFIG_HOME/cnc-console/ports)\n"
    "  --name COMn             the first port name to try (default: COM4)\n"
    "  --period MS             report every MS milliseconds (200; 0: never)\n"
    "  --flood N               after the first command line, send N report lines\n"
    "  --rate LINES_PER_S      pace the flood (default: as fast as the line takes)\n"
    "  --flood-step SECONDS    model time between the flood's report sets\n"
    "  -h, --help              show this help and exit\n"
    "  -v, --version           show the version and exit\n"
    "\n"
    "Exit status: 0 when ended by SIGINT or SIGTERM, 1 when no port name is free,\n"
    "2 for a usage error.\n";

int usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::string portsDir = serial::portsDir();
    std::string name = "COM4";
    long periodMs = 200;
    FloodPlan plan;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (arg == "-v" || arg == "--version") {
            std::printf("cnc-sim %s\n", CNC_VERSION);
            return 0;
        }
        if (i + 1 >= argc)
            return usage();
        const char* value = argv[++i];
        bool ok = true;
        if (arg == "--ports-dir")
            portsDir = value;
        else if (arg == "--name")
            name = value;
        else if (arg == "--period")
            ok = parseNumber(value, periodMs);
        else if (arg == "--flood")
            ok = parseNumber(value, plan.count);
        else if (arg == "--rate")
            ok = parseNumber(value, plan.rate);
        else if (arg == "--flood-step")
            ok = parseNumber(value, plan.step);
        else
            ok = false;
        if (!ok)
            return usage();
    }
    const auto period = std::chrono::milliseconds(periodMs);

    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    sim::PtyPort link;
    if (!link.open(portsDir, name)) {
        std::fprintf(stderr, "cnc-sim: no free port name from %s in %s\n", name.c_str(),
                     portsDir.c_str());
        return 1;
    }
    std::printf("cnc-sim: %s -> %s\n", link.symlinkPath().c_str(), link.device().c_str());
    std::fflush(stdout);

    sim::Controller controller;
    auto last = Clock::now();
    auto nextReport = periodMs > 0 ? last + period : Clock::time_point::max();
    char buf[4096];
    while (!g_stop) {
        int waitMs = -1;
        if (periodMs > 0) {
            const auto wait =
                std::chrono::duration_cast<std::chrono::milliseconds>(nextReport - Clock::now());
            waitMs = int(std::max<long>(0, long(wait.count())));
        }
        pollfd p{link.master(), POLLIN, 0};
        ::poll(&p, 1, waitMs);
        // No console has the line open: nothing to read until one does.
        if ((p.revents & POLLHUP) && !(p.revents & POLLIN))
            ::poll(nullptr, 0, waitMs < 0 ? kIdleMs : std::min(waitMs, kIdleMs));
        ssize_t n = 0;
        while ((n = ::read(link.master(), buf, sizeof buf)) > 0)
            controller.feed(std::string_view(buf, size_t(n)));
        if (plan.count > 0 && controller.commands() > 0) {
            if (!flood(link.master(), plan, controller))
                break;
            std::printf("cnc-sim: flood of %ld lines sent\n", plan.count);
            std::fflush(stdout);
            plan.count = 0;
            last = Clock::now(); // the flood's model time is already stepped
        }
        const auto now = Clock::now();
        if (now >= nextReport) {
            controller.step(std::chrono::duration<double>(now - last).count());
            last = now;
            nextReport = now + period;
            // With no console attached the line fills up; reports are dropped then.
            const std::string report = framed(controller.report());
            if (::write(link.master(), report.data(), report.size()) < 0 && errno != EAGAIN)
                break;
        }
    }
    return 0;
}
