// cnc-sim: a controller on a pseudo-terminal for the console to talk to.
// Usage: cnc-sim [--ports-dir DIR] [--name COMn] [--period MS] [--all]
//                [--flood N [--rate LINES_PER_S] [--flood-step SECONDS]]
//        cnc-sim [--ports-dir DIR] [--name COMn] --replay FILE [--speed FACTOR]
//                [--from TIME] [--to TIME] [--replay-strict]
//        cnc-sim --help | --version
// It links itself as COM4 (or the next free name), answers command lines and
// looks at its model every --period ms (200; 0: never): what changed is
// reported (sim/Reporter.h), or with --all every quantity each time. --flood N first waits for one
// command line, then sends N report lines as fast as the line takes them (or
// --rate lines a second), then says so on stdout and goes on as usual. With
// --flood-step the model runs that many seconds between the flood's report
// sets, so its values move. --replay plays a traffic record instead of the
// model (sim/Replay.h). SIGINT/SIGTERM end it and remove the link.
#include "files/OwnFile.h"
#include "serial/PortNames.h"
#include "sim/Controller.h"
#include "sim/FloodLines.h"
#include "sim/PtyPort.h"
#include "sim/Replay.h"
#include "sim/Reporter.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <poll.h>
#include <string>
#include <type_traits>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kFloodBatch = 4096; // bytes handed to the line at once
constexpr int kIdleMs = 20;       // looks again for a console this often
// A console that opens the port purges what came before: the whole report
// follows once its open has settled.
constexpr std::chrono::milliseconds kSettle{300};
volatile std::sig_atomic_t g_stop = 0;

void onSignal(int) {
    g_stop = 1;
}

