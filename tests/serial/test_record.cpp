// Reading a traffic record back: every line the record's writer can make
// parses to the bytes, direction and time it was made from; a line it could
// not have made is refused with its number; the file is opened as log.txt is;
// and a record many times the reader's memory streams through it.
#include "serial/Capture.h"
#include "serial/Record.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using serial::Direction;
using serial::RecordEntry;
using serial::RecordReader;

namespace {

// A fixed moment, so that expected values never depend on the clock. It is 10:45:09.120 UTC by
// default, or 16:15:09.120 in the zone initTestCase sets. Values past 999 carry into the seconds,
// which bigRecordStreams uses to give its lines rising times.
std::chrono::system_clock::time_point someTime(int millis = 120) {
    return std::chrono::system_clock::from_time_t(1797849909) + std::chrono::milliseconds(millis);
}

// system_clock may tick finer than a millisecond. The cast drops the rest, so the result compares
// directly with RecordEntry::utcMs.
std::int64_t epochMs(std::chrono::system_clock::time_point at) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
}

// Takes off one LF at most, so the text handed to the parser is a line without its end. An empty
// string is returned as it is.
std::string withoutLf(std::string line) {
    if (!line.empty() && line.back() == '\n')
        line.pop_back();
    return line;
}

// Returns an empty path if the file can't be opened or is written short. The mode is set
// explicitly to 0600, whatever the umask, because the reader refuses a file that others may write.
QString write(const QTemporaryDir& dir, const char* name, const QByteArray& bytes) {
    const QString path = dir.filePath(QString::fromLatin1(name));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    file.close();
    ::chmod(QFile::encodeName(path).constData(), 0600);
    return path;
}

// The counter is an int because a char could not reach 256 to end the loop. The result holds NUL,
// CR and LF, so callers must pass its length along with its pointer.
std::string allBytes() {
    std::string bytes;
    for (int b = 0; b < 256; ++b)
        bytes += char(b);
    return bytes;
}

// Linux keeps the highest resident size so far in VmHWM. From "VmHWM:   12345 kB", mid(6) drops
// the label, trimming leaves "12345 kB", and the first word gives 12345. The result is -1 when the
// file can't be opened or has no such line.
long peakRssKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

} // namespace

// Qt Test runs initTestCase before the other slots, and calls each _data slot to supply the rows
// of the test it is named after.
class TestRecord : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void roundTrip_data();
    void roundTrip();
    void notARecordLine_data();
    void notARecordLine();
    void tolerantOfCopies();
    void readerNumbersTheLines();
    void fileOpenedAsTheLogIs_data();
    void fileOpenedAsTheLogIs();
    void bigRecordStreams();
};

// POSIX writes the zone's sign the other way round: "IST-5:30" is 5 h 30 min ahead of UTC, the 330
// minutes that roundTrip expects. tzset makes the C library take up the new value before a test
// writes its first stamp.
void TestRecord::initTestCase() {
    // An offset that is not whole hours, so the stamp's zone is read, not assumed.
    qputenv("TZ", "IST-5:30");
    ::tzset();
}

// The line column holds raw bytes as they pass over the port, not the text of the record. The
// writer has to find a form for each that the parser can undo.
void TestRecord::roundTrip_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("sent");
    const std::string bytes = allBytes();
    // Built from pointer and length, since the very first byte is NUL and would end a C string.
    QTest::newRow("every byte 0-255 in a report line")
        << QByteArray(bytes.data(), qsizetype(bytes.size())) << false;
    QTest::newRow("a CR inside a line") << QByteArray("X_POS=1\rY_POS=2") << false;
    // The bytes are a, backslash, x41, two backslashes, b. If the writer left the first backslash
    // bare, the parser would read \x41 as the letter A and the line would come back changed.
    QTest::newRow("a backslash before x stays a backslash") << QByteArray("a\\x41\\\\b") << false;
    QTest::newRow("the longest line sent, every byte escaped") << QByteArray(255, '\x01') << true;
    // In Windows-1251 0xC0 is a Cyrillic letter that UTF-8 writes in two bytes, so 255 bytes on
    // the port become 510 in the record.
    QTest::newRow("the longest line sent, every byte two UTF-8 bytes")
        << QByteArray(255, '\xC0') << true;
    QTest::newRow("an empty line") << QByteArray() << false;
    // 0x98 has no character in Windows-1251, so it can't be written as a letter like its
    // neighbours, yet it must still come back as the same byte.
    QTest::newRow("Cyrillic and the unassigned 0x98")
        << QByteArray("T[0]=\xCF\xF0\xE8\x98\xE2\xE5\xF2") << false;
    QTest::newRow("a sent line") << QByteArray("G100;50;0;0;0") << true;
}

