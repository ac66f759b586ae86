/*
 * Turns the text of a recorded serial exchange back into entries, one line at a time, and formats
 * stamps and line text the other way. A line is a local time with its UTC offset, a direction sign
 * and the bytes sent or received, kept as UTF-8 with backslash escapes and converted here to
 * Windows-1251 bytes. RecordReader opens a file only if its ownership and permissions pass, then
 * next() finds a line end in a buffer that fill() tops up, and hands the line to
 * parseRecordLine(). A malformed line is stepped over, so reading can go on after it; rewind()
 * starts again from the first byte.
 */
#include "serial/Record.h"

#include "protocol/Cp1251.h"
#include "protocol/ShownBytes.h"

#include <QCoreApplication>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace serial {
namespace {

// "2026-12-21T14:05:09.120+01:00", then " > " or " < ".
constexpr std::size_t kStampLength = 29;

// The caller must have checked that the text reaches at + count. Signs and blanks are refused like
// any other non-digit, and out may hold a partial number after a failure.
bool digits(std::string_view text, std::size_t at, std::size_t count, int& out) {
    out = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        out = out * 10 + (text[i] - '0');
    }
    return true;
}

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
std::int64_t daysFromCivil(int y, int m, int d) {
    // Years are counted from March, so that a leap day falls at the end of its year: January and
    // February belong to the year before. For 1970-01-01 this gives year 1969, era 4, year of era
    // 369, day of year 306 and day of era 135080; 4 * 146097 + 135080 - 719468 is 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = int(y - era * 400);
    // The month counts from March as 0, and (153 * month + 2) / 5 is the number of days before it:
    // 0 for March, 31 for April, 61 for May.
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The month must already be 1 to 12, since it indexes the table unchecked.
int daysInMonth(int y, int m) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : kDays[m - 1];
}

// Takes only the exact fixed-width form; the outputs are written after every check has passed, so
// a refused stamp leaves them as they were.
bool parseStamp(std::string_view s, std::int64_t& utcMs, int& offsetMinutes) {
    if (s.size() != kStampLength)
        return false;
    int year, month, day, hour, minute, second, millis, offHours, offMinutes;
    if (s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':' ||
        s[19] != '.' || (s[23] != '+' && s[23] != '-') || s[26] != ':')
        return false;
    if (!digits(s, 0, 4, year) || !digits(s, 5, 2, month) || !digits(s, 8, 2, day) ||
        !digits(s, 11, 2, hour) || !digits(s, 14, 2, minute) || !digits(s, 17, 2, second) ||
        !digits(s, 20, 3, millis) || !digits(s, 24, 2, offHours) || !digits(s, 27, 2, offMinutes))
        return false;
    // The month is tested before daysInMonth() uses it, so the order of these conditions matters.
    // A second of 60 is let through for leap seconds and comes out as the first second of the next
    // minute.
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 ||
        minute > 59 || second > 60 || offHours > 23 || offMinutes > 59)
        return false;
    offsetMinutes = (offHours * 60 + offMinutes) * (s[23] == '-' ? -1 : 1);
    const std::int64_t local =
        ((daysFromCivil(year, month, day) * 24 + hour) * 60 + minute) * 60 + second;
    // The offset is what local time is ahead of UTC, so it is subtracted: 14:05:09.120+01:00
    // becomes 13:05:09.120 UTC. The sum is in seconds until here, which is why the milliseconds
    // are added last.
    utcMs = (local - std::int64_t(offsetMinutes) * 60) * 1000 + millis;
    return true;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The Windows-1251 byte of a character, if it has one.
std::optional<char> byteOf(char32_t c) {
    if (c < 0x80)
        return char(c);
    // The letters from А to я lie in one run in both encodings, so they need no search: Я, U+042F,
    // is 0xC0 + 0x1F = 0xDF.
    if (c >= 0x0410 && c <= 0x044F)
        return char(0xC0 + (c - 0x0410));
    // The other characters, such as Ё, are scattered over the upper half, so the decoding table is
    // searched backwards for them.
    for (int b = 0x80; b < 0x100; ++b)
        if (cp1251::toUnicode(static_cast<unsigned char>(b)) == c)
            return char(b);
    return std::nullopt;
}

