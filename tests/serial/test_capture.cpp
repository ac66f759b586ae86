// The record of the traffic: each line's form, appending to what the file
// holds, the file kept up to date while the program runs, failures said once,
// what may lie at the path, a file that does not take the lines never
// holding up the caller, and memory bounded by what the record holds.
#include "serial/Capture.h"
#include "tests/support/PlantedPath.h"
#include "tests/support/Skips.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#if defined(__SANITIZE_ADDRESS__)
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

using serial::Capture;
using serial::Direction;

namespace {

std::chrono::system_clock::time_point at(int hour, int minute, int second, int millis) {
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 11;
    t.tm_mday = 21;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = 0;
    return std::chrono::system_clock::from_time_t(timegm(&t)) + std::chrono::milliseconds(millis);
}

QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct Failures {
    std::mutex mutex;
    std::vector<std::string> texts;
    void add(const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex);
        texts.push_back(text);
    }
    size_t count() {
        std::lock_guard<std::mutex> lock(mutex);
        return texts.size();
    }
    // The lines the texts say were not recorded, all told.
    size_t dropped() {
        std::lock_guard<std::mutex> lock(mutex);
        size_t sum = 0;
        for (const std::string& text : texts) {
            const size_t at = text.find(" lines not recorded");
            if (at == std::string::npos)
                continue;
            const size_t from = text.rfind(' ', at - 1) + 1;
            sum += std::stoul(text.substr(from, at - from));
        }
        return sum;
    }
};

constexpr long kMiB = 1024 * 1024;

// What the process holds: VmRSS; under AddressSanitizer, whose allocator
// keeps freed blocks a while and adds its own shadow, the bytes allocated.
long residentBytes() {
#if defined(__SANITIZE_ADDRESS__)
    return long(__sanitizer_get_current_allocated_bytes());
#else
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong() * 1024;
    }
    return 0;
#endif
}

// A FIFO whose reader has it open and reads nothing until told to; then it
// reads to the end and counts the lines.
class StuckReader {
public:
    explicit StuckReader(const std::string& path) {
        if (::mkfifo(path.c_str(), 0600) == 0)
            m_fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    }
    ~StuckReader() {
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool ok() const { return m_fd >= 0; }
    // Reads from now on, until the writer has closed its end.
    void startReading() {
        m_thread = std::thread([this] {
            char buf[65536];
            bool written = false; // the writer had it open: an end of file is its close
            for (;;) {
                const ssize_t n = ::read(m_fd, buf, sizeof buf);
                if (n > 0) {
                    written = true;
                    m_lines += size_t(std::count(buf, buf + n, '\n'));
                } else if (n == 0 && written) {
                    return;
                } else {
                    pollfd p{m_fd, POLLIN, 0};
                    ::poll(&p, 1, 50);
                }
            }
        });
    }
    size_t linesRead() {
        if (m_thread.joinable())
            m_thread.join();
        return m_lines;
    }

private:
    int m_fd = -1;
    std::atomic<size_t> m_lines{0};
    std::thread m_thread;
};

} // namespace

class TestCapture : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void lineForm_data();
    void lineForm();
    void appendsAndKeepsUpWhileRunning();
    void unwritablePathRefusedAtOpen_data();
    void unwritablePathRefusedAtOpen();
    void whatLiesAtThePath_data();
    void whatLiesAtThePath();
    void failedWriteSaidOnce();
    void stuckFileNeverHoldsTheCaller();
    void boundedByWhatItHolds_data();
    void boundedByWhatItHolds();
    void moreThanTheBudgetThroughAWriterThatKeepsUp();
};

void TestCapture::initTestCase() {
    // The stamps are local time; the rows are written for UTC.
    qputenv("TZ", "UTC");
    tzset();
}

void TestCapture::lineForm_data() {
    QTest::addColumn<int>("direction");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("record");
    const QByteArray stamp = "2026-12-21T14:05:09.120+00:00";
    QTest::newRow("a line sent is marked >")
        << int(Direction::Sent) << QByteArray("G100;50;0;0;0") << stamp + " > G100;50;0;0;0\n";
    QTest::newRow("a line received is marked <")
        << int(Direction::Received) << QByteArray("X_POS=12.50") << stamp + " < X_POS=12.50\n";
    QTest::newRow("Windows-1251 becomes UTF-8")
        << int(Direction::Received) << QByteArray("\xD2\xE5\xF1\xF2 \xB9 1")
        << stamp + " < " + QStringLiteral("Тест № 1").toUtf8() + "\n";
    QTest::newRow("a control character is escaped, so a record stays one line")
        << int(Direction::Received) << QByteArray("a\x01\tb\x7F")
        << stamp + " < a\\x01\\x09b\\x7F\n";
    QTest::newRow("a backslash is doubled, so an escape is never ambiguous")
        << int(Direction::Sent) << QByteArray("a\\x01") << stamp + " > a\\\\x01\n";
    QTest::newRow("an empty line is recorded too")
        << int(Direction::Sent) << QByteArray() << stamp + " > \n";
}

