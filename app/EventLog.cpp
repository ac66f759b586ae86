/*
 * Formats log entries as bytes and appends such bytes to a file, as two separate steps, so an
 * entry can be built without touching the disk.
 */
#include "EventLog.h"

#include "Cp1251.h"

#include <cstdio>

namespace eventlog {

QByteArray entry(const QTime& time, const QString& text) {
    QByteArray line = cp1251::encode(time.toString(QStringLiteral("[hh:mm:ss] ")) + text);
    // Added before the loop, so that the closing LF gets its CR the same way as those inside the
    // text.
    line.append('\n');
    QByteArray out;
    out.reserve(line.size() + 8);
    for (const char c : line) {
        if (c == '\n')
            out.append('\r');
        out.append(c);
    }
    return out;
}

Result append(const char* path, const QByteArray& bytes) {
    std::FILE* file = std::fopen(path, "ab");
    if (!file)
        return Result::OpenFailed;
    // A short write surfaces at fclose, which flushes the buffer.
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), file);
    return std::fclose(file) == 0 ? Result::Written : Result::CloseFailed;
}

} // namespace eventlog
