// A hostile relay peer for the bounds tests, in a process of its own so that
// its descriptors, memory and CPU are not the console's.
//
//   relay_peer PORT hold  N   open N connections that never read
//   relay_peer PORT churn N   connect and close N times in a row
//   relay_peer PORT flood N   open N connections and send text without pause
//                             (what the relay sends is read and dropped)
//
// It prints "ready K" once K connections are up (hold, flood) or made (churn)
// and keeps going until its standard input closes.
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

sockaddr_in relayAddress(int port) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return to;
}

// Opens up to `count` connections at once, non-blocking; returns those that
// came up within the deadline.
std::vector<int> openMany(int port, int count) {
    const sockaddr_in to = relayAddress(port);
    std::vector<int> pending;
    for (int i = 0; i < count; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        if (fd < 0)
            break;
        const int window = 4096; // a small receive window: backlogs build up soon
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0 &&
            errno != EINPROGRESS) {
            ::close(fd);
            continue;
        }
        pending.push_back(fd);
    }
    std::vector<int> up;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!pending.empty() && std::chrono::steady_clock::now() < deadline) {
        std::vector<pollfd> polls;
        for (const int fd : pending)
            polls.push_back({fd, POLLOUT, 0});
        if (::poll(polls.data(), polls.size(), 100) <= 0)
            continue;
        std::vector<int> still;
        for (const pollfd& p : polls) {
            if (!p.revents) {
                still.push_back(p.fd);
                continue;
            }
            int error = 0;
            socklen_t size = sizeof error;
            ::getsockopt(p.fd, SOL_SOCKET, SO_ERROR, &error, &size);
            if (error == 0)
                up.push_back(p.fd);
            else
                ::close(p.fd);
        }
        pending.swap(still);
    }
    for (const int fd : pending)
        ::close(fd);
    return up;
}

int churn(int port, int count) {
    const sockaddr_in to = relayAddress(port);
    int made = 0;
    for (int i = 0; i < count; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0)
            break;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0)
            ++made;
        ::close(fd);
    }
    return made;
}

bool stdinClosed(int timeoutMs) {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0)
        return false;
    char c;
    return ::read(STDIN_FILENO, &c, 1) <= 0;
}

void flood(std::vector<int>& fds) {
    std::string text;
    while (text.size() < 16384)
        text += "G1;100;0;0;0;0 flood flood flood flood flood flood flood\n";
    std::vector<char> sink(65536);
    for (;;) {
        std::vector<pollfd> polls;
        for (const int fd : fds)
            polls.push_back({fd, POLLOUT | POLLIN, 0});
        polls.push_back({STDIN_FILENO, POLLIN, 0});
        if (::poll(polls.data(), polls.size(), 100) <= 0)
            continue;
        if (polls.back().revents)
            return; // the test is done
        std::vector<int> alive;
        for (size_t i = 0; i + 1 < polls.size(); ++i) {
            const pollfd& p = polls[i];
            bool ok = !(p.revents & (POLLERR | POLLHUP | POLLNVAL));
            if (ok && (p.revents & POLLIN))
                ok = ::read(p.fd, sink.data(), sink.size()) > 0;
            if (ok && (p.revents & POLLOUT))
                ok = ::send(p.fd, text.data(), text.size(), MSG_NOSIGNAL) >= 0 || errno == EAGAIN;
            if (ok)
                alive.push_back(p.fd);
            else
                ::close(p.fd);
        }
        fds.swap(alive);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: relay_peer PORT hold|churn|flood N\n");
        return 2;
    }
    const int port = std::atoi(argv[1]);
    const std::string mode = argv[2];
    const int count = std::atoi(argv[3]);
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, static_cast<rlim_t>(count) + 64);
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    std::vector<int> fds;
    int ready = 0;
    if (mode == "churn") {
        ready = churn(port, count);
    } else if (mode == "hold" || mode == "flood") {
        fds = openMany(port, count);
        ready = static_cast<int>(fds.size());
    } else {
        std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
        return 2;
    }
    std::printf("ready %d\n", ready);
    std::fflush(stdout);
    if (mode == "flood")
        flood(fds);
    else
        while (!stdinClosed(1000)) {
        }
    for (const int fd : fds)
        ::close(fd);
    return 0;
}