void TestCapture::lineForm() {
    QFETCH(int, direction);
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, record);
    const std::string got = serial::captureLine(at(14, 5, 9, 120), Direction(direction),
                                                std::string_view(line.constData(), line.size()));
    QCOMPARE(QByteArray::fromStdString(got), record);
}

void TestCapture::appendsAndKeepsUpWhileRunning() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("traffic.txt"));
    {
        QFile earlier(path);
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier session\n");
    }
    std::string error;
    auto capture = Capture::open(path.toStdString(), error);
    QVERIFY2(capture, error.c_str());
    capture->add(Direction::Sent, "G1;2;3;4;5");
    capture->add(Direction::Received, "X_POS=1");
    // In the file while the capture is still open: within about a second.
    QTRY_VERIFY_WITH_TIMEOUT(contents(path).count('\n') == 3, 15000);
    const QList<QByteArray> lines = contents(path).split('\n');
    QCOMPARE(lines.at(0), QByteArray("earlier session"));
    QVERIFY2(lines.at(1).endsWith(" > G1;2;3;4;5"), lines.at(1));
    QVERIFY2(lines.at(2).endsWith(" < X_POS=1"), lines.at(2));
    QVERIFY(QRegularExpression(
                QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d )"))
                .match(QString::fromUtf8(lines.at(1)))
                .hasMatch());
    capture->add(Direction::Sent, "last");
    capture.reset(); // the end writes what is queued
    QVERIFY(contents(path).endsWith(" > last\n"));
}

void TestCapture::unwritablePathRefusedAtOpen_data() {
    QTest::addColumn<QString>("path");
    QTest::newRow("a folder") << QStringLiteral("/");
    QTest::newRow("a folder that does not exist")
        << QStringLiteral("/nonexistent-folder-of-the-test/traffic.txt");
    QTest::newRow("an empty name") << QString();
}

void TestCapture::unwritablePathRefusedAtOpen() {
    QFETCH(QString, path);
    std::string error;
    QVERIFY(!Capture::open(path.toStdString(), error));
    QVERIFY(!error.empty());
}

void TestCapture::whatLiesAtThePath_data() {
    QTest::addColumn<int>("atPath");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<QString>("reason"); // a part of the refusal's reason
    const auto row = [](const char* name, AtPath at, bool opens, const char* reason = "") {
        QTest::newRow(name) << int(at) << opens << QString::fromUtf8(reason);
    };
    row("a missing file is created with the user's umask", AtPath::Nothing, true);
    row("the user's own file is appended to", AtPath::OwnFile, true);
    row("a file the user's group may write is the user's own still", AtPath::OwnFileGroupWritable,
        true);
    row("a file any user may write is refused, with what to do", AtPath::WorldWritableFile, false,
        "chmod o-w");
    row("a file with a second name elsewhere is refused", AtPath::HardLinkedFile, false,
        "жёстких ссылок: 2");
    row("another user's file is refused", AtPath::OtherUsersFile, false,
        ::geteuid() == 0 ? "другому пользователю" : "");
    row("a symbolic link to the user's own file is not followed", AtPath::SymlinkToOwnFile, false,
        "символическая ссылка");
    row("a dangling symbolic link creates nothing where it points", AtPath::DanglingSymlink, false,
        "символическая ссылка");
    row("another user's link in a shared folder never reaches root's file",
        AtPath::OtherUsersSymlinkToRootsFile, false, "символическая ссылка");
    row("a folder is refused", AtPath::Folder, false, "");
    row("the user's FIFO that someone reads is written to", AtPath::FifoWithReader, true);
    row("a FIFO nobody reads is refused at once", AtPath::FifoWithoutReader, false,
        "никто не читает");
    row("another user's FIFO is refused", AtPath::OtherUsersFifo, false,
        ::geteuid() == 0 ? "другому пользователю" : "");
    row("a socket is refused", AtPath::Socket, false, "");
}

