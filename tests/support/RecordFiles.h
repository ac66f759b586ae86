#pragma once
// Traffic records for the tests that read one back (the replay, the graphs'
// loading): lines as the console's writer makes them, and a file that passes
// the record's file checks (the user's own, not writable by others).
#include "serial/Capture.h"

#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace records {

// The tests' session starts at 2027-01-03T10:00:00.000+03:00.
inline constexpr std::int64_t kStart = 1798963200000 - 3600000;
inline constexpr std::int64_t kMinute = 60000;

// One record line at `utcMs`; the writer stamps in the test's local zone.
inline std::string line(std::int64_t utcMs, serial::Direction direction, std::string_view text) {
    const auto at = std::chrono::system_clock::time_point(std::chrono::milliseconds(utcMs));
    return serial::captureLine(at, direction, text);
}

// Writes `text` to `name` in `dir`, mode 0600; empty when it cannot.
inline QString write(const QTemporaryDir& dir, const QString& name, const std::string& text) {
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(text.data(), qint64(text.size()));
    ::fchmod(file.handle(), 0600);
    return path;
}

// 90 minutes of a session from `start`: x moving one step a minute, the
// heater set to 200 at minute 20 and to 210 at minute 70 and reporting, two
// lines that are no record lines at minutes 40 and 41.
inline std::string ninetyMinutes(std::int64_t start) {
    using serial::Direction;
    std::string text;
    for (int m = 0; m <= 90; ++m) {
        const std::int64_t at = start + m * kMinute;
        text += line(at, Direction::Received, "X_POS=" + std::to_string(m));
        text += line(at + 10, Direction::Received, "T[0]=" + std::to_string(25 + m));
        if (m == 20)
            text += line(at + 20, Direction::Sent, "T200;0");
        if (m == 70)
            text += line(at + 20, Direction::Sent, "T210;0");
        if (m == 40 || m == 41)
            text += "garbage that no console wrote\n";
    }
    return text;
}

} // namespace records
