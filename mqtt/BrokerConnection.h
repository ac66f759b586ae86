#pragma once
// The connection to the broker: libmosquitto run by a network thread of our
// own, which connects without blocking (mosquitto_connect_async), drives the
// library's loop, and retries after a failure with a backoff from 1 s up to
// 30 s. Not mosquitto_loop_start: its thread ends for good on a TLS or
// name-lookup failure (a wrong CA, a broker name that does not resolve yet),
// never says when it retries, and retries with blocking connects that can
// hold the application's exit for minutes.
//
// A broker given by name is looked up by HostLookup.h, not by the library,
// whose lookup nothing can interrupt: each attempt waits for the answer at
// most kLookupTime (a lookup still in flight is waited for again by the next
// attempt, never started twice), the end leaves it behind, and the library is
// given the addresses. Over TLS the certificate is still checked against the
// name, and the name still goes to the broker as the server name (SNI).
//
// Once a connection is up (over TLS: once its handshake is over) the thread
// polls the socket itself and lets the library read only what Inbound.h
// judged acceptable (what the console asked for, no larger than it takes),
// then write and keep alive; a refused or broken socket is reported from its
// error rather than turned round the library's loop. A broker the console
// cut off is retried with the backoff of any other failure.
//
// Only the network thread touches the library once it runs. The UI thread
// hands messages over through a short list (a chunk's report lines all under
// one lock, sharing one buffer) and wakes the thread once for a burst of
// them, not once a message; the library's callbacks only count or
// post. What the UI must hear is posted as a queued call to an object this
// class owns, so nothing runs after it is gone; the thread is ended and
// joined before that object.
#include "mqtt/HostLookup.h"
#include "mqtt/Inbound.h"
#include "mqtt/MqttOptions.h"
#include "protocol/Timings.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct mosquitto;
struct mosquitto_message;
struct pollfd;
struct ssl_st;
struct x509_store_ctx_st;

namespace mqtt {

struct Failure {
    enum class Kind {
        Unusable,    // the client could not be set up; no retry
        Unreachable, // no connection to the broker
        Refused,     // nothing listens at the broker's port (connection refused)
        Lookup,      // the broker's name did not resolve
        Denied,      // the broker answered and refused (connack)
        Tls,         // the TLS handshake failed
        NoAnswer,    // the broker stopped answering
        Lost,        // an established connection ended
        Rogue,       // the broker sent a packet too large, or one never asked for
    };
    Kind kind = Kind::Unreachable;
    int connack = 0;                 // Denied: the broker's return code
    size_t announced = 0;            // Rogue: the length the packet announced, if too large
    QString detail;                  // the library's or the system's words
    std::chrono::seconds retryIn{0}; // zero: no retry
};

class BrokerConnection {
public:
    static constexpr const char* kThreadName = "cnc-mqtt";
    static constexpr std::chrono::seconds kFirstRetry{1};
    static constexpr std::chrono::seconds kLastRetry{30};
    static constexpr std::chrono::seconds kKeepAlive{10}; // also bounds a connect that hangs
    // An attempt waits this long for the broker's name to resolve.
    static constexpr std::chrono::seconds kLookupTime{10};
    static constexpr std::chrono::milliseconds kFinishTime{2000};
    // Handed-over messages wait at most this long, and go out together; as
    // many as kBurstSize go at once.
    static constexpr std::chrono::milliseconds kBurstInterval = timing::kBrokerBurst;
    static constexpr size_t kBurstSize = 200;
    // Messages handed over and not yet written to the socket, at most; the
    // caller keeps further report lines in its own bounded queue.
    static constexpr std::int64_t kMaxBacklog = 1000;

    struct Handlers {
        std::function<void()> connected;
        // The connection ended, or could not be made. `unsent` holds the
        // report payloads handed over that never reached the library, oldest
        // first: the caller takes them back.
        std::function<void(const Failure&, const std::vector<QByteArray>& unsent)> disconnected;
        std::function<void()> drained; // after wantDrain, once the backlog halved
    };

    // What a connection that subscribes (the workshop board's) asks for, and
    // who hears each message. `message` runs on the network thread, with a
    // payload no longer than kMaxInboundPacket; it must only hand it over.
    // Every new connection subscribes again, at QoS 0.
    struct Subscription {
        std::vector<QByteArray> patterns;
        std::function<void(const char* topic, const char* payload, int length, bool retained)>
            message;
    };

    // Starts connecting at once. `will` is published by the broker, retained,
    // on `willTopic` when the connection ends without a goodbye. A second
    // connection of the same console (a will of its own) takes another
    // `idPrefix`, so that the broker keeps both. An empty `willTopic`: no will.
    BrokerConnection(const Settings& settings, const QByteArray& willTopic, const QByteArray& will,
                     Handlers handlers, const QByteArray& idPrefix = "cnc",
                     Subscription subscription = {});
    ~BrokerConnection();
    BrokerConnection(const BrokerConnection&) = delete;
    BrokerConnection& operator=(const BrokerConnection&) = delete;

