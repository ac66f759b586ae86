#pragma once
// The broker's host name turned into addresses on a thread nobody waits for.
// The system's lookup (getaddrinfo) cannot be interrupted: behind a name
// server that never answers it returns only when the resolver's options say
// (timeout:30 attempts:5 is two and a half minutes). Made inside the
// library's connect it held the network thread, and with it the console's
// end, which joins that thread. Here the lookup shares with its asker only a
// mailbox: the asker polls the mailbox's descriptor for as long as it
// chooses and may leave at any time; a lookup whose asker has left finishes
// on its own, and its answer goes nowhere.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mqtt {

// True when the system reads `host` as an address without asking a name
// server (getaddrinfo with AI_NUMERICHOST: dotted, IPv6, with a scope).
bool isNumericHost(const std::string& host);

class HostLookup {
public:
    struct Answer {
        int error = 0;                      // getaddrinfo's code (EAI_...); 0: found
        std::vector<std::string> addresses; // numeric, in the system's order
    };
    // The lookup itself, run on the lookup's own thread.
    using Resolve = std::function<Answer(const std::string& host)>;
    // The system's: TCP addresses of either family, as libmosquitto asks.
    static Answer systemResolve(const std::string& host);

    explicit HostLookup(const std::string& host, Resolve resolve = systemResolve);
    ~HostLookup(); // leaves a lookup in flight behind
    HostLookup(const HostLookup&) = delete;
    HostLookup& operator=(const HostLookup&) = delete;

    // Readable (POLLIN) once the answer is in, and from then on.
    int descriptor() const;
    // The answer, once it is in.
    std::optional<Answer> answer() const;

private:
    struct Mailbox;
    std::shared_ptr<Mailbox> m_mailbox; // shared with the lookup's thread
};

} // namespace mqtt
