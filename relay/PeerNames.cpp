/*
 * Turns addresses into host names through an asynchronous lookup that callers share. name()
 * answers from m_known, joins a pending request in m_asked or starts a lookup with a timer;
 * answered(), expire() and flush() all end in release(), which calls the waiters. Whichever comes
 * first empties the entry, so the later ones find no waiters.
 */
#include "relay/PeerNames.h"

#include <QHostInfo>
#include <QTimer>

namespace relay {

namespace {

void systemLookup(const QString& address, QObject* context,
                  std::function<void(const QString&)> answer) {
    QHostInfo::lookupHost(
        address, context, [address, answer = std::move(answer)](const QHostInfo& info) {
            // Without a name the resolver gives the address back.
            const QString name = info.error() == QHostInfo::NoError ? info.hostName() : QString();
            answer(name == address ? QString() : name);
        });
}

} // namespace

PeerNames::PeerNames(QObject* parent) : QObject(parent), m_lookup(systemLookup) {}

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
