/*
 * Keeps an MQTT session alive on a thread of its own and reports its state through queued calls to
 * the handlers. The constructor sets up the client and starts run(), which connects, loops until
 * the session fails, reports why, waits and tries again. Callers publish straight into the library
 * from their own thread, so the backlog is kept as two atomic counters: publish() raises one, the
 * library's publish callback the other. Ending has a fixed order: flag and deadline, wake,
 * disconnect, join, and only then is the client destroyed.
 */
#include "Link.h"

#include <QCoreApplication>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mosquitto.h>
#include <netdb.h>
#include <pthread.h>

namespace mqtt {

namespace {

// loopSession() looks at the finish deadline between loop calls only, so this also limits how far
// an idle wait can overrun it.
constexpr int kLoopTimeoutMs = 1000;
constexpr int kStatusQos = 1;

// System error texts come in the locale's encoding; null gives an empty string.
QString text(const char* s) {
    return QString::fromLocal8Bit(s ? s : "");
}

} // namespace

// Each setup step runs only while rc is still success, so the first error survives to the check at
// the end. On failure no thread starts.
Link::Link(const Settings& settings, const QByteArray& willTopic, const QByteArray& will,
           Handlers handlers)
    : m_handlers(std::move(handlers)), m_host(settings.host.toStdString()), m_port(settings.port) {
    static std::once_flag libraryReady;
    std::call_once(libraryReady, [] { mosquitto_lib_init(); });

    // One id per process: two consoles of the same name must not throw each other off.
    const QByteArray id = QStringLiteral("cnc-console-%1-%2")
                              .arg(settings.name)
                              .arg(QCoreApplication::applicationPid())
                              .toUtf8();
    // True asks for a clean session; `this` comes back to the static callbacks as their self
    // argument.
    m_mosq = mosquitto_new(id.constData(), true, this);
    int rc = m_mosq ? MOSQ_ERR_SUCCESS : MOSQ_ERR_NOMEM;
    if (rc == MOSQ_ERR_SUCCESS) {
        // publish() enters the library while our thread is inside mosquitto_loop. The library has
        // to be told of this, as mosquitto_loop_start is not used.
        mosquitto_threaded_set(m_mosq, true);
        mosquitto_connect_callback_set(m_mosq, onConnect);
        mosquitto_publish_callback_set(m_mosq, onPublish);
        // The will travels in the CONNECT packet, so it must be set before the first attempt.
        rc = mosquitto_will_set(m_mosq, willTopic.constData(), int(will.size()), will.constData(),
                                kStatusQos, true);
    }
    // A password without a user name is ignored; an empty password is passed as null, meaning
    // none.
    if (rc == MOSQ_ERR_SUCCESS && !settings.user.isEmpty())
        rc = mosquitto_username_pw_set(m_mosq, settings.user.toUtf8().constData(),
                                       settings.password.isEmpty() ? nullptr
                                                                   : settings.password.constData());
    if (rc == MOSQ_ERR_SUCCESS && settings.tls) {
        rc = settings.caFile.isEmpty()
                 ? mosquitto_int_option(m_mosq, MOSQ_OPT_TLS_USE_OS_CERTS, 1)
                 : mosquitto_tls_set(m_mosq, QFile::encodeName(settings.caFile).constData(),
                                     nullptr, nullptr, nullptr, nullptr);
    }
    if (rc != MOSQ_ERR_SUCCESS) {
        Failure failure;
        failure.kind = Failure::Kind::Unusable;
        failure.detail = text(mosquitto_strerror(rc));
        // Posted rather than called, so the handler does not run inside this constructor.
        post([this, failure] { m_handlers.disconnected(failure); });
        return;
    }
    // Last, because run() uses the client at once and needs it fully configured.
    m_thread = std::thread([this] { run(); });
}

Link::~Link() {
    finish();
    if (m_mosq)
        mosquitto_destroy(m_mosq);
}

Link::Handed Link::publish(const QByteArray& topic, const QByteArray& payload, int qos,
                           bool retain) {
    if (!m_mosq)
        return Handed::NoConnection;
    // Counted first: the network thread may write it before this call returns.
    m_handed.fetch_add(1, std::memory_order_relaxed);
    const int rc = mosquitto_publish(m_mosq, nullptr, topic.constData(), int(payload.size()),
                                     payload.constData(), qos, retain);
    if (rc == MOSQ_ERR_SUCCESS)
        return Handed::Yes;
    // A message the library did not take gets no publish callback, so its count is undone here or
    // the backlog would stay too high.
    m_handed.fetch_sub(1, std::memory_order_relaxed);
    return rc == MOSQ_ERR_NO_CONN ? Handed::NoConnection : Handed::Refused;
}

// The two loads are not one snapshot, so written may be seen ahead of handed: 7 handed and 8
// written reads as 0, not -1.
std::int64_t Link::backlog() const {
    return std::max<std::int64_t>(0, m_handed.load(std::memory_order_relaxed) -
                                         m_written.load(std::memory_order_relaxed));
}

void Link::wantDrain() {
    // Set before the check: if the backlog is already low, the notice goes out now instead of
    // waiting for a later publish callback.
    m_drainWanted.store(true);
    notifyIfDrained();
}

void Link::notifyIfDrained() {
    if (!m_drainWanted.load(std::memory_order_relaxed) || backlog() > kMaxBacklog / 2)
        return;
    // Both the caller of wantDrain() and the network thread can get here; the exchange lets one of
    // them post, so a request gives one notice.
    if (m_drainWanted.exchange(false))
        post([this] { m_handlers.drained(); });
}

// Does nothing when no thread was started or it was already joined. Must not be called on the
// network thread, which would join itself.
void Link::finish() {
    if (!m_thread.joinable())
        return;
    {
        // Without the lock the flag could change between the check and the sleep in
        // waitBeforeRetry(), and the wake would be lost for the whole delay. The deadline is
        // written before the flag that announces it.
        std::lock_guard<std::mutex> lock(m_waitMutex);
        m_finishBy = Clock::now() + kFinishTime;
        m_finishing.store(true, std::memory_order_release);
    }
    m_wake.notify_all();
    // Queued after everything handed over, and wakes the loop.
    mosquitto_disconnect(m_mosq);
    m_thread.join();
}

void Link::post(std::function<void()> call) {
    QMetaObject::invokeMethod(&m_context, std::move(call), Qt::QueuedConnection);
}

// ---- network thread -----------------------------------------------------------

void Link::run() {
    // A broker that goes away turns the next write into SIGPIPE, which would end
    // the application: this thread takes EPIPE instead.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

    std::chrono::seconds delay = kFirstRetry;
    while (!finishing()) {
        // describe() looks at the connack code first, so one left from an earlier attempt would
        // mislabel this failure.
        m_connack = 0;
        m_accepted = false;
        {
            std::lock_guard<std::mutex> lock(m_logMutex);
            m_lastError.clear();
        }
        // Logging only while connecting, where it tells why a TLS handshake failed.
        mosquitto_log_callback_set(m_mosq, onLog);
        m_attempts.fetch_add(1);
        errno = 0;
        int rc = mosquitto_connect_async(m_mosq, m_host.c_str(), m_port, kKeepAliveSeconds);
        m_errno = errno;
        if (rc == MOSQ_ERR_SUCCESS)
            rc = loopSession();
        // An end that finish() asked for is not reported as a failure.
        if (finishing())
            break;
        // Reset before the delay is used, so a session the broker had accepted is retried quickly.
        // With a first delay of 1 s and a limit of 30 s, repeated failures wait 1, 2, 4, 8, 16,
        // 30, 30 s.
        if (m_accepted)
            delay = kFirstRetry;
        const Failure failure = describe(rc, delay);
        post([this, failure] { m_handlers.disconnected(failure); });
        if (!waitBeforeRetry(delay))
            break;
        delay = std::min(delay * 2, kLastRetry);
    }
}

// Returns the library's error, or success when the finish deadline has passed; run() checks
// finishing() before it looks at the result.
int Link::loopSession() {
    for (;;) {
        errno = 0;
        const int rc = mosquitto_loop(m_mosq, kLoopTimeoutMs, 1);
        if (rc != MOSQ_ERR_SUCCESS) {
            // Saved at once, before another call can overwrite errno.
            m_errno = errno;
            return rc;
        }
        if (finishing() && Clock::now() >= m_finishBy)
            return rc;
    }
}

bool Link::waitBeforeRetry(std::chrono::seconds delay) {
    std::unique_lock<std::mutex> lock(m_waitMutex);
    // wait_for returns the predicate's value, so true here means the delay ran out and false means
    // finish() was called, even if that was before the wait began.
    return !m_wake.wait_for(lock, delay, [this] { return finishing(); });
}

Failure Link::describe(int rc, std::chrono::seconds retryIn) {
    Failure f;
    f.retryIn = retryIn;
    const QString library =
        rc == MOSQ_ERR_ERRNO ? text(std::strerror(m_errno)) : text(mosquitto_strerror(rc));
    // Tested first: once the broker has answered with a refusal code, that says more than the way
    // the connection then ended.
    if (m_connack != 0 || rc == MOSQ_ERR_CONN_REFUSED) {
        f.kind = Failure::Kind::Refused;
        f.connack = m_connack;
        f.detail = text(mosquitto_connack_string(m_connack));
    } else if (rc == MOSQ_ERR_TLS || rc == MOSQ_ERR_TLS_HANDSHAKE) {
        f.kind = Failure::Kind::Tls;
        std::lock_guard<std::mutex> lock(m_logMutex);
        // "OpenSSL Error[0]: error:0A000086:SSL routines::certificate verify failed"
        const size_t colon = m_lastError.rfind(':');
        // Keeps what follows the last colon, here "certificate verify failed"; with no colon the
        // library's general text is used.
        f.detail =
            colon == std::string::npos ? library : text(m_lastError.c_str() + colon + 1).trimmed();
    } else if (rc == MOSQ_ERR_EAI || rc == MOSQ_ERR_LOOKUP) {
        f.kind = Failure::Kind::Lookup;
        // On Linux, getaddrinfo's codes are negative (EAI_NONAME is -2) and errno values positive,
        // so the sign tells which text function fits.
        f.detail = m_errno < 0 ? text(gai_strerror(m_errno)) : library;
    } else if (rc == MOSQ_ERR_KEEPALIVE) {
        f.kind = Failure::Kind::NoAnswer;
        f.detail = library;
    } else {
        f.kind = m_accepted ? Failure::Kind::Lost : Failure::Kind::Unreachable;
        f.detail = library;
    }
    return f;
}

// Runs inside mosquitto_loop on the network thread. A refusal is only noted here; run() reports it
// when the loop fails, and logging stays on.
void Link::onConnect(mosquitto* mosq, void* self, int rc) {
    auto* link = static_cast<Link*>(self);
    link->m_connack = rc;
    if (rc != 0)
        return;
    link->m_accepted = true;
    // Off while connected: the library would format a log line for every message.
    mosquitto_log_callback_set(mosq, nullptr);
    // The counter reset and the notice share one queued call, so the handler sees the backlog
    // already reset.
    link->post([link] {
        // Messages of an earlier connection that were never written are gone.
        link->m_handed.store(link->m_written.load());
        link->m_handlers.connected();
    });
}

// The library calls this for QoS 0 once the message is sent, for QoS 1 once the broker
// acknowledged it; until then it stays in the backlog.
void Link::onPublish(mosquitto*, void* self, int) {
    auto* link = static_cast<Link*>(self);
    link->m_written.fetch_add(1, std::memory_order_relaxed);
    link->notifyIfDrained();
}

void Link::onLog(mosquitto*, void* self, int level, const char* message) {
    if (level != MOSQ_LOG_ERR || !message)
        return;
    auto* link = static_cast<Link*>(self);
    std::lock_guard<std::mutex> lock(link->m_logMutex);
    if (link->m_lastError.empty()) // the first error says most
        link->m_lastError = message;
}

} // namespace mqtt