    // Hands one message to the network thread; false while no connection is
    // up, and the caller keeps the message. A report is given back with the
    // disconnected notice if the connection ends before it went out.
    bool publish(const QByteArray& topic, const QByteArray& payload, int qos, bool retain,
                 bool report = false);
    // Report lines handed over together, under one lock and with one wake-up
    // at most: the payloads of `spans` (offset and length in `payloads`), in
    // their order. False while no connection is up, and none is taken.
    struct Span {
        qsizetype offset = 0;
        qsizetype length = 0;
        std::int64_t lines = 1; // report lines the message holds
    };
    bool publishReports(const QByteArray& topic, const QByteArray& payloads, const Span* spans,
                        size_t count, int qos);
    // Messages handed over and not yet written to the socket.
    std::int64_t backlog() const;
    // Report lines in messages the library would not take (too long for
    // the protocol), and other messages it would not take.
    std::int64_t refused() const { return m_refused.load(); }
    void wantDrain();
    // Sends what was handed over and a clean goodbye, then ends the thread;
    // takes at most about kFinishTime, a name lookup in flight or not.
    void finish();
    // The same without waiting: connections that end together end within
    // one bound, not one each. finish() joins.
    void beginFinish();
    // Connection attempts so far.
    int attempts() const { return m_attempts.load(); }
    // Messages larger than kMaxInboundPacket read past, never given to the library.
    std::int64_t oversized() const { return m_guard.skipped(); }

private:
    using Clock = std::chrono::steady_clock;
    struct Message {
        QByteArray topic;
        QByteArray payload; // the message is `length` bytes of it from `offset`
        qsizetype offset = 0;
        qsizetype length = 0;
        int qos = 0;
        bool retain = false;
        bool report = false;
        std::int64_t lines = 1; // a report message: the report lines it holds
    };

    // Under m_pendingMutex: the messages from `before` on make a wake-up due.
    bool wakeDue(size_t before) const;

    // One connection's turns: wait for the socket or a wake-up, take the
    // wake-up, write a burst when one is due, then the guarded read, the
    // library's writes and its keep-alive.
    struct Session {
        int socket = -1;
        bool goodbye = false;
        bool burstDue = false;         // pending messages may go out now
        Clock::time_point nextBurst{}; // while quiet: when to look at pending again
    };
    void run();
    int connectToBroker();
    bool awaitLookup();
    int loopSession();
    bool sayGoodbye(Session& session); // true: the end may come now
    bool waitForWork(const Session& session, int socket, ssl_st* ssl, bool handshaking,
                     pollfd (&fds)[2]);
    void takeWakeUp(Session& session, const pollfd& wake);
    int socketFailure(int socket, short revents, bool handshaking);
    size_t writeBurst(Session& session);
    int exchange(int socket, ssl_st* ssl, short revents);
    int guardedRead(ssl_st* ssl, bool peerClosed);
    int keepAlive();
    size_t publishPending();
    std::vector<QByteArray> takeUnsent();
    bool waitBeforeRetry(std::chrono::seconds delay);
    void wake();
    bool finishing() const { return m_finishing.load(std::memory_order_acquire); }
    Failure describe(int rc, std::chrono::seconds retryIn);
    void post(std::function<void()> call);
    void notifyIfDrained();

    static void onConnect(mosquitto* mosq, void* self, int rc);
    static void onPublish(mosquitto* mosq, void* self, int mid);
    static void onMessage(mosquitto* mosq, void* self, const ::mosquitto_message* message);
    static void onLog(mosquitto* mosq, void* self, int level, const char* text);
    static void onHandshakeStart(const ssl_st* ssl, int where, int ret);
    static int verifyOnName(int preverified, x509_store_ctx_st* store);

    QObject m_context; // receives the posted calls; declared first, destroyed last
    Handlers m_handlers;
    std::string m_host;
    bool m_byName = false; // m_host is a name: looked up here, not by the library
    bool m_tls = false;
    int m_port = 0;
    mosquitto* m_mosq = nullptr;
    int m_wakeFd = -1; // eventfd: messages handed over, or the end

    std::atomic<bool> m_finishing{false};
    Clock::time_point m_finishBy; // written before m_finishing is set

    std::mutex m_pendingMutex;
    std::vector<Message> m_pending; // handed over, not yet given to the library
    bool m_up = false;              // a connection takes messages; under m_pendingMutex
    bool m_quiet = false;           // the thread looks at m_pending by itself; ditto

    std::atomic<std::int64_t> m_handed{0};
    std::atomic<std::int64_t> m_written{0};
    std::atomic<std::int64_t> m_refused{0};
    std::atomic<bool> m_drainWanted{false};
    std::atomic<int> m_attempts{0};
    Subscription m_subscription;

    // Network thread only.
    int m_connack = 0;
    bool m_accepted = false;
    int m_errno = 0;
    int m_connectErrno = 0;
    std::vector<Message> m_sending;
    InboundGuard m_guard;
    size_t m_inboundAnnounced = 0;   // a packet refused as too large announced this
    bool m_cutOff = false;           // the console ended the connection for what came
    Clock::time_point m_drainedAt{}; // the library last had nothing to write
    // The library logs from inside its calls; only this thread makes them.
    std::string m_lastError;
    // The lookup of m_host, until an attempt takes its answer.
    std::unique_ptr<HostLookup> m_lookup;

    std::thread m_thread; // last: starts when everything above exists
};

} // namespace mqtt
