#pragma once
// The controller's side of a pseudo-terminal for the serial tests. The slave
// is linked into the port folder under a COM name, so the console opens it
// exactly as it would open a real device. The slave descriptor is kept open so
// that the tty survives the console closing and reopening it.
#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QString>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

class PtyController {
public:
    PtyController(const QString& portsDir, const QString& name) {
        if (::openpty(&m_master, &m_slave, nullptr, nullptr, nullptr) != 0)
            return;
        // A child process must not inherit the line: it would count as another holder.
        ::fcntl(m_master, F_SETFD, FD_CLOEXEC);
        ::fcntl(m_slave, F_SETFD, FD_CLOEXEC);
        termios t{};
        ::tcgetattr(m_slave, &t);
        ::cfmakeraw(&t); // no echo or line editing before the console sets the line up
        ::tcsetattr(m_slave, TCSANOW, &t);
        ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
        QDir().mkpath(portsDir);
        m_link = portsDir + QLatin1Char('/') + name;
        QFile::remove(m_link);
        QFile::link(QString::fromLocal8Bit(::ttyname(m_slave)), m_link);
    }
    PtyController(const PtyController&) = delete;
    PtyController& operator=(const PtyController&) = delete;
    ~PtyController() {
        closeMaster();
        if (m_slave >= 0)
            ::close(m_slave);
        QFile::remove(m_link);
    }

    bool ok() const { return m_master >= 0 && QFile::exists(m_link); }
    int master() const { return m_master; }
    // The test's own descriptor of the console's side: settings, a second reader.
    int slave() const { return m_slave; }
    QString device() const { return QFile::symLinkTarget(m_link); }
    // Bytes waiting in the tty's input queue, whoever holds the other slave end.
    int queuedAtDevice() const {
        int n = 0;
        ::ioctl(m_slave, FIONREAD, &n);
        return n;
    }

    void closeMaster() {
        if (m_master >= 0)
            ::close(m_master);
        m_master = -1;
    }

    bool write(const QByteArray& bytes) {
        qsizetype done = 0;
        QDeadlineTimer deadline(5000);
        while (done < bytes.size() && !deadline.hasExpired()) {
            const ssize_t n =
                ::write(m_master, bytes.constData() + done, size_t(bytes.size() - done));
            if (n > 0)
                done += n;
            else
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return done == bytes.size();
    }

    // Reads until `count` bytes have come or the time is up; the UI loop keeps
    // running meanwhile, since the console's writer hands over to it.
    QByteArray read(qsizetype count, int timeoutMs = 5000) {
        QByteArray out;
        QDeadlineTimer deadline(timeoutMs);
        char buf[4096];
        while (out.size() < count && !deadline.hasExpired()) {
            const ssize_t n = ::read(m_master, buf, sizeof buf);
            if (n > 0) {
                out.append(buf, n);
                continue;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            pollfd p{m_master, POLLIN, 0};
            ::poll(&p, 1, 2);
        }
        return out;
    }

    // Everything that comes until the line has been quiet for `quietMs`.
    QByteArray readUntilQuiet(int quietMs = 300) {
        QByteArray out;
        QDeadlineTimer quiet(quietMs);
        char buf[4096];
        while (!quiet.hasExpired()) {
            const ssize_t n = ::read(m_master, buf, sizeof buf);
            if (n > 0) {
                out.append(buf, n);
                quiet.setRemainingTime(quietMs);
                continue;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            pollfd p{m_master, POLLIN, 0};
            ::poll(&p, 1, 2);
        }
        return out;
    }

private:
    int m_master = -1;
    int m_slave = -1;
    QString m_link;
};