// One UTF-8 sequence at `text[i]`, strictly (no overlong forms, no
// surrogates); advances `i` past it.
std::optional<char32_t> utf8At(std::string_view text, std::size_t& i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    int extra = 0;
    char32_t c = 0;
    char32_t least = 0;
    // Leads 0xC0 and 0xC1 could only begin overlong forms, and those above 0xF4 only values past
    // U+10FFFF, so neither is accepted. As an example, D0 AF gives 0x10 from the lead, then 0x10
    // << 6 | 0x2F = U+042F.
    if (lead >= 0xC2 && lead <= 0xDF) {
        extra = 1;
        c = lead & 0x1F;
        least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2;
        c = lead & 0x0F;
        least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3;
        c = lead & 0x07;
        least = 0x10000;
    } else {
        return std::nullopt;
    }
    // A sequence cut off by the end of the text is refused before its missing bytes are read.
    if (i + std::size_t(extra) >= text.size())
        return std::nullopt;
    for (int k = 1; k <= extra; ++k) {
        const auto next = static_cast<unsigned char>(text[i + std::size_t(k)]);
        if ((next & 0xC0) != 0x80)
            return std::nullopt;
        c = (c << 6) | (next & 0x3F);
    }
    // The lead alone does not rule out every overlong form: E0 80 80 passes the range test above
    // and is caught here by the least value for its length.
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return std::nullopt;
    i += std::size_t(extra) + 1;
    return c;
}

// Lets a caller record the reason and return false in one statement; a null why means that nobody
// wants the reason.
bool fail(std::string* why, const char* text) {
    if (why)
        *why = text;
    return false;
}

// Rebuilds the bytes of the line from its written form. On failure out keeps what was decoded
// before the bad character, so it must not be used then.
bool parseText(std::string_view text, std::string& out, std::string* why) {
    out.clear();
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\') {
            if (i + 1 < text.size() && text[i + 1] == '\\') {
                out += '\\';
                i += 2;
                continue;
            }
            // All four characters of \xHH must be present before the digits are read. For \x1B,
            // high is 1 and low is 11, giving 27; the -1 of a bad digit carries over to low, so
            // one test covers both.
            const int high = i + 3 < text.size() && text[i + 1] == 'x' ? hexValue(text[i + 2]) : -1;
            const int low = high >= 0 ? hexValue(text[i + 3]) : -1;
            if (low < 0)
                return fail(why, "a backslash that is neither \\\\ nor \\xHH");
            out += char(high * 16 + low);
            i += 4;
            continue;
        }
        // Control bytes must be written as escapes, so a raw tab makes the line malformed.
        if (byte < 0x20 || byte == 0x7F)
            return fail(why, "a control character that is not escaped");
        if (byte < 0x80) {
            out += c;
            ++i;
            continue;
        }
        const std::optional<char32_t> unicode = utf8At(text, i);
        if (!unicode)
            return fail(why, "not UTF-8");
        const std::optional<char> single = byteOf(*unicode);
        if (!single)
            return fail(why, "a character Windows-1251 does not have");
        out += *single;
    }
    return true;
}

} // namespace

// Accepts one line without its LF, and drops a single CR left by CRLF line ends. A CR that belongs
// to the recorded bytes is not affected, because it is written as \x0D.
std::optional<RecordEntry> parseRecordLine(std::string_view text, std::string* why) {
    if (!text.empty() && text.back() == '\r')
        text.remove_suffix(1);
    // An empty line ends "stamp < " in a space, which a copy may have lost.
    if (text.size() < kStampLength + 2 || text[kStampLength] != ' ' ||
        (text[kStampLength + 1] != '>' && text[kStampLength + 1] != '<') ||
        (text.size() > kStampLength + 2 && text[kStampLength + 2] != ' ')) {
        fail(why, "no time stamp and direction (\"2026-12-21T14:05:09.120+01:00 < \")");
        return std::nullopt;
    }
    RecordEntry entry;
    if (!parseStamp(text.substr(0, kStampLength), entry.utcMs, entry.offsetMinutes)) {
        fail(why, "the time stamp is not a date and time");
        return std::nullopt;
    }
    // Only the two signs can reach this point, so whatever is not '>' is '<'.
    entry.direction = text[kStampLength + 1] == '>' ? Direction::Sent : Direction::Received;
    const std::string_view line =
        text.size() > kStampLength + 3 ? text.substr(kStampLength + 3) : std::string_view();
    if (!parseText(line, entry.line, why))
        return std::nullopt;
    return entry;
}

