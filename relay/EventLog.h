#pragma once
// The event log "log.txt": one "[hh:mm:ss] "-prefixed line per connection
// event, Windows-1251 bytes, CR LF line ends. The file is opened and closed for
// every entry, so other programs may move or delete it between entries. It is
// never opened through a symbolic link, and only as a regular file.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTime>
#include <functional>
#include <vector>

namespace eventlog {

inline constexpr const char* kFileName = "log.txt";

// The bytes of one entry: the time prefix, the text in Windows-1251 with every
// LF (the caller's own included) written as CR LF, and the closing CR LF.
QByteArray entry(const QTime& time, const QString& text);

enum class Result { Written, OpenFailed, WriteFailed, CloseFailed };

// Appends the bytes to the file, creating it when missing.
Result append(const char* path, const QByteArray& bytes);

// How the log's failures reach the operator. A failure of the operator's own
// action is shown at once, as its answer. One that the network caused (a
// watcher connecting, leaving, talking, being cut) is shown from the event
// loop, never from inside the socket's handler. One box is open at a time:
// failures while it is open are counted and told in the next one.
class Alerts : public QObject {
public:
    enum class Origin { Operator, Network };
    using Show = std::function<void(const QString& text)>; // a modal box

    explicit Alerts(Show show, QObject* parent = nullptr);

    void report(Result result, Origin origin);
    // Failures reported since start, and those told in a box so far.
    qint64 failures() const { return m_failures; }
    qint64 told() const { return m_told; }
    bool boxOpen() const { return m_open; }

private:
    void post();
    void showUntold();

    Show m_show;
    std::vector<QString> m_texts; // what the untold failures say, each once
    qint64 m_untold = 0;
    qint64 m_failures = 0;
    qint64 m_told = 0;
    bool m_open = false;
    bool m_posted = false;
};

} // namespace eventlog
