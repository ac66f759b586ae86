#pragma once
// The controller's side of a pseudo-terminal for the serial tests: the
// simulator's own pty link (sim::PtyPort), linked into the port folder under
// the wanted COM name, so the console opens it exactly as it would open a real
// device. The test also holds the slave open, so that the tty survives the
// console closing and reopening it, and reads and writes the master.
#include "sim/PtyPort.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QString>
#include <atomic>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

class PtyController {
public:
    PtyController(const QString& portsDir, const QString& name) {
        QFile::remove(portsDir + QLatin1Char('/') + name); // a link left by an earlier run
        auto link = std::make_unique<sim::PtyPort>();
        if (!link->open(portsDir.toStdString(), name.toStdString()) ||
            link->name() != name.toStdString())
            return;
        m_device = QString::fromStdString(link->device());
        // Close-on-exec: a child process must not inherit the line, it would
        // count as another holder.
        m_slave = ::open(link->device().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        m_link = std::move(link);
    }
    PtyController(const PtyController&) = delete;
    PtyController& operator=(const PtyController&) = delete;
    ~PtyController() {
        closeMaster();
        if (m_slave >= 0)
            ::close(m_slave);
    }

    bool ok() const { return m_link && m_slave >= 0; }
    int master() const { return m_link ? m_link->master() : -1; }
    // The test's own descriptor of the console's side: settings, a second reader.
    int slave() const { return m_slave; }
    QString device() const { return m_device; }
    // Bytes waiting in the tty's input queue, whoever holds the other slave end.
    int queuedAtDevice() const {
        int n = 0;
        ::ioctl(m_slave, FIONREAD, &n);
        return n;
    }

    // The controller goes away: its end closes, and its port name with it.
    void closeMaster() { m_link.reset(); }

    bool write(const QByteArray& bytes) {
        qsizetype done = 0;
        QDeadlineTimer deadline(5000);
        while (done < bytes.size() && !deadline.hasExpired()) {
            const ssize_t n =
                ::write(master(), bytes.constData() + done, size_t(bytes.size() - done));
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
            const ssize_t n = ::read(master(), buf, sizeof buf);
            if (n > 0) {
                out.append(buf, n);
                continue;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            pollfd p{master(), POLLIN, 0};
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
            const ssize_t n = ::read(master(), buf, sizeof buf);
            if (n > 0) {
                out.append(buf, n);
                quiet.setRemainingTime(quietMs);
                continue;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            pollfd p{master(), POLLIN, 0};
            ::poll(&p, 1, 2);
        }
        return out;
    }

private:
    std::unique_ptr<sim::PtyPort> m_link;
    int m_slave = -1;
    QString m_device;
};

// A controller that writes `lines` again and again, as fast as the line takes
// them, from a thread of its own until the flood goes.
class PtyFlood {
public:
    PtyFlood(int master, QByteArray lines)
        : m_thread([this, master, lines = std::move(lines)] {
              while (!m_stop) {
                  pollfd p{master, POLLOUT, 0};
                  if (::poll(&p, 1, 10) > 0 &&
                      ::write(master, lines.constData(), size_t(lines.size())) < 0)
                      break;
              }
          }) {}
    PtyFlood(const PtyFlood&) = delete;
    PtyFlood& operator=(const PtyFlood&) = delete;
    ~PtyFlood() {
        m_stop = true;
        m_thread.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
