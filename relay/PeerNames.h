#pragma once
// Host names of the watchers' addresses, found without blocking the window: a
// reverse lookup (getnameinfo) runs on a thread of its own and answers on the
// UI thread; the end never waits for one in flight (a silent name server holds
// it for minutes), it is abandoned and its answer dropped. Nobody waits for a name longer than
// kWait; then it counts as unknown. An answer, or its absence, is kept for kKeep, so a peer that
// connects again and again costs one lookup; at most kMaxLookups run at once, and an address beyond
// them is answered as unknown at once.
#include <QHash>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace relay {

class PeerNames : public QObject {
    Q_OBJECT
public:
    using Clock = std::chrono::steady_clock;
    using Done = std::function<void(const QString& host)>;
    // Looks the dotted address up and calls `answer` on the UI thread with its
    // name, or an empty text when it has none.
    using Lookup = std::function<void(const QString& address, QObject* context,
                                      std::function<void(const QString& name)> answer)>;

    static constexpr std::chrono::milliseconds kWait{1000};
    static constexpr std::chrono::seconds kKeep{60};
    static constexpr int kMaxKept = 256;
    static constexpr int kMaxLookups = 16;

    explicit PeerNames(QObject* parent = nullptr);
    ~PeerNames() override;

    // Replaces the system's lookup (a test's peer that never answers).
    void setLookup(Lookup lookup) { m_lookup = std::move(lookup); }

    // Calls `done` once with the host name of the dotted address: empty when
    // it has none or none came within kWait. At once when the name is known.
    void name(const QString& address, Done done);
    // Answers everyone still waiting, with an empty name.
    void flush();

private:
    struct Mailbox;
    struct Known {
        QString host;
        Clock::time_point at;
    };
    struct Asked {
        quint64 generation = 0;
        std::vector<Done> waiters;
    };
    void answered(const QString& address, const QString& host);
    void release(const QString& address, const QString& host);
    void expire(const QString& address, quint64 generation);

    std::shared_ptr<Mailbox> m_mailbox; // shared with the lookups' threads
    Lookup m_lookup;
    QHash<QString, Known> m_known;
    QHash<QString, Asked> m_asked;
    int m_running = 0; // lookups started and not answered, timed out ones included
    quint64 m_generation = 0;
};

} // namespace relay