// Goes round in both directions: bytes to record line to entry, then the entry's fields back to
// the stamp and text that were written.
void TestRecord::roundTrip() {
    QFETCH(QByteArray, line);
    QFETCH(bool, sent);
    const Direction direction = sent ? Direction::Sent : Direction::Received;
    const std::string_view bytes(line.constData(), std::size_t(line.size()));
    const std::string written = withoutLf(serial::captureLine(someTime(), direction, bytes));
    std::string why;
    const std::optional<RecordEntry> entry = serial::parseRecordLine(written, &why);
    QVERIFY2(entry, why.c_str());
    QCOMPARE(QByteArray::fromStdString(entry->line), line);
    QVERIFY(entry->direction == direction);
    QCOMPARE(entry->utcMs, epochMs(someTime()));
    QCOMPARE(entry->offsetMinutes, 330);
    // The stamp is 29 characters: 10 for the date, 1 for the T, 8 for the time, 4 for the
    // milliseconds and 6 for the offset.
    QCOMPARE(serial::recordStamp(entry->utcMs, entry->offsetMinutes), written.substr(0, 29));
    // A space, the direction sign and another space follow the stamp, so the text starts at 29 + 3
    // = 32. For an empty line that is exactly the end of the string, which substr accepts.
    QCOMPARE(serial::shownRecordText(entry->line), written.substr(32));
}

// From the month row on, each text is a well-formed line with one thing wrong, so a refusal can be
// put down to that one rule.
void TestRecord::notARecordLine_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("no stamp") << QByteArray("X_POS=1");
    QTest::newRow("an empty line") << QByteArray("");
    QTest::newRow("month 13") << QByteArray("2026-13-21T14:05:09.120+01:00 < X");
    // Day 30 is in range by itself, so the day has to be checked against its month.
    QTest::newRow("the 30th of February") << QByteArray("2026-02-30T14:05:09.120+01:00 < X");
    QTest::newRow("hour 24") << QByteArray("2026-12-21T24:05:09.120+01:00 < X");
    QTest::newRow("no milliseconds") << QByteArray("2026-12-21T14:05:09+01:00 < X");
    QTest::newRow("a direction that is neither") << QByteArray("2026-12-21T14:05:09.120+01:00 = X");
    QTest::newRow("no space after the direction") << QByteArray("2026-12-21T14:05:09.120+01:00 <X");
    QTest::newRow("a raw control character") << QByteArray("2026-12-21T14:05:09.120+01:00 < X\tY");
    QTest::newRow("a lone backslash") << QByteArray("2026-12-21T14:05:09.120+01:00 < X\\");
    QTest::newRow("a backslash before another letter")
        << QByteArray("2026-12-21T14:05:09.120+01:00 < \\n");
    QTest::newRow("\\x with one hex digit") << QByteArray("2026-12-21T14:05:09.120+01:00 < \\x4");
    QTest::newRow("\\x with a digit that is not hex")
        << QByteArray("2026-12-21T14:05:09.120+01:00 < \\x4G");
    // 0xCF opens a two-byte sequence, but 0xF0 is not a continuation byte. These are bare
    // Windows-1251 letters, which the writer would have turned into UTF-8.
    QTest::newRow("invalid UTF-8") << QByteArray("2026-12-21T14:05:09.120+01:00 < \xCF\xF0");
    // Decoded loosely, 0xC0 0xAF gives 0x2F, a plain slash. Accepting it would let two different
    // texts stand for one byte.
    QTest::newRow("an overlong UTF-8 form")
        << QByteArray("2026-12-21T14:05:09.120+01:00 < \xC0\xAF");
    // Valid UTF-8 for U+4E2D, but no single byte on the port could have produced it.
    QTest::newRow("a character Windows-1251 lacks")
        << QByteArray("2026-12-21T14:05:09.120+01:00 < \xE4\xB8\xAD");
}

