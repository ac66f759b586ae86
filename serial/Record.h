#pragma once
// Reading back a traffic record (the file --capture writes, see Capture.h).
// parseRecordLine is a pure function over one line of the file: its stamp,
// its direction and the line's Windows-1251 bytes exactly as they were sent
// or received (UTF-8 turned back into Windows-1251, \xHH and \\ restored).
// RecordReader streams a file through it a block at a time, so a record of
// any size is read in the same small memory; it opens the file as log.txt is
// opened (no symlink followed, a regular file, the user's own, not writable
// by others) and numbers the lines, so a line that is not a record line is
// told by its number.
#include "files/OwnFile.h"
#include "serial/Capture.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace serial {

struct RecordEntry {
    std::int64_t utcMs = 0; // milliseconds since the epoch
    int offsetMinutes = 0;  // the recording machine's offset from UTC then
    Direction direction = Direction::Received;
    std::string line; // Windows-1251, without its line end
    // The stamp's clock time where it was recorded, in milliseconds of its day.
    std::int64_t localMs() const { return utcMs + std::int64_t(offsetMinutes) * 60000; }
};

// The longest line of a record file that is read; the longest the console
// writes (255 bytes, each escaped as \xHH) is well within it.
inline constexpr std::size_t kRecordLineMax = 16 * 1024;

// One line of a record without its LF (a CR before the LF, left by a copy
// that changed the line ends, is allowed). Empty with the reason in `why`
// when it is not one captureLine could have written.
std::optional<RecordEntry> parseRecordLine(std::string_view text, std::string* why = nullptr);

// `line` (Windows-1251) as a record shows it: UTF-8, a control character as
// \xHH, a backslash as \\. For messages that quote a line.
std::string shownRecordText(std::string_view line);

// "2026-12-21T14:05:09.120+01:00", as the record writes it, and back.
std::string recordStamp(std::int64_t utcMs, int offsetMinutes);
bool parseRecordStamp(std::string_view stamp, std::int64_t& utcMs, int& offsetMinutes);

class RecordReader {
public:
    static constexpr std::size_t kBlock = 64 * 1024;

    // Null when the file may not be read as a record or cannot be read:
    // `refused` says why, for a caller that words it itself.
    static std::unique_ptr<RecordReader> open(const std::string& path, files::Refused& refused);
    // The same, with the reason in the interface's language in `error`.
    static std::unique_ptr<RecordReader> open(const std::string& path, std::string& error);
    static std::string refusalText(const files::Refused& why, const std::string& path);
    ~RecordReader() = default;
    RecordReader(const RecordReader&) = delete;
    RecordReader& operator=(const RecordReader&) = delete;

    enum class Next { Entry, End, Malformed, Failed };
    // The next line into `entry`. Malformed: the line numbered lineNumber()
    // is no record line (why() says why) and reading may go on past it;
    // Failed: the file could not be read further (why()).
    Next next(RecordEntry& entry);
    // The number of the line last returned, from 1.
    std::uint64_t lineNumber() const { return m_lineNumber; }
    const std::string& why() const { return m_why; }
    // Bytes of the file taken so far, and its size at the open.
    std::uint64_t consumed() const { return m_consumed; }
    std::uint64_t size() const { return m_size; }
    // Back to the first line.
    bool rewind();

private:
    RecordReader(files::Descriptor fd, std::uint64_t size) : m_fd(std::move(fd)), m_size(size) {}
    bool fill();

    files::Descriptor m_fd;
    std::uint64_t m_size = 0;
    std::string m_buffer;
    std::size_t m_start = 0; // where the next line starts in m_buffer
    bool m_eof = false;
    std::uint64_t m_lineNumber = 0;
    std::uint64_t m_consumed = 0;
    std::string m_why;
};

} // namespace serial