// Works on the UTF-8 form so that multi-byte characters pass through unchanged, while each ASCII
// byte is left to shown::appendAscii.
std::string shownRecordText(std::string_view line) {
    const QByteArray text = cp1251::decode(line).toUtf8();
    std::string out;
    out.reserve(std::size_t(text.size()));
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80)
            out += c; // a UTF-8 character's byte
        else
            shown::appendAscii(out, byte);
    }
    return out;
}

// The inverse of parseStamp(): it shifts to local time first, then splits that into a date and a
// time of day. With utcMs 0 and an offset of 60 it yields 1970-01-01T01:00:00.000+01:00.
std::string recordStamp(std::int64_t utcMs, int offsetMinutes) {
    const std::int64_t local = utcMs + std::int64_t(offsetMinutes) * 60000;
    // Division truncates toward zero, so times before 1970 are rounded down by hand: -1 ms belongs
    // to day -1, leaving 86399999 ms in the day, which is 23:59:59.999.
    std::int64_t days = local >= 0 ? local / 86400000 : -((-local + 86399999) / 86400000);
    const std::int64_t inDay = local - days * 86400000;
    // Civil date from days since the epoch.
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int doe = int(days - era * 146097);
    // Takes out the leap days gathered so far, so that dividing by 365 gives the year within the
    // 400-year era.
    const int yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int mp = (5 * doy + 2) / 153;
    const int day = doy - (153 * mp + 2) / 5 + 1;
    // Goes back from months counted from March: 0 to 9 are March to December, 10 and 11 are
    // January and February, which belong to the next civil year and so add one below.
    const int month = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t year = yoe + era * 400 + (month <= 2);
    const int offset = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
    char out[64];
    std::snprintf(out, sizeof out, "%04lld-%02d-%02dT%02d:%02d:%02d.%03d%c%02d:%02d",
                  static_cast<long long>(year), month, day, int(inDay / 3600000),
                  int(inDay / 60000 % 60), int(inDay / 1000 % 60), int(inDay % 1000),
                  offsetMinutes < 0 ? '-' : '+', offset / 60, offset % 60);
    return out;
}

bool parseRecordStamp(std::string_view stamp, std::int64_t& utcMs, int& offsetMinutes) {
    return parseStamp(stamp, utcMs, offsetMinutes);
}

namespace {

// The catalogue's context of the refusals' texts.
struct Texts {
    Q_DECLARE_TR_FUNCTIONS(Record)
};

// What a record may be besides a regular file of the user's own that only
// the user may write: one the user's group may write too, as the record
// writes it (Capture), and one with other names, which change nothing read.
constexpr files::Allowed kTaken{files::Allow::GroupWriters, files::Allow::OtherNames};

} // namespace

// The outcome goes to refused whether or not the open succeeds. On success the reader takes over
// the descriptor, and its size is the one found at opening, so later growth of the file is not in
// it.
std::unique_ptr<RecordReader> RecordReader::open(const std::string& path, files::Refused& refused) {
    files::Opened opened = files::openOwn(path.c_str(), files::Access::Read, kTaken);
    refused = opened.why;
    if (!opened.ok())
        return nullptr;
    const auto size = std::uint64_t(opened.why.status.st_size);
    return std::unique_ptr<RecordReader>(new RecordReader(std::move(opened.fd), size));
}

// The same open with the reason as text; error is left alone on success.
std::unique_ptr<RecordReader> RecordReader::open(const std::string& path, std::string& error) {
    files::Refused refused;
    std::unique_ptr<RecordReader> reader = open(path, refused);
    if (!reader)
        error = refusalText(refused, path);
    return reader;
}