void TestRecord::notARecordLine() {
    QFETCH(QByteArray, text);
    std::string why;
    QVERIFY(!serial::parseRecordLine(text.toStdString(), &why));
    QVERIFY(!why.empty());
}

void TestRecord::tolerantOfCopies() {
    // A copy that turned the line ends into CR LF, or dropped the space that
    // ends an empty line's stamp, still says the same.
    const auto crlf = serial::parseRecordLine("2026-12-21T14:05:09.120+01:00 > G1;2\r");
    QVERIFY(crlf);
    // The CR at the very end counts as part of the line end, while a control character inside the
    // text is refused.
    QCOMPARE(crlf->line, std::string("G1;2"));
    const auto empty = serial::parseRecordLine("2026-12-21T14:05:09.120-03:00 <");
    QVERIFY(empty);
    QVERIFY(empty->line.empty());
    // The sign covers the whole offset: -03:00 is -(3 * 60) = -180 minutes.
    QCOMPARE(empty->offsetMinutes, -180);
}

// Bad lines are reported and counted without stopping the reader, so the numbers match what an
// editor would show for the same file.
void TestRecord::readerNumbersTheLines() {
    QTemporaryDir dir;
    const std::string good = serial::captureLine(someTime(), Direction::Received, "X_POS=1");
    QByteArray bytes;
    for (int i = 0; i < 3; ++i)
        bytes += QByteArray::fromStdString(good);
    bytes += "not a record line\n";
    bytes += QByteArray::fromStdString(good);
    bytes += QByteArray(int(serial::kRecordLineMax) * 3, 'x') + '\n'; // past the longest read
    bytes += QByteArray::fromStdString(withoutLf(good));              // the last, without LF
    const QString path = write(dir, "traffic.txt", bytes);
    std::string error;
    const auto reader = RecordReader::open(QFile::encodeName(path).toStdString(), error);
    QVERIFY2(reader, error.c_str());

    std::vector<std::pair<RecordReader::Next, std::uint64_t>> seen;
    RecordEntry entry;
    for (;;) {
        const RecordReader::Next next = reader->next(entry);
        if (next == RecordReader::Next::End || next == RecordReader::Next::Failed)
            break;
        seen.emplace_back(next, reader->lineNumber());
    }
    using N = RecordReader::Next;
    const std::vector<std::pair<N, std::uint64_t>> expected = {
        {N::Entry, 1}, {N::Entry, 2},     {N::Entry, 3}, {N::Malformed, 4},
        {N::Entry, 5}, {N::Malformed, 6}, {N::Entry, 7}};
    // Comparing the whole list also checks its length, so a reader that stopped early with Failed
    // is caught here.
    QCOMPARE(seen, expected);
    QCOMPARE(entry.line, std::string("X_POS=1"));
    // The skipped lines and the last one without its LF count as consumed too, so progress reaches
    // the full size.
    QCOMPARE(reader->consumed(), reader->size());

    QVERIFY(reader->rewind());
    QCOMPARE(reader->next(entry), N::Entry);
    QCOMPARE(reader->lineNumber(), std::uint64_t(1));
}