void TestCapture::whatLiesAtThePath() {
    QFETCH(int, atPath);
    QFETCH(bool, opens);
    QFETCH(QString, reason);
    const auto at = AtPath(atPath);
    if (needsRoot(at) && ::geteuid() != 0)
        SKIP_OR_FAIL("only root can make another user's file here");
    QTemporaryDir dir;
    const mode_t umaskWas = ::umask(027);
    const PlantedPath planted(at, dir.path());
    QVERIFY2(planted.made(), "the path could not be made ready");
    const std::string& path = planted.path();
    const std::string& target = planted.target();
    const QByteArray kept = PlantedPath::kText;

    std::string error;
    auto capture = Capture::open(path, error);
    QCOMPARE(bool(capture), opens);
    if (capture) {
        capture->add(Direction::Sent, "G1");
        capture.reset();
    }
    ::umask(umaskWas);
    const QString said = QString::fromLocal8Bit(error.c_str());
    if (opens) {
        QVERIFY2(error.empty(), error.c_str());
    } else {
        QVERIFY(!error.empty());
        QVERIFY2(said.contains(reason), qPrintable(said));
    }

    struct stat st {};
    switch (at) {
    case AtPath::Nothing:
        QVERIFY(::stat(path.c_str(), &st) == 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0640)); // 0666 less the umask
        QVERIFY(contents(QString::fromStdString(path)).endsWith(" > G1\n"));
        break;
    case AtPath::OwnFile:
    case AtPath::OwnFileGroupWritable:
        QVERIFY(contents(QString::fromStdString(path)).startsWith(kept));
        QVERIFY(contents(QString::fromStdString(path)).endsWith(" > G1\n"));
        break;
    case AtPath::WorldWritableFile:
    case AtPath::OtherUsersFile:
        QCOMPARE(contents(QString::fromStdString(path)), kept);
        break;
    case AtPath::HardLinkedFile:
    case AtPath::SymlinkToOwnFile:
    case AtPath::OtherUsersSymlinkToRootsFile:
        QCOMPARE(contents(QString::fromStdString(target)), kept);
        break;
    case AtPath::DanglingSymlink:
        QVERIFY(!QFile::exists(QString::fromStdString(target)));
        break;
    case AtPath::MissingFolder:
    case AtPath::Folder:
    case AtPath::FifoWithReader:
    case AtPath::FifoWithoutReader:
    case AtPath::OtherUsersFifo:
    case AtPath::Socket:
    case AtPath::DevNull:
    case AtPath::OtherUsersDevice:
        break;
    }
}

void TestCapture::failedWriteSaidOnce() {
    // /dev/full opens, and every write to it fails with "no space".
    std::string error;
    auto capture = Capture::open("/dev/full", error);
    QVERIFY2(capture, error.c_str());
    Failures failures;
    capture->setOnFailure([&failures](const std::string& text) { failures.add(text); });
    capture->add(Direction::Sent, "one");
    QTRY_COMPARE_WITH_TIMEOUT(failures.count(), size_t(1), 15000);
    capture->add(Direction::Sent, "two");
    QTest::qWait(2 * int(Capture::kGather.count()) + 100);
    QCOMPARE(failures.count(), size_t(1)); // the same failure goes on: not said again
    capture.reset();
    QVERIFY2(failures.texts.front().find("/dev/full: ") == 0, failures.texts.front().c_str());
}

void TestCapture::stuckFileNeverHoldsTheCaller() {
    // A FIFO whose reader never reads: the writer fills it and waits, the
    // caller goes on.
    QTemporaryDir dir;
    const std::string path = QFile::encodeName(dir.filePath(QStringLiteral("fifo"))).toStdString();
    StuckReader reader(path);
    QVERIFY(reader.ok());
    std::string error;
    auto capture = Capture::open(path, error);
    QVERIFY2(capture, error.c_str());
    Failures failures;
    capture->setOnFailure([&failures](const std::string& text) { failures.add(text); });
    const std::string line(200, 'x');
    // First more than the pipe holds, so that the writer is stuck in its
    // write; then more than the budget holds, the drops to be said while the
    // writer is still stuck (a slow caller meets the writer so).
    for (size_t i = 0; i < 2000; ++i)
        capture->add(Direction::Received, line);
    QTest::qWait(3 * int(Capture::kGather.count()));
    const size_t lines = Capture::kBudget / Capture::cost(line.size()) + 1000;
    for (size_t i = 0; i < lines; ++i)
        capture->add(Direction::Received, line);
    QTRY_VERIFY_WITH_TIMEOUT(failures.count() >= 1, 15000);
    QVERIFY2(failures.texts.front().find("not recorded") != std::string::npos,
             failures.texts.front().c_str());
    QDeadlineTimer bound(std::chrono::seconds(10));
    capture.reset(); // gives up on the stuck pipe within its bound
    QVERIFY(!bound.hasExpired());
}

