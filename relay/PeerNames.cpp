#include "relay/PeerNames.h"

#include <QHostAddress>
#include <QTimer>
#include <cstring>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <system_error>
#include <thread>

namespace relay {

// The system's reverse lookup, which nothing can interrupt: Qt's lookup
// threads are waited for when the application ends, and behind a name server
// that never answers that was minutes after the window had gone. Each lookup
// runs instead on a thread of its own that nobody waits for. It shares with
// its asker only this mailbox, through which the answer reaches the asker's
// thread while the asker lives; after that it is dropped.
struct PeerNames::Mailbox {
    std::mutex mutex;
    QObject* context = nullptr; // null once the asker is gone
};

namespace {

QString reverseName(const QString& address) {
    const QHostAddress host(address);
    sockaddr_storage storage{};
    socklen_t size = 0;
    if (host.protocol() == QAbstractSocket::IPv4Protocol) {
        auto* in = reinterpret_cast<sockaddr_in*>(&storage);
        in->sin_family = AF_INET;
        in->sin_addr.s_addr = htonl(host.toIPv4Address());
        size = sizeof *in;
    } else if (host.protocol() == QAbstractSocket::IPv6Protocol) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
        in6->sin6_family = AF_INET6;
        const Q_IPV6ADDR bytes = host.toIPv6Address();
        std::memcpy(&in6->sin6_addr, &bytes, sizeof bytes);
        size = sizeof *in6;
    } else {
        return QString();
    }
    char name[NI_MAXHOST] = {};
    if (::getnameinfo(reinterpret_cast<const sockaddr*>(&storage), size, name, sizeof name, nullptr,
                      0, NI_NAMEREQD) != 0)
        return QString();
    return QString::fromLocal8Bit(name);
}

} // namespace

PeerNames::PeerNames(QObject* parent) : QObject(parent), m_mailbox(std::make_shared<Mailbox>()) {
    m_mailbox->context = this;
    m_lookup = [mailbox = m_mailbox](const QString& address, QObject* context,
                                     std::function<void(const QString&)> answer) {
        try {
            std::thread([mailbox, address, answer]() mutable {
                const QString found = reverseName(address);
                // Without a name the resolver may give the address back.
                const QString name = found == address ? QString() : found;
                const std::lock_guard<std::mutex> lock(mailbox->mutex);
                if (mailbox->context)
                    QMetaObject::invokeMethod(
                        mailbox->context, [answer = std::move(answer), name] { answer(name); },
                        Qt::QueuedConnection);
            }).detach();
        } catch (const std::system_error&) {
            // No thread to be had: no name, on the next turn, as a lookup answers.
            QTimer::singleShot(0, context, [answer = std::move(answer)] { answer(QString()); });
        }
    };
}

PeerNames::~PeerNames() {
    const std::lock_guard<std::mutex> lock(m_mailbox->mutex);
    m_mailbox->context = nullptr;
}

void PeerNames::name(const QString& address, Done done) {
    const auto known = m_known.constFind(address);
    // An empty host counts as known too, so a nameless address is not looked up again until kKeep
    // has passed.
    if (known != m_known.cend() && Clock::now() - known->at < kKeep) {
        done(known->host);
        return;
    }
    if (const auto asked = m_asked.find(address); asked != m_asked.end()) {
        asked->waiters.push_back(std::move(done));
        return;
    }
    if (m_running >= kMaxLookups) {
        done(QString());
        return;
    }
    Asked& asked = m_asked[address];
    // Marks this request for its timer: after a flush at 200 ms and a new request at 300 ms, the
    // first timer must not end the second one's wait at 1000 ms.
    asked.generation = ++m_generation;
    asked.waiters.push_back(std::move(done));
    ++m_running;
    QTimer::singleShot(kWait, this, [this, address, generation = asked.generation] {
        expire(address, generation);
    });
    m_lookup(address, this, [this, address](const QString& host) { answered(address, host); });
}

void PeerNames::answered(const QString& address, const QString& host) {
    // Only an answer frees the place; expire() and flush() leave the lookup counted. A late answer
    // is still kept for the next caller.
    --m_running;
    if (m_known.size() >= kMaxKept)
        m_known.clear();
    m_known.insert(address, {host, Clock::now()});
    release(address, host);
}

void PeerNames::expire(const QString& address, quint64 generation) {
    const auto asked = m_asked.constFind(address);
    if (asked != m_asked.cend() && asked->generation == generation)
        release(address, QString());
}

void PeerNames::release(const QString& address, const QString& host) {
    const auto asked = m_asked.find(address);
    if (asked == m_asked.end())
        return;
    // A waiter may ask again from inside its call: take them out first.
    const std::vector<Done> waiters = std::move(asked->waiters);
    m_asked.erase(asked);
    for (const Done& done : waiters)
        done(host);
}

void PeerNames::flush() {
    const QStringList addresses = m_asked.keys();
    for (const QString& address : addresses)
        release(address, QString());
}

} // namespace relay