void TestRecord::fileOpenedAsTheLogIs_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("a missing file") << QStringLiteral("missing");
    QTest::newRow("a symbolic link to a record") << QStringLiteral("link");
    QTest::newRow("a FIFO, which would block") << QStringLiteral("fifo");
    QTest::newRow("a folder") << QStringLiteral("folder");
    QTest::newRow("a file others may write") << QStringLiteral("shared");
}

void TestRecord::fileOpenedAsTheLogIs() {
    QFETCH(QString, kind);
    QTemporaryDir dir;
    const QString record = write(
        dir, "real.txt",
        QByteArray::fromStdString(serial::captureLine(someTime(), Direction::Received, "X_POS=1")));
    // Nothing is made at this path for the "missing" kind; the other kinds put their object here.
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("given")));
    if (kind == QLatin1String("link"))
        QCOMPARE(::symlink(QFile::encodeName(record).constData(), path.constData()), 0);
    else if (kind == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(path.constData(), 0600), 0);
    else if (kind == QLatin1String("folder"))
        QCOMPARE(::mkdir(path.constData(), 0700), 0);
    else if (kind == QLatin1String("shared")) {
        QVERIFY(QFile::copy(record, QFile::decodeName(path)));
        QCOMPARE(::chmod(path.constData(), 0666), 0);
    }
    std::string error;
    // Opening a FIFO for reading normally waits for a writer, and there is none, so a reader that
    // did so would hang here.
    QVERIFY(!RecordReader::open(path.toStdString(), error));
    QVERIFY(!error.empty());
    std::string fine;
    // The same kind of content in an ordinary file of mode 0600 opens, which shows that the
    // refusal above came from the path and not from the text.
    QVERIFY2(RecordReader::open(QFile::encodeName(record).toStdString(), fine), fine.c_str());
}

void TestRecord::bigRecordStreams() {
    // A record far larger than the reader may hold goes through it with the
    // process's peak memory all but unchanged: it is read a block at a time.
    constexpr qint64 kRecordBytes = 48 * 1024 * 1024;
    // Loading the 48 MiB record whole would go far past these 8 MiB, while ordinary allocator
    // noise stays below them.
    constexpr long kGrowthKb = 8 * 1024;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.txt"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QByteArray block;
        // The block ends on a whole line just past 1 MiB, so it can be repeated without breaking a
        // line where two copies meet. Every tenth line is a sent one.
        for (int i = 0; block.size() < 1024 * 1024; ++i)
            block += QByteArray::fromStdString(
                serial::captureLine(someTime(i), i % 10 ? Direction::Received : Direction::Sent,
                                    "X_POS=" + std::to_string(i)));
        for (qint64 written = 0; written < kRecordBytes; written += block.size())
            QCOMPARE(file.write(block), block.size());
        ::fchmod(file.handle(), 0600);
    }
    std::string error;
    const auto reader = RecordReader::open(QFile::encodeName(path).toStdString(), error);
    QVERIFY2(reader, error.c_str());
    // Taken after the file was written: the peak does not fall again, so what building the block
    // cost is already in it.
    const long before = peakRssKb();
    QVERIFY(before > 0);
    RecordEntry entry;
    std::uint64_t entries = 0;
    RecordReader::Next next;
    while ((next = reader->next(entry)) == RecordReader::Next::Entry)
        ++entries;
    QCOMPARE(next, RecordReader::Next::End);
    QCOMPARE(reader->consumed(), reader->size());
    // A line here takes at most 44 bytes, 32 before the text, 11 for the text and the LF, and 48
    // MiB of them is more than 1.1 million entries.
    QVERIFY(entries > 1000000);
    const long growth = peakRssKb() - before;
    QVERIFY2(growth < kGrowthKb, qPrintable(QStringLiteral("peak grew by %1 KiB").arg(growth)));
}

QTEST_GUILESS_MAIN(TestRecord)
#include "test_record.moc"