// Gives the operator's text in the local 8-bit encoding. The result is empty for the refusals that
// kTaken permits and for None.
std::string RecordReader::refusalText(const files::Refused& why, const std::string& path) {
    const struct stat& st = why.status;
    QString text;
    switch (why.refusal) {
    case files::Refusal::SymbolicLink:
        text = Texts::tr("это символическая ссылка; запись читается только из файла, "
                         "названного прямо");
        break;
    case files::Refusal::NotRegular:
    case files::Refusal::FifoWithoutReader:
        text = Texts::tr("это не обычный файл");
        break;
    case files::Refusal::AnotherOwner:
        text = Texts::tr("файл принадлежит другому пользователю (uid %1); читается только свой "
                         "файл")
                   .arg(st.st_uid);
        break;
    case files::Refusal::AnyWriters:
        text = Texts::tr("его может изменять любой пользователь (права %1); закройте его: "
                         "chmod o-w %2")
                   .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'))
                   .arg(QString::fromLocal8Bit(path.c_str()));
        break;
    case files::Refusal::Missing:
    case files::Refusal::Failed:
        text = QString::fromLocal8Bit(std::strerror(why.error));
        break;
    case files::Refusal::GroupWriters: // taken
    case files::Refusal::OtherNames:
    case files::Refusal::None:
        break;
    }
    return text.toLocal8Bit().toStdString();
}

// If the seek fails, the buffer and counters stay as they were. Clearing m_eof matters as much as
// the seek, since next() reads nothing more while it is set.
bool RecordReader::rewind() {
    if (::lseek(m_fd.get(), 0, SEEK_SET) != 0)
        return false;
    m_buffer.clear();
    m_start = 0;
    m_eof = false;
    m_lineNumber = 0;
    m_consumed = 0;
    return true;
}

// Drops the consumed front of the buffer and appends at most one block. This moves the bytes and
// sets m_start to 0, so views and absolute positions taken earlier no longer hold; only distances
// from m_start do.
bool RecordReader::fill() {
    if (m_start > 0) {
        m_buffer.erase(0, m_start);
        m_start = 0;
    }
    const std::size_t had = m_buffer.size();
    m_buffer.resize(had + kBlock);
    for (;;) {
        const ssize_t n = ::read(m_fd.get(), m_buffer.data() + had, kBlock);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // Cuts off the room added for the read, so that the unread tail is intact and no
            // filler bytes are taken for data.
            m_buffer.resize(had);
            m_why = std::strerror(errno);
            return false;
        }
        m_buffer.resize(had + std::size_t(n));
        m_eof = n == 0;
        return true;
    }
}

// Returns one line per call and fills entry only for Next::Entry. Line numbers and consumed bytes
// count malformed lines too, so they keep matching the file.
RecordReader::Next RecordReader::next(RecordEntry& entry) {
    std::size_t end = m_buffer.find('\n', m_start);
    while (end == std::string::npos && !m_eof) {
        const std::size_t searched = m_buffer.size() - m_start; // of this line, so far
        // Tested before each further read, so the buffer holds at most kRecordLineMax + kBlock
        // bytes however long a line is.
        if (searched > kRecordLineMax) {
            // Too long to be a record line: skipped to its end unread.
            ++m_lineNumber;
            while (end == std::string::npos && !m_eof) {
                m_consumed += m_buffer.size() - m_start;
                // Marks everything buffered as consumed, so the next fill() discards it and the
                // skipped line never piles up in memory.
                m_start = m_buffer.size();
                if (!fill())
                    return Next::Failed;
                end = m_buffer.find('\n', m_start);
            }
            const std::size_t stop = end == std::string::npos ? m_buffer.size() : end + 1;
            m_consumed += stop - m_start;
            m_start = stop;
            m_why = "longer than any record line";
            return Next::Malformed;
        }
        if (!fill())
            return Next::Failed;
        // fill() has moved the line to the front, but searched is relative to m_start, so the
        // search resumes exactly at the new bytes instead of scanning the line again.
        end = m_buffer.find('\n', m_start + searched);
    }
    if (end == std::string::npos && m_start >= m_buffer.size())
        return Next::End;
    // The last line may lack its LF: a record copied while it was written.
    const std::size_t stop = end == std::string::npos ? m_buffer.size() : end;
    const std::string_view text(m_buffer.data() + m_start, stop - m_start);
    ++m_lineNumber;
    // Counts the LF only when there is one: "abc" with its LF takes 4 bytes, and 3 as an
    // unfinished last line.
    const std::size_t taken = stop - m_start + (end == std::string::npos ? 0 : 1);
    m_consumed += taken;
    std::optional<RecordEntry> parsed = parseRecordLine(text, &m_why);
    // Moves on before the result is looked at, so a malformed line is not met again by the next
    // call.
    m_start += taken;
    if (!parsed)
        return Next::Malformed;
    entry = std::move(*parsed);
    return Next::Entry;
}

} // namespace serial
