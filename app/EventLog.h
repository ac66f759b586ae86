#pragma once
// The event log "log.txt": one "[hh:mm:ss] "-prefixed line per connection
// event, Windows-1251 bytes, CR LF line ends. The file is opened and closed for
// every entry, so other programs may move or delete it between entries.
#include <QByteArray>
#include <QString>
#include <QTime>

namespace eventlog {

inline constexpr const char* kFileName = "log.txt";

// The bytes of one entry: the time prefix, the text in Windows-1251 with every
// LF (the caller's own included) written as CR LF, and the closing CR LF.
QByteArray entry(const QTime& time, const QString& text);

enum class Result { Written, OpenFailed, CloseFailed };

// Appends the bytes to the file, creating it when missing.
Result append(const char* path, const QByteArray& bytes);

} // namespace eventlog
