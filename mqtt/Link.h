#pragma once
// The connection to the broker: libmosquitto run by a network thread of our
// own, which connects without blocking (mosquitto_connect_async), drives
// mosquitto_loop, and retries after a failure with a backoff from 1 s up to
// 30 s. Not mosquitto_loop_start: its thread ends for good on a TLS or
// name-lookup failure (a wrong CA, a broker name that does not resolve yet),
// never says when it retries, and retries with blocking connects that can
// hold the application's exit for minutes.
//
// UI thread: publish(), backlog(), wantDrain(), finish(). The network thread
// runs the library's callbacks, which only count or post; what the UI must
// hear is posted as a queued call to an object this class owns, so nothing
// runs after it is gone. The thread is ended and joined before that object.
#include "MqttOptions.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

struct mosquitto;

namespace mqtt {

struct Failure {
    enum class Kind {
        Unusable,    // the client could not be set up; no retry
        Unreachable, // no connection to the broker
        Lookup,      // the broker's name did not resolve
        Refused,     // the broker answered and refused (connack)
        Tls,         // the TLS handshake failed
        NoAnswer,    // the broker stopped answering
        Lost,        // an established connection ended
    };
    Kind kind = Kind::Unreachable;
    int connack = 0;                 // Refused: the broker's return code
    QString detail;                  // the library's or the system's words
    std::chrono::seconds retryIn{0}; // zero: no retry
};

class Link {
public:
    static constexpr std::chrono::seconds kFirstRetry{1};
    static constexpr std::chrono::seconds kLastRetry{30};
    static constexpr int kKeepAliveSeconds = 10; // also bounds a connect that hangs
    static constexpr std::chrono::milliseconds kFinishTime{2000};
    // Messages handed to the library and not yet written to the socket; the
    // caller keeps further report lines in its own bounded queue.
    static constexpr std::int64_t kMaxBacklog = 1000;

    struct Handlers {
        std::function<void()> connected;
        std::function<void(const Failure&)> disconnected;
        std::function<void()> drained; // after wantDrain, once the backlog halved
    };

    // Starts connecting at once. `will` is published by the broker, retained,
    // on `willTopic` when the connection ends without a goodbye.
    Link(const Settings& settings, const QByteArray& willTopic, const QByteArray& will,
         Handlers handlers);
    ~Link();
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    enum class Handed {
        Yes,
        NoConnection, // the caller keeps the message for the next connection
        Refused,      // the library will never take it (too long, not UTF-8)
    };
    // Hands one message to the network thread.
    Handed publish(const QByteArray& topic, const QByteArray& payload, int qos, bool retain);
    std::int64_t backlog() const;
    void wantDrain();
    // Sends what was handed over and a clean goodbye, then ends the thread;
    // takes at most about kFinishTime once a pending name lookup is over.
    void finish();
    // Connection attempts so far.
    int attempts() const { return m_attempts.load(); }

private:
    using Clock = std::chrono::steady_clock;

    void run();
    int loopSession();
    bool waitBeforeRetry(std::chrono::seconds delay);
    bool finishing() const { return m_finishing.load(std::memory_order_acquire); }
    Failure describe(int rc, std::chrono::seconds retryIn);
    void post(std::function<void()> call);
    void notifyIfDrained();

    static void onConnect(mosquitto* mosq, void* self, int rc);
    static void onPublish(mosquitto* mosq, void* self, int mid);
    static void onLog(mosquitto* mosq, void* self, int level, const char* text);

    QObject m_context; // receives the posted calls; declared first, destroyed last
    Handlers m_handlers;
    std::string m_host;
    int m_port = 0;
    mosquitto* m_mosq = nullptr;

    std::atomic<bool> m_finishing{false};
    Clock::time_point m_finishBy; // written before m_finishing is set
    std::mutex m_waitMutex;
    std::condition_variable m_wake;

    std::atomic<std::int64_t> m_handed{0};
    std::atomic<std::int64_t> m_written{0};
    std::atomic<bool> m_drainWanted{false};
    std::atomic<int> m_attempts{0};

    // Network thread only.
    int m_connack = 0;
    bool m_accepted = false;
    int m_errno = 0;
    // The library also logs from the UI thread's calls.
    std::mutex m_logMutex;
    std::string m_lastError;

    std::thread m_thread; // last: starts when everything above exists
};

} // namespace mqtt
