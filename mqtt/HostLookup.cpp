/*
 * Resolves a host name on a detached thread and hands the result back through a mailbox with an
 * eventfd. The constructor starts the lookup; the asker polls descriptor() and then calls
 * answer(). Both sides hold the mailbox by shared_ptr, so whichever lets go last closes the
 * descriptor.
 */
#include "mqtt/HostLookup.h"

#include <cerrno>
#include <mutex>
#include <netdb.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace mqtt {

struct HostLookup::Mailbox {
    Mailbox() : fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~Mailbox() {
        if (fd >= 0)
            ::close(fd);
    }
    Mailbox(const Mailbox&) = delete;
    Mailbox& operator=(const Mailbox&) = delete;

    // The answer is stored before the descriptor is signalled, so a woken asker finds it. Nothing
    // here reads the counter back, which keeps the descriptor readable.
    void put(Answer a) {
        const std::lock_guard<std::mutex> lock(mutex);
        answer = std::move(a);
        const eventfd_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(fd, &one, sizeof one);
    }

    std::mutex mutex;
    std::optional<Answer> answer;
    const int fd;
};

bool isNumericHost(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo* found = nullptr;
    if (host.empty() || ::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0)
        return false;
    ::freeaddrinfo(found);
    return true;
}

HostLookup::Answer HostLookup::systemResolve(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // One socket type, or each address would be listed once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    Answer answer;
    answer.error = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (answer.error != 0)
        return answer;
    for (const addrinfo* a = found; a; a = a->ai_next) {
        char numeric[NI_MAXHOST] = {};
        if ((a->ai_family == AF_INET || a->ai_family == AF_INET6) &&
            ::getnameinfo(a->ai_addr, a->ai_addrlen, numeric, sizeof numeric, nullptr, 0,
                          NI_NUMERICHOST) == 0)
            answer.addresses.emplace_back(numeric);
    }
    ::freeaddrinfo(found);
    // Keeps the rule that error 0 comes with at least one address.
    if (answer.addresses.empty())
        answer.error = EAI_NONAME;
    return answer;
}

HostLookup::HostLookup(const std::string& host, Resolve resolve)
    : m_mailbox(std::make_shared<Mailbox>()) {
    // Without a descriptor there is nothing to poll: descriptor() is negative and the error is
    // ready in answer() at once.
    if (m_mailbox->fd < 0) {
        m_mailbox->put({EAI_SYSTEM, {}});
        return;
    }
    try {
        // The thread captures copies and never `this`, so it may outlive the HostLookup. An
        // exception leaving resolve would end the process.
        std::thread([mailbox = m_mailbox, host, resolve = std::move(resolve)] {
            mailbox->put(resolve(host));
        }).detach();
    } catch (const std::system_error&) {
        // No thread to be had now: an answer that says try again.
        m_mailbox->put({EAI_AGAIN, {}});
    }
}

HostLookup::~HostLookup() = default;

int HostLookup::descriptor() const {
    return m_mailbox->fd;
}

std::optional<HostLookup::Answer> HostLookup::answer() const {
    const std::lock_guard<std::mutex> lock(m_mailbox->mutex);
    return m_mailbox->answer;
}

} // namespace mqtt