void TestCapture::boundedByWhatItHolds_data() {
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("stuck"); // a FIFO whose reader never reads, else /dev/null
    QTest::addColumn<int>("lines");
    // Each far more than the budget holds at its real cost.
    QTest::newRow("empty lines into a reader that never reads") << 0 << true << 1'000'000;
    QTest::newRow("one-character lines into a reader that never reads") << 1 << true << 1'000'000;
    QTest::newRow("short lines into a reader that never reads") << 20 << true << 600'000;
    QTest::newRow("one-character lines into /dev/null as fast as they come")
        << 1 << false << 1'000'000;
}

void TestCapture::boundedByWhatItHolds() {
    QFETCH(int, length);
    QFETCH(bool, stuck);
    QFETCH(int, lines);
    QTemporaryDir dir;
    const std::string path =
        stuck ? QFile::encodeName(dir.filePath(QStringLiteral("fifo"))).toStdString()
              : std::string("/dev/null");
    std::optional<StuckReader> reader;
    if (stuck) {
        reader.emplace(path);
        QVERIFY(reader->ok());
    }
    std::string error;
    auto capture = Capture::open(path, error);
    QVERIFY2(capture, error.c_str());
    Failures failures;
    capture->setOnFailure([&failures](const std::string& text) { failures.add(text); });

    const long before = residentBytes();
    long peak = before;
    const std::string line(size_t(length), '1');
    for (int i = 0; i < lines; ++i) {
        capture->add(Direction::Received, line);
        if (i % 100'000 == 0)
            peak = std::max(peak, residentBytes());
    }
    peak = std::max(peak, residentBytes());
    QVERIFY2(peak - before < long(Capture::kBudget) + 10 * kMiB,
             qPrintable(QStringLiteral("grew %1 MiB").arg(double(peak - before) / kMiB)));
    if (stuck) {
        QTRY_VERIFY_WITH_TIMEOUT(failures.dropped() > 0, 15000);
        reader->startReading(); // the reader wakes: what was kept reaches it
    }
    // The burst is over: the writer is idle again and gives its peak back.
    QTRY_VERIFY_WITH_TIMEOUT(residentBytes() - before < 10 * kMiB, 15000);
    capture.reset();
    if (stuck) {
        // Every line either reached the reader or is counted in what was said.
        QCOMPARE(reader->linesRead() + failures.dropped(), size_t(lines));
        QVERIFY(failures.dropped() < size_t(lines));
    }
}

void TestCapture::moreThanTheBudgetThroughAWriterThatKeepsUp() {
    // Several budgets' worth in one session, each round taken in by the file
    // before the next: nothing may be dropped, whatever came before.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("long-session.txt"));
    std::string error;
    auto capture = Capture::open(path.toStdString(), error);
    QVERIFY2(capture, error.c_str());
    Failures failures;
    capture->setOnFailure([&failures](const std::string& text) { failures.add(text); });
    const std::string pad(24, 'p');
    const size_t perRound = Capture::kBudget / 4 / Capture::cost(pad.size() + 8);
    constexpr int kRounds = 10;
    size_t sent = 0;
    for (int round = 0; round < kRounds; ++round) {
        for (size_t i = 0; i < perRound; ++i)
            capture->add(Direction::Received, "X_POS=" + std::to_string(sent++) + pad);
        QTRY_VERIFY_WITH_TIMEOUT(
            contents(path).count('\n') == qsizetype(sent) || failures.count() > 0, 30000);
        QCOMPARE(failures.count(), size_t(0));
    }
    QVERIFY(sent * Capture::cost(pad.size() + 8) > 2 * Capture::kBudget);
    capture.reset();
    const QList<QByteArray> records = contents(path).split('\n');
    QCOMPARE(records.size(), qsizetype(sent) + 1);
    for (size_t i = 0; i < sent; ++i) {
        const QByteArray expected = " < X_POS=" + QByteArray::number(qulonglong(i)) + pad.c_str();
        if (!records.at(qsizetype(i)).endsWith(expected))
            QFAIL(qPrintable(QStringLiteral("record %1: %2")
                                 .arg(i)
                                 .arg(QString::fromUtf8(records.at(qsizetype(i))))));
    }
    QCOMPARE(failures.count(), size_t(0));
}

QTEST_GUILESS_MAIN(TestCapture)
#include "test_capture.moc"
