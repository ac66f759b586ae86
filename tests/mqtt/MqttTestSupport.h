#pragma once
// What the MQTT tests share: a real mosquitto broker started on free ports of
// 127.0.0.1 from a configuration the test writes, a subscriber over
// libmosquitto that records what arrives, certificates made with openssl, and
// the process's CPU time read from /proc/self/stat.
#include "mqtt/HostLookup.h"
#include "mqtt/MqttOptions.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <csignal>
#include <mosquitto.h>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace mqtttest {

inline quint16 freePort() {
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 0;
    return server.serverPort();
}

inline bool portAccepts(quint16 port) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(200);
}

inline QString userName() {
    const passwd* pw = ::getpwuid(::geteuid());
    return pw ? QString::fromLocal8Bit(pw->pw_name) : QStringLiteral("root");
}

// Runs a tool to its end within `ms`; true when it ended with status 0.
inline bool run(const QString& program, const QStringList& arguments, int ms = 20000) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, arguments);
    if (!p.waitForFinished(ms)) {
        p.kill();
        p.waitForFinished(2000);
        return false;
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning("%s failed: %s", qPrintable(program), p.readAll().constData());
        return false;
    }
    return true;
}

// A mosquitto broker in a directory of its own. The ports are chosen when it
// is made, so the test can write them into its configuration.
class Broker {
public:
    explicit Broker(int listeners = 1) {
        for (int i = 0; i < listeners; ++i)
            m_ports.push_back(freePort());
    }
    Broker(const Broker&) = delete;
    Broker& operator=(const Broker&) = delete;
    ~Broker() { stop(); }

    quint16 port(int listener = 0) const { return m_ports.at(size_t(listener)); }
    QString dir() const { return m_dir.path(); }
    QString path(const QString& name) const { return m_dir.filePath(name); }

