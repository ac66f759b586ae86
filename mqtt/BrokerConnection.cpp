#include "mqtt/BrokerConnection.h"

#include "mqtt/Inbound.h"

#include <QCoreApplication>
#include <QFile>
#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mosquitto.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace mqtt {

namespace {

constexpr std::chrono::milliseconds kLoopTimeout{1000}; // the keep-alive needs a turn this often
constexpr int kWillQos = 1; // kept by the broker: no message of ours in flight

QString text(const char* s) {
    return QString::fromLocal8Bit(s ? s : "");
}

// One id per process, so two consoles of the same name never throw each other
// off; letters and digits only, at most 23 of them, which every broker takes.
QByteArray clientId(const QByteArray& prefix, const QString& name) {
    QByteArray id = prefix + QByteArray::number(QCoreApplication::applicationPid());
    for (const QChar c : name) {
        if (id.size() >= 23)
            break;
        if (c.unicode() < 0x80 && c.isLetterOrNumber())
            id += char(c.unicode());
    }
    return id;
}

} // namespace

BrokerConnection::BrokerConnection(const Settings& settings, const QByteArray& willTopic,
                                   const QByteArray& will, Handlers handlers,
                                   const QByteArray& idPrefix, Subscription subscription)
    : m_handlers(std::move(handlers)), m_host(settings.host.toStdString()),
      m_byName(!isNumericHost(m_host)), m_tls(settings.tls), m_port(settings.port),
      m_subscription(std::move(subscription)) {
    m_guard.setSubscribing(!m_subscription.patterns.empty());
    static std::once_flag libraryReady;
    std::call_once(libraryReady, [] { mosquitto_lib_init(); });

    const QByteArray id = clientId(idPrefix, settings.name);
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_mosq = m_wakeFd >= 0 ? mosquitto_new(id.constData(), true, this) : nullptr;
    int rc = m_mosq ? MOSQ_ERR_SUCCESS : MOSQ_ERR_ERRNO;
    if (rc == MOSQ_ERR_SUCCESS) {
        mosquitto_threaded_set(m_mosq, true);
        mosquitto_connect_callback_set(m_mosq, onConnect);
        mosquitto_publish_callback_set(m_mosq, onPublish);
        if (!m_subscription.patterns.empty())
            mosquitto_message_callback_set(m_mosq, onMessage);
    }
    if (rc == MOSQ_ERR_SUCCESS && !willTopic.isEmpty()) {
        rc = mosquitto_will_set(m_mosq, willTopic.constData(), int(will.size()), will.constData(),
                                kWillQos, true);
    }
    if (rc == MOSQ_ERR_SUCCESS && !settings.user.isEmpty())
        rc = mosquitto_username_pw_set(m_mosq, settings.user.toUtf8().constData(),
                                       settings.password.isEmpty() ? nullptr
                                                                   : settings.password.constData());
    if (rc == MOSQ_ERR_SUCCESS && settings.tls && m_byName) {
        // The library checks the certificate against the host it connects to,
        // and sends it as the server name: here an address. A context of ours
        // puts the name back into each handshake as it starts. The library
        // still puts its settings on it at every connect (the CAs, its own
        // check) and leaves the info callback alone. Its own check compares
        // the certificate with the address, or refuses it outright when it
        // finds no connection on the handshake (it registers its index only
        // when it makes a context itself: libmosquitto 2.0.11, lib/net_mosq.c
        // and tls_mosq.c); either way only the check set at the handshake's
        // start lets a certificate for the name through.
        SSL_CTX* context = SSL_CTX_new(TLS_client_method());
        rc = context ? mosquitto_void_option(m_mosq, MOSQ_OPT_SSL_CTX, context) : MOSQ_ERR_TLS;
        if (context) {
            SSL_CTX_set_app_data(context, this);
            SSL_CTX_set_info_callback(context, onHandshakeStart);
            SSL_CTX_free(context); // the library holds a reference of its own
        }
    }
    if (rc == MOSQ_ERR_SUCCESS && settings.tls) {
        if (settings.caFile.isEmpty()) {
            // With the system's authorities alone, libmosquitto 2.0.11 fails
            // every connection after the first with "Invalid function
            // arguments provided.": it takes the TLS context it made for the
            // first for one the caller gave, which it accepts only beside a CA
            // file or directory. Naming the system's own directory (as
            // SSL_CERT_DIR overrides it) trusts nothing that the system's
            // default paths do not; SSL_CERT_FILE keeps working through them.
            const char* dir = std::getenv(X509_get_default_cert_dir_env());
            if (!dir || !*dir)
                dir = X509_get_default_cert_dir();
            rc = mosquitto_tls_set(m_mosq, nullptr, dir, nullptr, nullptr, nullptr);
            if (rc == MOSQ_ERR_SUCCESS)
                rc = mosquitto_int_option(m_mosq, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
        } else {
            rc = mosquitto_tls_set(m_mosq, QFile::encodeName(settings.caFile).constData(), nullptr,
                                   nullptr, nullptr, nullptr);
        }
    }
    if (rc != MOSQ_ERR_SUCCESS) {
        Failure failure;
        failure.kind = Failure::Kind::Unusable;
        failure.detail = text(mosquitto_strerror(rc));
        post([this, failure] { m_handlers.disconnected(failure, {}); });
        return;
    }
    m_thread = std::thread([this] { run(); });
}

BrokerConnection::~BrokerConnection() {
    finish();
    if (m_mosq)
        mosquitto_destroy(m_mosq);
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

bool BrokerConnection::publish(const QByteArray& topic, const QByteArray& payload, int qos,
                               bool retain, bool report) {
    bool due = false;
    {
        std::lock_guard<std::mutex> lock(m_pendingMutex);
        if (!m_up)
            return false;
        const size_t before = m_pending.size();
        m_pending.push_back({topic, payload, 0, payload.size(), qos, retain, report, 1});
        m_handed.fetch_add(1, std::memory_order_relaxed);
        due = wakeDue(before);
    }
    if (due)
        wake();
    return true;
}

bool BrokerConnection::publishReports(const QByteArray& topic, const QByteArray& payloads,
                                      const Span* spans, size_t count, int qos) {
    bool due = false;
    {
        std::lock_guard<std::mutex> lock(m_pendingMutex);
        if (!m_up)
            return false;
        const size_t before = m_pending.size();
        for (size_t i = 0; i < count; ++i)
            m_pending.push_back({topic, payloads, spans[i].offset, spans[i].length, qos, false,
                                 true, spans[i].lines});
        m_handed.fetch_add(std::int64_t(count), std::memory_order_relaxed);
        due = wakeDue(before);
    }
    if (due)
        wake();
    return true;
}

bool BrokerConnection::wakeDue(size_t before) const {
    // One wake-up for a burst: the thread takes everything pending at once.
    // While quiet, it comes to look by itself, unless a full burst waits.
    const size_t after = m_pending.size();
    return after > before &&
           ((before == 0 && !m_quiet) || (before <= kBurstSize && after > kBurstSize));
}

std::int64_t BrokerConnection::backlog() const {
    return std::max<std::int64_t>(0, m_handed.load(std::memory_order_relaxed) -
                                         m_written.load(std::memory_order_relaxed));
}

void BrokerConnection::wantDrain() {
    m_drainWanted.store(true);
    notifyIfDrained();
}

void BrokerConnection::notifyIfDrained() {
    if (!m_drainWanted.load(std::memory_order_relaxed) || backlog() > kMaxBacklog / 2)
        return;
    if (m_drainWanted.exchange(false))
        post([this] { m_handlers.drained(); });
}

void BrokerConnection::beginFinish() {
    if (!m_thread.joinable() || finishing())
        return;
    m_finishBy = Clock::now() + kFinishTime;
    m_finishing.store(true, std::memory_order_release);
    wake();
}

void BrokerConnection::finish() {
    if (!m_thread.joinable())
        return;
    beginFinish();
    m_thread.join();
}

void BrokerConnection::wake() {
    const eventfd_t one = 1;
    // Fails only when the counter is full, and then the thread is awake anyway.
    [[maybe_unused]] const ssize_t n = ::write(m_wakeFd, &one, sizeof one);
}

void BrokerConnection::post(std::function<void()> call) {
    QMetaObject::invokeMethod(&m_context, std::move(call), Qt::QueuedConnection);
}

// ---- network thread -----------------------------------------------------------

void BrokerConnection::run() {
    // A broker that goes away turns the next write into SIGPIPE, which would end
    // the application: this thread takes EPIPE instead.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    pthread_setname_np(pthread_self(), kThreadName); // for top -H and ps -L

    std::chrono::seconds delay = kFirstRetry;
    while (!finishing()) {
        m_connack = 0;
        m_accepted = false;
        m_lastError.clear();
        // Logging only while connecting, where it tells why a TLS handshake failed.
        mosquitto_log_callback_set(m_mosq, onLog);
        m_attempts.fetch_add(1);
        errno = 0;
        int rc = connectToBroker();
        m_errno = errno;
        m_connectErrno = errno; // a TLS connection's refusal shows here, if anywhere
        m_inboundAnnounced = 0;
        m_cutOff = false;
        if (rc == MOSQ_ERR_SUCCESS)
            rc = loopSession();
        // Ended here rather than by the library: the broker hears of it now,
        // not at the next attempt, which closes the socket.
        if (const int socket = mosquitto_socket(m_mosq); socket >= 0 && !finishing())
            ::shutdown(socket, SHUT_RDWR);
        std::vector<QByteArray> unsent = takeUnsent();
        if (finishing())
            break;
        // A connection that worked starts the backoff again; one the console
        // cut off for what the broker sent is a failure like any other.
        if (m_accepted && !m_cutOff)
            delay = kFirstRetry;
        const Failure failure = describe(rc, delay);
        post([this, failure, unsent = std::move(unsent)] {
            m_handlers.disconnected(failure, unsent);
        });
        if (!waitBeforeRetry(delay))
            break;
        delay = std::min(delay * 2, kLastRetry);
    }
}

int BrokerConnection::connectToBroker() {
    const int keepAlive = int(kKeepAlive.count());
    if (!m_byName)
        return mosquitto_connect_async(m_mosq, m_host.c_str(), m_port, keepAlive);
    if (!m_lookup)
        m_lookup = std::make_unique<HostLookup>(m_host);
    if (!awaitLookup()) {
        errno = EAI_AGAIN; // what the system says of a name server that does not answer
        return MOSQ_ERR_EAI;
    }
    const HostLookup::Answer answer = *m_lookup->answer();
    m_lookup.reset(); // the next attempt asks again
    if (answer.error != 0) {
        errno = answer.error;
        return MOSQ_ERR_EAI;
    }
    // The addresses in turn, as the library takes them: the first one whose
    // connect is not refused at once.
    int rc = MOSQ_ERR_ERRNO;
    for (const std::string& address : answer.addresses) {
        errno = 0;
        rc = mosquitto_connect_async(m_mosq, address.c_str(), m_port, keepAlive);
        if (rc != MOSQ_ERR_ERRNO)
            break;
    }
    return rc;
}

bool BrokerConnection::awaitLookup() {
    const Clock::time_point until = Clock::now() + kLookupTime;
    while (!finishing()) {
        if (m_lookup->answer())
            return true;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
        if (left.count() <= 0)
            return false;
        pollfd fds[2] = {{m_wakeFd, POLLIN, 0}, {m_lookup->descriptor(), POLLIN, 0}};
        if (::poll(fds, 2, int(left.count())) > 0 && (fds[0].revents & POLLIN)) {
            eventfd_t count = 0;
            [[maybe_unused]] const ssize_t n = ::read(m_wakeFd, &count, sizeof count);
        }
    }
    return false;
}

int BrokerConnection::loopSession() {
    Session session;
    for (;;) {
        if (finishing() && sayGoodbye(session))
            return MOSQ_ERR_SUCCESS;
        const int socket = mosquitto_socket(m_mosq);
        if (socket < 0)
            return MOSQ_ERR_NO_CONN; // closed, after the goodbye too
        if (socket != session.socket) {
            session.socket = socket;
            m_guard.begin(socket);
        }
        auto* ssl = static_cast<ssl_st*>(mosquitto_ssl_get(m_mosq));
        // Until the TLS handshake is over the library drives it on its own;
        // no packet of the broker's comes before it ends.
        const bool handshaking = m_tls && (!ssl || !SSL_is_init_finished(ssl));
        pollfd fds[2] = {};
        if (!waitForWork(session, socket, ssl, handshaking, fds)) {
            m_errno = errno;
            return MOSQ_ERR_ERRNO;
        }
        takeWakeUp(session, fds[1]);
        if (const int rc = socketFailure(socket, fds[0].revents, handshaking);
            rc != MOSQ_ERR_SUCCESS)
            return rc;
        const size_t burst = writeBurst(session);
        // The library writes each message on its own: corked, a burst leaves
        // as few segments, which the broker's side takes in one go.
        const int one = 1, zero = 0;
        if (burst > 1)
            ::setsockopt(socket, IPPROTO_TCP, TCP_CORK, &one, sizeof one);
        errno = 0;
        // The library's own turn while handshaking, without waiting: the
        // handshake as the socket allows.
        const int rc =
            handshaking ? mosquitto_loop(m_mosq, 0, 1) : exchange(socket, ssl, fds[0].revents);
        const int error = errno;
        if (burst > 1 && mosquitto_socket(m_mosq) == socket)
            ::setsockopt(socket, IPPROTO_TCP, TCP_CORK, &zero, sizeof zero);
        if (rc != MOSQ_ERR_SUCCESS) {
            m_errno = error;
            return rc;
        }
    }
}

bool BrokerConnection::sayGoodbye(Session& session) {
    if (!session.goodbye && m_accepted) {
        publishPending(); // the last messages, "offline" among them
        mosquitto_disconnect(m_mosq);
    }
    session.goodbye = true;
    return Clock::now() >= m_finishBy || !m_accepted;
}

bool BrokerConnection::waitForWork(const Session& session, int socket, ssl_st* ssl,
                                   bool handshaking, pollfd (&fds)[2]) {
    // While handshaking the library asks for the socket to be writable only
    // while it must write: the CONNECT it queued meanwhile must not make poll
    // return at once.
    const bool wantWrite =
        handshaking ? (!ssl || SSL_want_write(ssl)) : mosquitto_want_write(m_mosq);
    std::chrono::milliseconds timeout = kLoopTimeout;
    if (m_quiet) // written by this thread only
        timeout = std::clamp(
            std::chrono::ceil<std::chrono::milliseconds>(session.nextBurst - Clock::now()),
            std::chrono::milliseconds(0), kLoopTimeout);
    if (ssl && !handshaking && SSL_pending(ssl) > 0)
        timeout = std::chrono::milliseconds(0); // decrypted bytes wait in the library
    fds[0] = {socket, short(POLLIN | POLLRDHUP | (wantWrite ? POLLOUT : 0)), 0};
    fds[1] = {m_wakeFd, POLLIN, 0};
    return ::poll(fds, 2, int(timeout.count())) >= 0 || errno == EINTR;
}

void BrokerConnection::takeWakeUp(Session& session, const pollfd& wake) {
    if (wake.revents & POLLIN) {
        eventfd_t count = 0;
        [[maybe_unused]] const ssize_t n = ::read(m_wakeFd, &count, sizeof count);
        session.burstDue = true;
    }
    if (m_quiet && Clock::now() >= session.nextBurst)
        session.burstDue = true;
}

int BrokerConnection::socketFailure(int socket, short revents, bool handshaking) {
    if (!(revents & (POLLERR | POLLHUP)))
        return MOSQ_ERR_SUCCESS;
    // A refused or failed connection stays readable and writable for ever:
    // say why, rather than turning the library's loop round it.
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error != 0) {
        m_errno = error;
        return MOSQ_ERR_ERRNO;
    }
    if (handshaking) {
        // The library met the refusal in its first write, which took the
        // socket's error, and would write again and again: say it here.
        m_errno = m_connectErrno == ECONNREFUSED || m_connectErrno == EHOSTUNREACH ||
                          m_connectErrno == ENETUNREACH || m_connectErrno == ETIMEDOUT
                      ? m_connectErrno
                      : ECONNRESET;
        return MOSQ_ERR_ERRNO;
    }
    return MOSQ_ERR_SUCCESS;
}

size_t BrokerConnection::writeBurst(Session& session) {
    if (!session.burstDue || !m_accepted || finishing())
        return 0;
    session.burstDue = false;
    // Messages go out in bursts at most one an interval: while they keep
    // coming, this thread looks for them when the interval is over and the
    // UI thread need not wake it. A line that reports line by line costs one
    // wake-up here, and one at the broker, an interval, not one a line.
    const size_t burst = publishPending();
    session.nextBurst = Clock::now() + kBurstInterval;
    return burst;
}

int BrokerConnection::exchange(int socket, ssl_st* ssl, short revents) {
    const bool pending = ssl && SSL_pending(ssl) > 0;
    int rc = MOSQ_ERR_SUCCESS;
    if ((revents & (POLLIN | POLLRDHUP | POLLHUP | POLLERR)) || pending)
        rc = guardedRead(ssl, (revents & (POLLRDHUP | POLLHUP)) != 0);
    if (rc == MOSQ_ERR_SUCCESS && mosquitto_socket(m_mosq) == socket &&
        mosquitto_want_write(m_mosq))
        rc = mosquitto_loop_write(m_mosq, 1);
    if (rc == MOSQ_ERR_SUCCESS && mosquitto_socket(m_mosq) == socket)
        rc = keepAlive();
    if (rc == MOSQ_ERR_SUCCESS && (revents & POLLHUP) && mosquitto_socket(m_mosq) == socket &&
        !(ssl && SSL_pending(ssl) > 0)) {
        int queued = 0;
        if (::ioctl(socket, FIONREAD, &queued) == 0 && queued == 0)
            rc = MOSQ_ERR_CONN_LOST; // the broker is gone and said all it had
    }
    return rc;
}

int BrokerConnection::guardedRead(ssl_st* ssl, bool peerClosed) {
    const Inbound judged = m_guard.check(ssl, peerClosed);
    switch (judged.verdict) {
    case Inbound::Verdict::Wait:
    case Inbound::Verdict::Skip:
        return MOSQ_ERR_SUCCESS;
    case Inbound::Verdict::Ready:
    case Inbound::Verdict::Library:
        return mosquitto_loop_read(m_mosq, 1);
    case Inbound::Verdict::Ended:
        return MOSQ_ERR_CONN_LOST;
    case Inbound::Verdict::TooLarge:
        m_cutOff = true;
        m_inboundAnnounced = judged.announced;
        return MOSQ_ERR_OVERSIZE_PACKET;
    case Inbound::Verdict::Unexpected:
    case Inbound::Verdict::Split:
        m_cutOff = true;
        return MOSQ_ERR_PROTOCOL;
    }
    return MOSQ_ERR_PROTOCOL;
}

int BrokerConnection::keepAlive() {
    // The library pings from here, queueing a PINGREQ behind whatever waits.
    // Seen as a queue that was empty and is not, or, while the broker is
    // slow to take what we write, by the library's own rule (a keep-alive
    // without a word from the broker, its clock counting whole seconds).
    const bool writing = mosquitto_want_write(m_mosq);
    const Clock::time_point now = Clock::now();
    if (!writing)
        m_drainedAt = now;
    const int rc = mosquitto_loop_misc(m_mosq);
    if (rc != MOSQ_ERR_SUCCESS)
        return rc;
    const auto slack = kKeepAlive - std::chrono::seconds(1);
    if (writing ? now - std::max(m_guard.lastAnswer(), m_drainedAt) >= slack
                : mosquitto_want_write(m_mosq))
        m_guard.pingSent();
    return MOSQ_ERR_SUCCESS;
}

size_t BrokerConnection::publishPending() {
    {
        std::lock_guard<std::mutex> lock(m_pendingMutex);
        m_sending.swap(m_pending);
        // Nothing came: the next message must wake this thread again.
        m_quiet = !m_sending.empty();
    }
    for (const Message& m : m_sending) {
        const int rc = mosquitto_publish(m_mosq, nullptr, m.topic.constData(), int(m.length),
                                         m.payload.constData() + m.offset, m.qos, m.retain);
        if (rc != MOSQ_ERR_SUCCESS) {
            m_refused.fetch_add(m.lines, std::memory_order_relaxed);
            m_written.fetch_add(1, std::memory_order_relaxed);
        } else if (m.qos == 1) {
            m_guard.publishedAtLeastOnce();
        }
    }
    const size_t count = m_sending.size();
    m_sending.clear();
    return count;
}

std::vector<QByteArray> BrokerConnection::takeUnsent() {
    {
        std::lock_guard<std::mutex> lock(m_pendingMutex);
        m_up = false;
        m_quiet = false;
        m_sending.swap(m_pending);
    }
    std::vector<QByteArray> unsent;
    for (Message& m : m_sending) {
        if (!m.report)
            continue;
        if (m.offset == 0 && m.length == m.payload.size())
            unsent.push_back(std::move(m.payload));
        else
            unsent.push_back(m.payload.mid(m.offset, m.length));
    }
    m_sending.clear();
    return unsent;
}

bool BrokerConnection::waitBeforeRetry(std::chrono::seconds delay) {
    const Clock::time_point until = Clock::now() + delay;
    while (!finishing()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
        if (left.count() <= 0)
            return true;
        pollfd wake{m_wakeFd, POLLIN, 0};
        if (::poll(&wake, 1, int(left.count())) > 0) {
            eventfd_t count = 0;
            [[maybe_unused]] const ssize_t n = ::read(m_wakeFd, &count, sizeof count);
        }
    }
    return false;
}

Failure BrokerConnection::describe(int rc, std::chrono::seconds retryIn) {
    Failure f;
    f.retryIn = retryIn;
    const QString library =
        rc == MOSQ_ERR_ERRNO ? text(std::strerror(m_errno)) : text(mosquitto_strerror(rc));
    if (m_connack != 0 || rc == MOSQ_ERR_CONN_REFUSED) {
        f.kind = Failure::Kind::Denied;
        f.connack = m_connack;
        f.detail = text(mosquitto_connack_string(m_connack));
    } else if (rc == MOSQ_ERR_ERRNO && m_errno == ECONNREFUSED) {
        f.kind = Failure::Kind::Refused;
        f.detail = library;
    } else if (rc == MOSQ_ERR_OVERSIZE_PACKET || rc == MOSQ_ERR_PROTOCOL) {
        f.kind = Failure::Kind::Rogue;
        f.announced = m_inboundAnnounced;
        f.detail = library;
    } else if (rc == MOSQ_ERR_TLS || rc == MOSQ_ERR_TLS_HANDSHAKE) {
        f.kind = Failure::Kind::Tls;
        // "OpenSSL Error[0]: error:0A000086:SSL routines::certificate verify failed"
        const size_t colon = m_lastError.rfind(':');
        f.detail =
            colon == std::string::npos ? library : text(m_lastError.c_str() + colon + 1).trimmed();
    } else if (rc == MOSQ_ERR_EAI || rc == MOSQ_ERR_LOOKUP) {
        f.kind = Failure::Kind::Lookup;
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

void BrokerConnection::onConnect(mosquitto* mosq, void* self, int rc) {
    auto* link = static_cast<BrokerConnection*>(self);
    link->m_connack = rc;
    if (rc != 0)
        return;
    link->m_accepted = true;
    // Off while connected: the library would format a log line for every message.
    mosquitto_log_callback_set(mosq, nullptr);
    {
        std::lock_guard<std::mutex> lock(link->m_pendingMutex);
        link->m_up = true;
        // Messages of an earlier connection that were never written are gone.
        link->m_handed.store(link->m_written.load());
    }
    if (!link->m_subscription.patterns.empty()) {
        std::vector<char*> patterns;
        for (QByteArray& pattern : link->m_subscription.patterns)
            patterns.push_back(pattern.data());
        if (mosquitto_subscribe_multiple(mosq, nullptr, int(patterns.size()), patterns.data(), 0, 0,
                                         nullptr) == MOSQ_ERR_SUCCESS)
            link->m_guard.subscribeSent();
    }
    link->post([link] { link->m_handlers.connected(); });
}

void BrokerConnection::onMessage(mosquitto*, void* self, const mosquitto_message* message) {
    auto* link = static_cast<BrokerConnection*>(self);
    if (message && message->topic && message->payloadlen >= 0 &&
        size_t(message->payloadlen) <= kMaxInboundPacket)
        link->m_subscription.message(message->topic, static_cast<const char*>(message->payload),
                                     message->payloadlen, message->retain);
}

void BrokerConnection::onPublish(mosquitto*, void* self, int) {
    auto* link = static_cast<BrokerConnection*>(self);
    link->m_written.fetch_add(1, std::memory_order_relaxed);
    link->notifyIfDrained();
}

void BrokerConnection::onHandshakeStart(const SSL* shown, int where, int) {
    if (!(where & SSL_CB_HANDSHAKE_START))
        return;
    // The library's connection, shown to the callback as const: set up here,
    // before the first message of the handshake is written.
    SSL* ssl = const_cast<SSL*>(shown);
    const auto* link =
        static_cast<const BrokerConnection*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl)));
    const char* name = link->m_host.c_str();
    // Without the name set, the library's own check stays, against an
    // address the certificate does not name: refused, never let through.
    if (SSL_set_tlsext_host_name(ssl, name) == 1 && SSL_set1_host(ssl, name) == 1)
        SSL_set_verify(ssl, SSL_get_verify_mode(ssl), verifyOnName);
}

int BrokerConnection::verifyOnName(int preverified, X509_STORE_CTX* store) {
    // OpenSSL has checked the chain and, at the broker's own certificate, the
    // name (X509_check_host). A wrong name is told as the library tells it.
    if (!preverified && X509_STORE_CTX_get_error(store) == X509_V_ERR_HOSTNAME_MISMATCH) {
        const auto* ssl = static_cast<const SSL*>(
            X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
        auto* link =
            ssl ? static_cast<BrokerConnection*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl)))
                : nullptr;
        if (link && link->m_lastError.empty())
            link->m_lastError = "Error: host name verification failed.";
    }
    return preverified;
}

void BrokerConnection::onLog(mosquitto*, void* self, int level, const char* message) {
    auto* link = static_cast<BrokerConnection*>(self);
    if (level == MOSQ_LOG_ERR && message && link->m_lastError.empty()) // the first says most
        link->m_lastError = message;
}

} // namespace mqtt