// Why a record was refused, in the simulator's English.
std::string refusedRecord(const files::Refused& why) {
    switch (why.refusal) {
    case files::Refusal::SymbolicLink:
        return "a symbolic link, which is not followed";
    case files::Refusal::NotRegular:
    case files::Refusal::FifoWithoutReader:
        return "not a regular file";
    case files::Refusal::AnotherOwner:
        return "owned by another user";
    case files::Refusal::AnyWriters:
    case files::Refusal::GroupWriters:
        return "writable by other users";
    case files::Refusal::Missing:
    case files::Refusal::Failed:
    case files::Refusal::OtherNames:
    case files::Refusal::None:
        break;
    }
    return std::strerror(why.error);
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

struct Settings {
    std::string portsDir = serial::portsDir();
    std::string name = "COM4";
    long periodMs = 200;
    bool all = false;
    FloodPlan plan;
    std::string replay; // a record to play instead of the model
    double speed = 1;
    std::optional<sim::ReplayTime> from, to;
    bool strict = false;
};

// The options, one row each: the usage, the help and the parser read this
// table, so an option added here is known to all three. `value` is null for
// a switch; `help` may hold line breaks, indented under its first line.
struct OptionRow {
    const char* name;
    const char* value;
    const char* help;
    bool (*take)(Settings&, const char* value);
};

constexpr OptionRow kOptions[] = {
    {"--ports-dir", "DIR",
     "where to link (default: the console's port folder,\n"
     "$XDG_CONFIG_HOME/cnc-console/ports)",
     [](Settings& s, const char* v) {
         s.portsDir = v;
         return true;
     }},
    {"--name", "COMn", "the first port name to try (default: COM4)",
     [](Settings& s, const char* v) {
         s.name = v;
         return true;
     }},
    {"--period", "MS",
     "look at the model every MS ms (200; 0: never)\n"
     "and report what changed; the heaters once a second",
     [](Settings& s, const char* v) { return parseNumber(v, s.periodMs); }},
    {"--all", nullptr, "report every quantity every period, changed or not",
     [](Settings& s, const char*) {
         s.all = true;
         return true;
     }},
    {"--flood", "N", "after the first command line, send N report lines",
     [](Settings& s, const char* v) { return parseNumber(v, s.plan.count); }},
    {"--rate", "LINES_PER_S", "pace the flood (default: as fast as the line takes)",
     [](Settings& s, const char* v) { return parseNumber(v, s.plan.rate); }},
    {"--flood-step", "SECONDS", "model time between the flood's report sets",
     [](Settings& s, const char* v) { return parseNumber(v, s.plan.step); }},
    {"--replay", "FILE",
     "play the received lines of a record that\n"
     "cnc-console --capture wrote, at their recorded\n"
     "spacing, and compare what the console sends with\n"
     "the record's sent lines",
     [](Settings& s, const char* v) {
         s.replay = v;
         return !s.replay.empty();
     }},
    {"--speed", "FACTOR",
     "play that many times faster (default 1;\n"
     "0: as fast as the line takes the lines)",
     [](Settings& s, const char* v) { return parseNumber(v, s.speed); }},
    {"--from", "TIME",
     "play from TIME: a stamp as the record has it,\n"
     "a clock time HH:MM[:SS[.mmm]] or +SECONDS\n"
     "from its start",
     [](Settings& s, const char* v) { return (s.from = sim::parseReplayTime(v)).has_value(); }},
    {"--to", "TIME", "play up to TIME, given as for --from",
     [](Settings& s, const char* v) { return (s.to = sim::parseReplayTime(v)).has_value(); }},
    {"--replay-strict", nullptr, "exit with status 1 when a sent line differed",
     [](Settings& s, const char*) {
         s.strict = true;
         return true;
     }},
};

constexpr const char* kUsage =
    "usage: cnc-sim [--ports-dir DIR] [--name COMn] [--period MS] [--all]\n"
    "               [--flood N [--rate LINES_PER_S] [--flood-step SECONDS]]\n"
    "       cnc-sim [--ports-dir DIR] [--name COMn] --replay FILE [--speed FACTOR]\n"
    "               [--from TIME] [--to TIME] [--replay-strict]\n"
    "       cnc-sim --help | --version\n";

// One option of the help: its name and value, then its text in a column.
void printOption(std::string left, const std::string& help) {
    constexpr int kColumn = 24;
    size_t start = 0;
    for (;;) {
        const size_t end = help.find('\n', start);
        const std::string line = help.substr(start, end == std::string::npos ? end : end - start);
        std::printf("  %-*s%s\n", kColumn, left.c_str(), line.c_str());
        if (end == std::string::npos)
            return;
        left.clear();
        start = end + 1;
    }
}

void printHelp() {
    std::fputs(kUsage, stdout);
    std::fputs("A CNC controller simulator on a pseudo-terminal, for cnc-console.\n"
               "It links itself under a free port name and answers command lines.\n\n",
               stdout);
    for (const OptionRow& option : kOptions)
        printOption(std::string(option.name) +
                        (option.value ? std::string(" ") + option.value : ""),
                    option.help);
    printOption("-h, --help", "show this help and exit");
    printOption("-v, --version", "show the version and exit");
    std::fputs("\nExit status: 0 when ended by SIGINT or SIGTERM or at the record's end, 1 when\n"
               "no port name is free (or, with --replay-strict, a sent line differed), 2 for\n"
               "a usage error or a record that cannot be read or has a line that is no\n"
               "record line.\n",
               stdout);
}

int usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    Settings settings;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            printHelp();
            return 0;
        }
        if (arg == "-v" || arg == "--version") {
            std::printf("cnc-sim %s\n", CNC_VERSION);
            return 0;
        }
        const OptionRow* option = nullptr;
        for (const OptionRow& row : kOptions)
            if (arg == row.name)
                option = &row;
        if (!option || (option->value && i + 1 >= argc))
            return usage();
        if (!option->take(settings, option->value ? argv[++i] : nullptr))
            return usage();
    }
    const long periodMs = settings.periodMs;
    const auto period = std::chrono::milliseconds(periodMs);
    FloodPlan plan = settings.plan;
    const bool replaying = !settings.replay.empty();
    if (replaying ? plan.count > 0 || settings.all
                  : settings.strict || settings.from || settings.to || settings.speed != 1)
        return usage();

    // A record is read whole before it plays: a line that is no record line
    // refuses it at once, and its span places --from and --to.
    std::unique_ptr<serial::RecordReader> record;
    sim::ReplayPlan replay;
    if (replaying) {
        files::Refused refused;
        record = serial::RecordReader::open(settings.replay, refused);
        std::string error = record ? std::string() : refusedRecord(refused);
        sim::RecordSpan span;
        if (!record || !sim::scanRecord(*record, span, error) || !record->rewind()) {
            std::fprintf(stderr, "cnc-sim: %s: %s\n", settings.replay.c_str(),
                         error.empty() ? std::strerror(errno) : error.c_str());
            return 2;
        }
        replay.speed = settings.speed;
        replay.fromMs = settings.from ? sim::resolve(*settings.from, span) : span.firstMs;
        replay.toMs = settings.to ? sim::resolve(*settings.to, span) : span.lastMs;
        replay.settle = kSettle;
        replay.progress = true;
    }

    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    sim::PtyPort link;
    if (!link.open(settings.portsDir, settings.name)) {
        std::fprintf(stderr, "cnc-sim: no free port name from %s in %s\n", settings.name.c_str(),
                     settings.portsDir.c_str());
        return 1;
    }
    std::printf("cnc-sim: %s -> %s\n", link.symlinkPath().c_str(), link.device().c_str());
    std::fflush(stdout);

    if (record) {
        sim::SentCompare compare;
        bool interrupted = false;
        sim::play(link.master(), *record, replay, g_stop, compare, interrupted);
        std::printf("cnc-sim: replay %s: %s\n", interrupted ? "stopped" : "done",
                    compare.summary().c_str());
        std::fflush(stdout);
        return settings.strict && compare.differed() ? 1 : 0;
    }

    sim::Controller controller;
    sim::Reporter reporter(settings.all ? sim::Reporter::Every::Period
                                        : sim::Reporter::Every::Change);
    bool listened = false;
    const auto start = Clock::now();
    auto last = start;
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
        const bool listening = !(p.revents & POLLHUP) || (p.revents & POLLIN);
        if (!listening)
            ::poll(nullptr, 0, waitMs < 0 ? kIdleMs : std::min(waitMs, kIdleMs));
        if (listening && !listened && periodMs > 0) {
            reporter.forget();
            nextReport = std::max(nextReport, Clock::now() + kSettle);
        }
        listened = listening;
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
            if (!listening)
                continue; // nobody would read it
            const double seconds = std::chrono::duration<double>(now - start).count();
            const std::string report = framed(reporter.due(controller.report(), seconds));
            if (!report.empty() && ::write(link.master(), report.data(), report.size()) < 0 &&
                errno != EAGAIN)
                break;
        }
    }
    return 0;
}
