#pragma once
// Ends the console on SIGTERM, SIGINT and SIGHUP (logout, shutdown, kill,
// Ctrl+C in its terminal) the way the window's close does, from the event
// loop: the handler only writes the signal's number into a socket pair, whose
// notifier runs `end` on the UI thread.
#include <QObject>
#include <QSocketNotifier>
#include <functional>
#include <memory>

class SignalEnd : public QObject {
public:
    // One per process; `end` runs once per signal.
    explicit SignalEnd(std::function<void(int signal)> end);
    SignalEnd(const SignalEnd&) = delete;
    SignalEnd& operator=(const SignalEnd&) = delete;
    // The signals' handling goes back to the default.
    ~SignalEnd() override;

private:
    int m_fds[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::function<void(int)> m_end;
};
