#pragma once
// What the relay tests share: a fresh working directory for "log.txt",
// watchers on 127.0.0.1, the names the log gives them and the privileged-port
// check.
#include "protocol/Cp1251.h"
#include "tests/support/Skips.h"

#include <QByteArray>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QHostInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <memory>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

// How many failures one box tells: one, or the count it names.
inline qint64 failuresTold(const QString& boxText) {
    const QString count = QStringLiteral("Ошибок журнала: ");
    const qsizetype at = boxText.indexOf(count);
    return at < 0 ? 1 : boxText.mid(at + count.size()).toLongLong();
}

// The log's name for a watcher: its address and host name, or the address
// alone when the system knows no name for it.
inline QString watcherName(const QString& address) {
    const QHostInfo info = QHostInfo::fromName(address);
    const QString host = info.error() == QHostInfo::NoError ? info.hostName() : QString();
    return host.isEmpty() || host == address ? address
                                             : address + QStringLiteral(" (") + host + ")";
}

// A log entry of the console's own words (UTF-8 here), as the file holds it.
inline QByteArray entry(const char* utf8) {
    return cp1251::encode(QString::fromUtf8(utf8));
}

inline QByteArray watcherEntry(const char* utf8Prefix, const QString& address = "127.0.0.1") {
    return cp1251::encode(QString::fromUtf8(utf8Prefix) + watcherName(address));
}

// What a watcher receives for these report lines: each ended by CR LF.
inline QByteArray relayed(const QList<QByteArray>& lines) {
    QByteArray out;
    for (const QByteArray& line : lines)
        out += line + "\r\n";
    return out;
}

// The test runs in a directory of its own, so "log.txt" lands there.
class WorkDir {
public:
    WorkDir() : m_previous(QDir::currentPath()) { QDir::setCurrent(m_dir.path()); }
    ~WorkDir() { QDir::setCurrent(m_previous); }
    WorkDir(const WorkDir&) = delete;
    WorkDir& operator=(const WorkDir&) = delete;
    QString path() const { return m_dir.path(); }
    QString logPath() const { return m_dir.filePath(QStringLiteral("log.txt")); }
    // The log's bytes as they lie on disk.
    QByteArray log() const {
        QFile file(logPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The entries with their time prefixes cut off (each "[hh:mm:ss] ").
    QList<QByteArray> entries() const {
        QList<QByteArray> out;
        for (const QByteArray& line : log().split('\n')) {
            if (line.isEmpty())
                continue;
            const QByteArray entry = line.endsWith('\r') ? line.chopped(1) : line;
            out << (entry.startsWith('[') && entry.size() >= 11 ? entry.mid(11) : entry);
        }
        return out;
    }

private:
    QString m_previous;
    QTemporaryDir m_dir;
};

// A relay watcher: everything that arrives is kept.
class Watcher : public QObject {
public:
    QTcpSocket socket;
    QByteArray received;
    explicit Watcher(quint16 port, const QHostAddress& to = QHostAddress(QHostAddress::LocalHost),
                     const QHostAddress& from = QHostAddress()) {
        connect(&socket, &QTcpSocket::readyRead, this, [this] { received += socket.readAll(); });
        if (!from.isNull())
            socket.bind(from);
        socket.connectToHost(to, port);
    }
};

// A watcher that never reads, with a small receive window so that the
// server's backlog builds up soon.
class StalledWatcher {
public:
    explicit StalledWatcher(quint16 port) : m_fd(::socket(AF_INET, SOCK_STREAM, 0)) {
        const int window = 4096;
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = ::connect(m_fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0;
    }
    ~StalledWatcher() { ::close(m_fd); }
    StalledWatcher(const StalledWatcher&) = delete;
    StalledWatcher& operator=(const StalledWatcher&) = delete;
    bool connected() const { return m_connected; }

private:
    int m_fd = -1;
    bool m_connected = false;
};

// Binding below 1024 needs root or CAP_NET_BIND_SERVICE, and another program
// may hold the port (outside a private network namespace).
inline QAbstractSocket::SocketError listenError(quint16 port) {
    QTcpServer probe;
    if (probe.listen(QHostAddress::Any, port))
        return QAbstractSocket::UnknownSocketError;
    return probe.serverError();
}

#define SKIP_WITHOUT_PORT(port)                                                                    \
    do {                                                                                           \
        const auto error = listenError(port);                                                      \
        if (error == QAbstractSocket::SocketAccessError)                                           \
            SKIP_OR_FAIL("listening below 1024 needs CAP_NET_BIND_SERVICE");                       \
        if (error == QAbstractSocket::AddressInUseError)                                           \
            SKIP_OR_FAIL("the port is taken by another program");                                  \
    } while (false)
