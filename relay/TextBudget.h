#pragma once
// How much of what one watcher sends reaches the log. A watcher's text is only
// ever logged, so a peer that sends without pause must not be able to fill the
// disk or keep the window busy writing: each watcher has a budget of
// kBytesPerSecond (a bucket that refills continuously and holds one second's
// worth), every entry costs kEntryCost on top of its text (so that one byte at
// a time cannot make thousands of entries a second), and a line of its text is
// kept up to kLineMax bytes. Whatever does not fit is dropped and counted;
// the caller tells the count once a second.
#include <QByteArray>
#include <chrono>

namespace relay {

class TextBudget {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr qint64 kBytesPerSecond = 4096;
    static constexpr qint64 kEntryCost = 64;
    static constexpr qint64 kLineMax = 1024;

    explicit TextBudget(Clock::time_point now = Clock::now()) : m_refilled(now) {}

    // The part of one read to log now (empty: nothing to log).
    QByteArray take(const QByteArray& text, Clock::time_point now);
    // Bytes dropped since the last call.
    qint64 takeDropped();
    qint64 dropped() const { return m_dropped; }

private:
    void refill(Clock::time_point now);
    void skip(const QByteArray& text, qsizetype from);

    qint64 m_tokens = kBytesPerSecond;
    Clock::time_point m_refilled;
    qint64 m_lineLength = 0; // bytes of the current line so far, across reads
    qint64 m_dropped = 0;
};

} // namespace relay
