// cnc-sim --replay at --speed 0 against a plain cat of the same lines into a
// pseudo-terminal, side by side in one run: lines a second through the line,
// and each one's peak memory. The record (1 GB unless told) is made in a
// temporary folder and removed at the end.
// Usage: bench_replay [--megabytes N] [--sim PATH]
#include "bench/support/Usage.h"
#include "serial/Capture.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

struct Made {
    long long lines = 0; // received lines, the ones played
    long long rawBytes = 0;
};

// A record like a long session's: the simulator's report lines a
// millisecond apart, a sent line now and then; and the received lines as
// the line carries them, for cat.
Made makeRecord(const std::string& record, const std::string& raw, long long bytes) {
    const char* const kReports[] = {"X_POS=", "Y_POS=", "Z_POS=", "T[0]=", "T[1]=", "X_MIN="};
    std::FILE* r = std::fopen(record.c_str(), "w");
    std::FILE* w = std::fopen(raw.c_str(), "w");
    Made made;
    auto at = std::chrono::system_clock::now() - std::chrono::hours(24 * 30);
    std::string text, line;
    long long written = 0;
    for (long long i = 0; written < bytes; ++i) {
        at += std::chrono::milliseconds(1);
        if (i % 1000 == 999) {
            text = serial::captureLine(at, serial::Direction::Sent, "G100;50;0;0;0");
        } else {
            line = kReports[i % 6] + std::to_string((i * 7) % 2000 - 1000);
            text = serial::captureLine(at, serial::Direction::Received, line);
            line += '\r';
            std::fwrite(line.data(), 1, line.size(), w);
            made.rawBytes += (long long)line.size();
            ++made.lines;
        }
        std::fwrite(text.data(), 1, text.size(), r);
        written += (long long)text.size();
    }
    std::fclose(r);
    std::fclose(w);
    ::chmod(record.c_str(), 0600);
    return made;
}

void raw(int fd) {
    termios t{};
    ::tcgetattr(fd, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(fd, TCSANOW, &t);
}

// Reads `fd` until `bytes` have come (or the line is gone).
long long drain(int fd, long long bytes) {
    static char buf[65536];
    long long got = 0;
    while (got < bytes) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0)
            break;
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        got += n;
    }
    return got;
}

struct Run {
    double seconds = 0;
    double startSeconds = 0; // before the first line (the simulator's first pass)
    long long bytes = 0;
    long peakKiB = 0;
};

Run runSimulator(const std::string& sim, const std::string& dir, const std::string& record,
                 long long rawBytes) {
    const std::string ports = dir + "/ports";
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::execl(sim.c_str(), sim.c_str(), "--ports-dir", ports.c_str(), "--replay", record.c_str(),
                "--speed", "0", static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    const std::string link = ports + "/COM4";
    int fd = -1;
    while (fd < 0) {
        fd = ::open(link.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            ::poll(nullptr, 0, 5);
        int status = 0;
        if (fd < 0 && ::waitpid(pid, &status, WNOHANG) == pid)
            return {};
    }
    raw(fd);
    const auto opened = Clock::now();
    Run run;
    run.bytes = drain(fd, rawBytes);
    run.seconds = std::chrono::duration<double>(Clock::now() - opened).count();
    run.startSeconds = std::chrono::duration<double>(opened - start).count();
    ::close(fd);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    run.peakKiB = usage.ru_maxrss;
    return run;
}

Run runCat(const std::string& rawPath, long long rawBytes) {
    int master = -1, slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        return {};
    raw(slave);
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(master, STDOUT_FILENO);
        ::close(slave);
        ::execlp("cat", "cat", rawPath.c_str(), static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    // The master stays open here too: cat's end must not hang up the line
    // before its last bytes are read.
    Run run;
    run.bytes = drain(slave, rawBytes);
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    run.peakKiB = usage.ru_maxrss;
    ::close(slave);
    ::close(master);
    return run;
}

} // namespace

int main(int argc, char** argv) {
    long long megabytes = 1024;
    std::string sim = CNC_SIM;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--megabytes") == 0)
            megabytes = std::atoll(argv[i + 1]);
        else if (std::strcmp(argv[i], "--sim") == 0)
            sim = argv[i + 1];
    }
    char pattern[] = "/tmp/bench_replay.XXXXXX";
    const char* made = ::mkdtemp(pattern);
    if (!made)
        return 1;
    const std::string dir = made;
    const std::string record = dir + "/traffic.txt";
    const std::string rawPath = dir + "/lines.raw";
    const Made m = makeRecord(record, rawPath, megabytes * 1024 * 1024);
    struct stat st {};
    ::stat(record.c_str(), &st);

    const Run s = runSimulator(sim, dir, record, m.rawBytes);
    const Run c = runCat(rawPath, m.rawBytes);
    std::printf("record: %.0f MB, %lld received lines (%.0f MB as the line carries them)\n",
                double(st.st_size) / 1e6, m.lines, double(m.rawBytes) / 1e6);
    std::printf("%-34s %12s %12s %12s %10s\n", "", "lines/s", "play s", "start s", "peak MiB");
    const auto row = [&](const char* name, const Run& r) {
        const double rate =
            r.seconds > 0 ? double(m.lines) * double(r.bytes) / double(m.rawBytes) / r.seconds : 0;
        std::printf("%-34s %12.0f %12.2f %12.2f %10.1f%s\n", name, rate, r.seconds, r.startSeconds,
                    double(r.peakKiB) / 1024,
                    r.bytes == m.rawBytes ? "" : "  (not every byte came)");
    };
    row("cnc-sim --replay --speed 0", s);
    row("cat of the same lines into a pty", c);
    if (c.seconds > 0 && s.seconds > 0)
        std::printf("replay / cat time: %.2f\n", s.seconds / c.seconds);
    std::remove(record.c_str());
    std::remove(rawPath.c_str());
    ::rmdir((dir + "/ports").c_str());
    ::rmdir(dir.c_str());
    return 0;
}