    // Writes the configuration (the test's lines, then the broker's own user
    // and log) and starts the broker; true once every listener accepts.
    bool start(const QStringList& lines) {
        QFile conf(path(QStringLiteral("mosquitto.conf")));
        if (!conf.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        // Run as ourselves: as root it would otherwise drop to the "mosquitto"
        // user, who cannot read the test's directory.
        const QStringList own = {QStringLiteral("user ") + userName(),
                                 QStringLiteral("log_dest file ") + path("broker.log"),
                                 QStringLiteral("log_type error"),
                                 QStringLiteral("log_type warning"),
                                 QStringLiteral("log_type notice"),
                                 QStringLiteral("log_type information")};
        conf.write((lines + own).join(QLatin1Char('\n')).toUtf8() + '\n');
        conf.close();
        return restart();
    }
    // Starts the broker again with the configuration it had.
    bool restart() {
        m_process.start(QStringLiteral(MOSQUITTO_BROKER),
                        {QStringLiteral("-c"), path(QStringLiteral("mosquitto.conf"))});
        if (!m_process.waitForStarted(5000))
            return false;
        QDeadlineTimer ready(10000);
        for (quint16 port : m_ports) {
            while (!portAccepts(port)) {
                if (ready.hasExpired() || m_process.state() != QProcess::Running) {
                    qWarning("broker did not start:\n%s", log().constData());
                    return false;
                }
                QTest::qWait(20); // the console under test keeps running
            }
        }
        return true;
    }
    // SIGTERM, as a service manager stops it; it saves its persistence then.
    void stop() {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        // Waits with the event loop running: the console under test must not stall.
        QDeadlineTimer stopped(10000);
        while (m_process.state() != QProcess::NotRunning && !stopped.hasExpired())
            QTest::qWait(20);
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    // SIGSTOP and SIGCONT: a broker that stops reading, as an overloaded one
    // does, and takes up again where it left off.
    void pause() { ::kill(pid_t(m_process.processId()), SIGSTOP); }
    void resume() { ::kill(pid_t(m_process.processId()), SIGCONT); }
    // SIGKILL: the broker dies without a word, as in a crash or a power cut.
    void kill() {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    QByteArray log() const {
        QFile f(path(QStringLiteral("broker.log")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private:
    QTemporaryDir m_dir;
    std::vector<quint16> m_ports;
    QProcess m_process;
};

// A subscriber on 127.0.0.1 that records every message. With an id its
// session outlives its connection (and, with broker persistence, a broker
// restart), so nothing published while it is away is lost to it.
class Subscriber {
public:
    struct Message {
        QByteArray topic;
        QByteArray payload;
        bool retained = false;
    };

    Subscriber(quint16 port, const QByteArray& filter, const QByteArray& id = {})
        : m_filter(filter) {
        mosquitto_lib_init();
        m_mosq = mosquitto_new(id.isEmpty() ? nullptr : id.constData(), id.isEmpty(), this);
        mosquitto_connect_callback_set(m_mosq, onConnect);
        mosquitto_subscribe_callback_set(m_mosq, onSubscribe);
        mosquitto_message_callback_set(m_mosq, onMessage);
        mosquitto_reconnect_delay_set(m_mosq, 1, 1, false);
        // The library's own thread inherits a blocked SIGPIPE; this thread
        // keeps its mask, so the console under test must block it itself.
        sigset_t pipe, old;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, &old);
        mosquitto_connect_async(m_mosq, "127.0.0.1", port, 10);
        mosquitto_loop_start(m_mosq);
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
    }
    Subscriber(const Subscriber&) = delete;
    Subscriber& operator=(const Subscriber&) = delete;
    ~Subscriber() {
        mosquitto_disconnect(m_mosq);
        mosquitto_loop_stop(m_mosq, false);
        mosquitto_destroy(m_mosq);
    }

    bool subscribed() const { return m_subscribed.load(); }
    std::vector<Message> messages() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_messages;
    }
    size_t size() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_messages.size();
    }
    QList<QByteArray> payloads(const QByteArray& topic, size_t from = 0) const {
        std::lock_guard<std::mutex> lock(m_mutex);
        QList<QByteArray> out;
        for (size_t i = from; i < m_messages.size(); ++i) {
            if (m_messages[i].topic == topic)
                out << m_messages[i].payload;
        }
        return out;
    }
    std::optional<QByteArray> last(const QByteArray& topic) const {
        const QList<QByteArray> all = payloads(topic);
        return all.isEmpty() ? std::nullopt : std::optional<QByteArray>(all.last());
    }

private:
    static void onConnect(mosquitto* mosq, void* self, int rc) {
        if (rc == 0)
            mosquitto_subscribe(mosq, nullptr, static_cast<Subscriber*>(self)->m_filter, 1);
    }
    static void onSubscribe(mosquitto*, void* self, int, int, const int*) {
        static_cast<Subscriber*>(self)->m_subscribed.store(true);
    }
    static void onMessage(mosquitto*, void* self, const mosquitto_message* m) {
        auto* s = static_cast<Subscriber*>(self);
        std::lock_guard<std::mutex> lock(s->m_mutex);
        s->m_messages.push_back({QByteArray(m->topic),
                                 QByteArray(static_cast<const char*>(m->payload), m->payloadlen),
                                 m->retain});
    }

    QByteArray m_filter;
    mosquitto* m_mosq = nullptr;
    std::atomic<bool> m_subscribed{false};
    mutable std::mutex m_mutex;
    std::vector<Message> m_messages;
};

// A certificate authority; broker certificates signed by it: "server" for
// 127.0.0.1, "named" for the name localhost, "stranger" for another name;
// and a second authority that signed nothing the broker holds.
inline bool makeCertificates(const QString& dir) {
    const QString openssl = QStringLiteral(OPENSSL_TOOL);
    const auto f = [&](const QString& name) { return dir + QLatin1Char('/') + name; };
    const QStringList ec = {QStringLiteral("-newkey"), QStringLiteral("ec"),
                            QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:P-256"),
                            QStringLiteral("-nodes")};
    const auto server = [&](const QString& name, const QString& subject, const QByteArray& alt) {
        QFile ext(f(name + ".ext"));
        if (!ext.open(QIODevice::WriteOnly))
            return false;
        ext.write("subjectAltName=" + alt + "\n");
        ext.close();
        return run(openssl, QStringList{"req"} + ec +
                                QStringList{"-keyout", f(name + ".key"), "-out", f(name + ".csr"),
                                            "-subj", "/CN=" + subject}) &&
               run(openssl, {"x509", "-req", "-in", f(name + ".csr"), "-CA", f("ca.crt"), "-CAkey",
                             f("ca.key"), "-CAcreateserial", "-out", f(name + ".crt"), "-days", "2",
                             "-extfile", f(name + ".ext")});
    };
    return run(openssl, QStringList{"req", "-x509"} + ec +
                            QStringList{"-keyout", f("ca.key"), "-out", f("ca.crt"), "-days", "2",
                                        "-subj", "/CN=Test workshop CA"}) &&
           run(openssl, QStringList{"req", "-x509"} + ec +
                            QStringList{"-keyout", f("other.key"), "-out", f("other.crt"), "-days",
                                        "2", "-subj", "/CN=Some other CA"}) &&
           server("server", "127.0.0.1", "IP:127.0.0.1") &&
           server("named", "localhost", "DNS:localhost") &&
           server("stranger", "broker.other.example", "DNS:broker.other.example");
}

// Listener lines for `port` on each address the name localhost has (the
// loopback's, 127.0.0.1 first), so that a client that asks for localhost
// finds the broker whichever address the system gives it first.
inline QStringList localhostListeners(quint16 port) {
    QStringList lines = {QStringLiteral("listener %1 127.0.0.1").arg(port)};
    for (const std::string& address : mqtt::HostLookup::systemResolve("localhost").addresses) {
        const QString line = QStringLiteral("listener %1 %2").arg(port).arg(address.c_str());
        if (!lines.contains(line))
            lines << line;
    }
    return lines;
}

// Writes `text` to a file of `mode`.
inline bool writeFile(const QString& path, const QByteArray& text, QFile::Permissions mode) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    f.write(text);
    f.close();
    return f.setPermissions(mode);
}

// The process's CPU time, all threads, from /proc/self/stat.
inline double cpuSeconds() {
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    // Fields after the command name in parentheses: state is field 3, utime 14, stime 15.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    const double ticks = double(::sysconf(_SC_CLK_TCK));
    return (fields.at(11).toDouble() + fields.at(12).toDouble()) / ticks;
}

// CPU time of this process's threads of that name, from /proc/self/task.
inline double threadCpuSeconds(const QByteArray& name) {
    double seconds = 0;
    const double ticks = double(::sysconf(_SC_CLK_TCK));
    for (const QString& task :
         QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(task));
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != name ||
            !stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() >= 13)
            seconds += (fields.at(11).toDouble() + fields.at(12).toDouble()) / ticks;
    }
    return seconds;
}

// The process's resident memory, from /proc/self/status, in KiB.
inline long rssKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return 0;
}

inline mqtt::Settings settings(quint16 port, const QString& name = QStringLiteral("mill")) {
    mqtt::Settings s;
    s.host = QStringLiteral("127.0.0.1");
    s.port = port;
    s.name = name;
    return s;
}

} // namespace mqtttest
