/*
 * Turns a signal into a call from the event loop by way of a non-blocking socket pair. The pair
 * and the notifier are ready before the handlers go in, and the handlers come out before the pair
 * is closed.
 */
#include "app/SignalEnd.h"

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// A signal handler can reach nothing but a file-scope value: the write end.
volatile sig_atomic_t g_signalFd = -1;

void onSignal(int signal) {
    // The write may change errno under the code that the signal interrupted.
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    if (g_signalFd >= 0)
        (void)!::write(g_signalFd, &number, 1);
    errno = saved;
}

} // namespace

SignalEnd::SignalEnd(std::function<void(int signal)> end) : m_end(std::move(end)) {
    // Without a pair no handler is installed, and the signals keep the handling they had.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, m_fds) != 0)
        return;
    g_signalFd = m_fds[1];
    m_notifier = std::make_unique<QSocketNotifier>(m_fds[0], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] {
        unsigned char number = 0;
        // Drains signals that came together; the empty non-blocking socket ends the loop.
        while (::read(m_fds[0], &number, 1) == 1)
            m_end(number);
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : kSignals)
        ::sigaction(signal, &action, nullptr);
}

SignalEnd::~SignalEnd() {
    for (const int signal : kSignals)
        std::signal(signal, SIG_DFL);
    g_signalFd = -1;
    m_notifier.reset();
    for (int& fd : m_fds) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}
