// The simulator's replay: the times --from and --to take, the comparison of
// what a console sends with the record's sent lines, and the real cnc-sim
// playing a record to the far end of its line, refusing one that is not a
// record by its line number.
#include "sim/Replay.h"
#include "tests/support/RecordFiles.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

using serial::Direction;
using sim::ReplayTime;
using sim::SentCompare;

namespace {

// 2027-01-03T10:00:00.000+02:00
constexpr std::int64_t kStart = 1798963200000;

// Opens the simulator's line as a console would, raw, once its link is there.
int openLine(const QString& link) {
    // QFile::exists follows the link, so a link whose device is missing still counts as not there.
    // After 5 seconds the open below is tried anyway and gives -1, which the callers check with
    // QVERIFY.
    QElapsedTimer waited;
    waited.start();
    while (!QFile::exists(link) && waited.elapsed() < 5000)
        QTest::qWait(10);
    // O_NOCTTY keeps the line from becoming the test's controlling terminal, and O_CLOEXEC keeps
    // the descriptor out of processes started later.
    const int fd = ::open(QFile::encodeName(link).constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
        // Without raw mode the terminal would echo the simulator's reports back as if the console
        // had sent them, turn each '\r' into '\n', and hold input back until a line end.
        termios t{};
        ::tcgetattr(fd, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(fd, TCSANOW, &t);
    }
    return fd;
}

// What comes on `fd` until `until` has come or `ms` have passed.
QByteArray readUntil(int fd, const QByteArray& until, int ms) {
    // The result may run past `until`, because whole chunks are appended, and may lack it when the
    // time runs out. Callers therefore compare the bytes themselves instead of relying on a
    // success flag.
    QByteArray got;
    QElapsedTimer waited;
    waited.start();
    while (!got.contains(until) && waited.elapsed() < ms) {
        // The short wait of 20 ms lets the loop look at the `ms` limit again while the line is
        // silent.
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20) > 0 && (p.revents & POLLIN)) {
            char buf[4096];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            // End of file or an error ends the wait early, with what has come so far.
            if (n <= 0)
                break;
            got.append(buf, n);
        }
    }
    return got;
}

} // namespace

// The first two tests call the parser and the comparison directly with made-up times. The others
// start cnc-sim as a process, act as the console on its COM4 link, and judge it by the bytes on
// the line, its output and its exit status.
class TestReplay : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void times_data();
    void times();
    void comparison_data();
    void comparison();
    void playsTheReceivedLinesAndComparesTheSent_data();
    void playsTheReceivedLinesAndComparesTheSent();
    void playsOnlyThePartAsked();
    void refusesWhatIsNoRecord_data();
    void refusesWhatIsNoRecord();
    void interruptedSaysWhatMatched();

private:
    // Holds the record files. The simulator's links go to a directory local to each test instead,
    // so openLine() cannot find a COM4 left by an earlier test, and the refusal test can check
    // that none was made.
    QTemporaryDir m_dir;
};

void TestReplay::initTestCase() {
    // POSIX zone strings count hours west of Greenwich, so "EET-2" is two hours ahead of UTC, the
    // +02:00 of the expected stamps. Simulators started later inherit it with the environment.
    qputenv("TZ", "EET-2");
    ::tzset();
    QVERIFY(m_dir.isValid());
}

void TestReplay::times_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<qint64>("utcMs"); // in a record that starts at kStart, 10:00 local
    QTest::newRow("a stamp as the record writes it")
        << "2027-01-03T10:00:05.250+02:00" << true << qint64(kStart + 5250);
    QTest::newRow("a clock time later that day") << "10:01" << true << qint64(kStart + 60000);
    QTest::newRow("a clock time with seconds and milliseconds")
        << "10:00:01.500" << true << qint64(kStart + 1500);
    // 09:00 has already passed when the record starts at 10:00, so it means 23 hours later. That
    // is beyond the one-hour span times() uses, so the result must not be clamped to the record's
    // end.
    QTest::newRow("a clock time before the start is the next day")
        << "09:00:00" << true << qint64(kStart + 23 * 3600000LL);
    // The fraction counts: 90.5 seconds is 90500 ms.
    QTest::newRow("seconds from the start") << "+90.5" << true << qint64(kStart + 90500);
    QTest::newRow("hour 24 is no time") << "24:00" << false << qint64(0);
    QTest::newRow("a word is no time") << "soon" << false << qint64(0);
    // The plus sign marks an offset from the start, and a second sign after it must not be read as
    // part of the number.
    QTest::newRow("negative seconds are no time") << "+-5" << false << qint64(0);
    QTest::newRow("a clock time with one digit of milliseconds")
        << "10:00:01.5" << false << qint64(0);
}

void TestReplay::times() {
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(qint64, utcMs);
    const std::optional<ReplayTime> time = sim::parseReplayTime(text.toStdString());
    QCOMPARE(time.has_value(), valid);
    // A refused text has no value to resolve, so the row ends here and its utcMs of 0 is never
    // compared.
    if (!valid)
        return;
    // A clock time needs the record's start for its day and the record's offset for its zone:
    // 10:01 at 120 minutes is 08:01 UTC, 60000 ms after kStart.
    sim::RecordSpan span;
    span.firstMs = kStart;
    span.lastMs = kStart + 3600000;
    span.offsetMinutes = 120;
    QCOMPARE(qint64(sim::resolve(*time, span)), utcMs);
}

void TestReplay::comparison_data() {
    // Each step: ">TEXT" the record's sent line reached, "<TEXT" the console sent it.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<bool>("interrupted");
    QTest::addColumn<QString>("summary");
    // The second pair arrives the other way round, the console first. Lines are paired by their
    // order on each side, so it still matches.
    QTest::newRow("the same lines in the same order")
        << QStringList{">G1", "<G1", "<T200;0", ">T200;0"} << false << "2 of 2 sent lines matched";
    // G2 against G3 and G4 against G5 both differ, which leaves 1 of 3, but only the earlier pair
    // is named. Its record line is 3 because ">G2" is the third step.
    QTest::newRow("a changed line is the first that differed")
        << QStringList{">G1", "<G1", ">G2", "<G3", ">G4", "<G5"} << false
        << "1 of 3 sent lines matched; the first that differed: record line 3 "
           "(2027-01-03T10:00:00.000+02:00) \"G2\", the console sent \"G3\"";
    // A replay that ran to its end counts an unanswered line as a difference, so the total is 2.
    QTest::newRow("a line the console never sent")
        << QStringList{">G1", "<G1", ">G2"} << false
        << "1 of 2 sent lines matched; the first that differed: record line 3 "
           "(2027-01-03T10:00:00.000+02:00) \"G2\", the console sent nothing";
    // A surplus line from the console counts in the total too. It has no record line to name, and
    // its control byte is shown escaped.
    QTest::newRow("a line the record lacks")
        << QStringList{">G1", "<G1", "<G\x01"} << false
        << "1 of 2 sent lines matched; the first that differed: the console sent "
           "\"G\\x01\", which the record lacks";
    // The same steps as in the uninterrupted row, but here the pending G2 leaves the total, as the
    // console may not have had time to answer.
    QTest::newRow("interrupted, the lines not yet answered are left out")
        << QStringList{">G1", "<G1", ">G2"} << true << "1 of 1 sent lines matched";
    QTest::newRow("interrupted, the lines not yet played are left out")
        << QStringList{">G1", "<G1", "<G2"} << true << "1 of 1 sent lines matched";
}

void TestReplay::comparison() {
    QFETCH(QStringList, steps);
    QFETCH(bool, interrupted);
    QFETCH(QString, summary);
    SentCompare compare;
    // Counts both kinds of step, so a row's expected record line is the position of its ">" step,
    // starting at 1.
    std::uint64_t line = 0;
    for (const QString& step : steps) {
        ++line;
        const std::string text = step.mid(1).toStdString();
        if (step.startsWith(QLatin1Char('>')))
            compare.expect({text, line, kStart, 120});
        else
            compare.sent(text);
    }
    // Lines still without a partner are judged only here, so the summary is read after it.
    compare.finish(interrupted);
    QCOMPARE(QString::fromStdString(compare.summary()), summary);
    // Ties the flag to the counts in every row: it must be set exactly when some compared line did
    // not match.
    QCOMPARE(compare.differed(), compare.matched() != compare.compared());
}

void TestReplay::playsTheReceivedLinesAndComparesTheSent_data() {
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("summary");
    QTest::newRow("the console sends what the record has: status 0")
        << QByteArray("G1;2\n") << 0 << "replay done: 1 of 1 sent lines matched";
    // The replay itself still runs to its end here; only the comparison, under --replay-strict,
    // turns the status into 1.
    QTest::newRow("the console sends another line: status 1 when strict")
        << QByteArray("G1;3\n") << 1 << "replay done: 0 of 1 sent lines matched";
}

void TestReplay::playsTheReceivedLinesAndComparesTheSent() {
    QFETCH(QByteArray, sent);
    QFETCH(int, status);
    QFETCH(QString, summary);
    QTemporaryDir ports;
    // Bytes a report can hold that the record escapes, at their spacing.
    const std::string record = records::line(kStart, Direction::Received, "X_POS=1") +
                               records::line(kStart + 100, Direction::Sent, "G1;2") +
                               records::line(kStart + 300, Direction::Received, "a\rb\\x\x01\xCF") +
                               records::line(kStart + 600, Direction::Received, "T[0]=25");
    const QString path = records::write(m_dir, QStringLiteral("traffic.txt"), record);
    QProcess simulator;
    simulator.start(QStringLiteral(CNC_SIM),
                    {QStringLiteral("--ports-dir"), ports.path(), QStringLiteral("--replay"), path,
                     QStringLiteral("--replay-strict")});
    QVERIFY(simulator.waitForStarted());
    const int fd = openLine(ports.filePath(QStringLiteral("COM4")));
    QVERIFY(fd >= 0);
    // Sent before any report is awaited. Coming ahead of the record's own sent line at +100 ms
    // does no harm, since lines are paired by order.
    QVERIFY(::write(fd, sent.constData(), size_t(sent.size())) == sent.size());
    QByteArray got = readUntil(fd, "X_POS=1\r", 5000);
    // The clock starts when the first line has been read, not when it was played, so a late read
    // shortens the measured time. The limit of 550 ms leaves 50 ms for that, and there is no upper
    // limit that a slow machine could break.
    QElapsedTimer played;
    played.start();
    got += readUntil(fd, "T[0]=25\r", 5000);
    const qint64 took = played.elapsed();
    // The escaped bytes come back raw, each line ends in '\r', and the record's sent line "G1;2"
    // is not played to the console.
    QCOMPARE(got, QByteArray("X_POS=1\ra\rb\\x\x01\xCF\rT[0]=25\r"));
    // The recorded spacing is kept: the last line comes 600 ms after the first.
    QVERIFY2(took >= 550, qPrintable(QString::number(took)));
    // The line stays open until the simulator has ended, so the console closing it cannot be what
    // ended the replay.
    QVERIFY(simulator.waitForFinished(10000));
    ::close(fd);
    QCOMPARE(simulator.exitCode(), status);
    QVERIFY2(simulator.readAllStandardOutput().contains(summary.toUtf8()), qPrintable(summary));
}

void TestReplay::playsOnlyThePartAsked() {
    QTemporaryDir ports;
    std::string record;
    // Ten lines a second apart, so the number in each is also its offset in seconds from the
    // start.
    for (int i = 0; i < 10; ++i)
        record +=
            records::line(kStart + i * 1000, Direction::Received, "X_POS=" + std::to_string(i));
    const QString path = records::write(m_dir, QStringLiteral("traffic.txt"), record);
    QProcess simulator;
    // --from is a clock time, three seconds in. --to counts from the record's start and not from
    // --from, so "+5" ends at X_POS=5, that line included; counted from --from it would end at
    // X_POS=8.
    simulator.start(QStringLiteral(CNC_SIM),
                    {QStringLiteral("--ports-dir"), ports.path(), QStringLiteral("--replay"), path,
                     QStringLiteral("--from"), QStringLiteral("10:00:03"), QStringLiteral("--to"),
                     QStringLiteral("+5"), QStringLiteral("--speed"), QStringLiteral("0")});
    QVERIFY(simulator.waitForStarted());
    const int fd = openLine(ports.filePath(QStringLiteral("COM4")));
    QVERIFY(fd >= 0);
    const QByteArray got = readUntil(fd, "X_POS=5\r", 5000);
    QVERIFY(simulator.waitForFinished(10000));
    // Anything read beyond X_POS=5, here or in the chunk before, joins the comparison and fails
    // it.
    const QByteArray rest = readUntil(fd, "\r", 100);
    ::close(fd);
    QCOMPARE(got + rest, QByteArray("X_POS=3\rX_POS=4\rX_POS=5\r"));
    QCOMPARE(simulator.exitCode(), 0);
}

void TestReplay::refusesWhatIsNoRecord_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("said");
    const QByteArray good =
        QByteArray::fromStdString(records::line(kStart, Direction::Received, "X"));
    QTest::newRow("a line that does not parse, by its number")
        << good + good + "X_POS=1\n" + good << "line 3 is not a record line";
    // The stamp and direction are well formed, so only the unknown escape, a backslash before q,
    // can be the reason for the refusal.
    QTest::newRow("a bad escape, by its number")
        << good + QByteArray("2027-01-03T10:00:00.000+02:00 < \\q\n") << "line 2 is not a record";
    // The empty text is a mark for refusesWhatIsNoRecord(), which then names a file that was not
    // written.
    QTest::newRow("a missing file") << QByteArray() << "No such file";
}

void TestReplay::refusesWhatIsNoRecord() {
    QFETCH(QByteArray, text);
    QFETCH(QString, said);
    QTemporaryDir ports;
    const QString path =
        text.isEmpty() ? m_dir.filePath(QStringLiteral("none.txt"))
                       : records::write(m_dir, QStringLiteral("traffic.txt"), text.toStdString());
    QProcess simulator;
    simulator.start(QStringLiteral(CNC_SIM), {QStringLiteral("--ports-dir"), ports.path(),
                                              QStringLiteral("--replay"), path});
    QVERIFY(simulator.waitForFinished(10000));
    // Status 2 keeps a record that cannot be played apart from the 1 of a strict comparison that
    // differed.
    QCOMPARE(simulator.exitCode(), 2);
    const QByteArray err = simulator.readAllStandardError();
    QVERIFY2(err.contains(said.toUtf8()), err.constData());
    QVERIFY(!QFile::exists(ports.filePath(QStringLiteral("COM4")))); // refused before linking
}

void TestReplay::interruptedSaysWhatMatched() {
    QTemporaryDir ports;
    // G2 is due a minute in, so stopping after about a second leaves it unplayed. Only G1 is
    // compared.
    const std::string record = records::line(kStart, Direction::Sent, "G1") +
                               records::line(kStart + 60000, Direction::Sent, "G2") +
                               records::line(kStart + 120000, Direction::Received, "X_POS=2");
    const QString path = records::write(m_dir, QStringLiteral("traffic.txt"), record);
    QProcess simulator;
    simulator.start(QStringLiteral(CNC_SIM),
                    {QStringLiteral("--ports-dir"), ports.path(), QStringLiteral("--replay"), path,
                     QStringLiteral("--replay-strict")});
    QVERIFY(simulator.waitForStarted());
    const int fd = openLine(ports.filePath(QStringLiteral("COM4")));
    QVERIFY(fd >= 0);
    QVERIFY(::write(fd, "G1\n", 3) == 3);
    QTest::qWait(1000); // past the open's settling, into the part that plays
    simulator.terminate();
    QVERIFY(simulator.waitForFinished(10000));
    ::close(fd);
    // The simulator must handle the termination signal and exit by itself; dying of the signal
    // would be a CrashExit and leave no summary.
    QCOMPARE(simulator.exitStatus(), QProcess::NormalExit);
    // The strict status is 0 although the record was not finished, because every compared line
    // matched.
    QCOMPARE(simulator.exitCode(), 0);
    const QByteArray out = simulator.readAllStandardOutput();
    QVERIFY2(out.contains("replay stopped: 1 of 1 sent lines matched"), out.constData());
}

QTEST_GUILESS_MAIN(TestReplay)
#include "test_replay.moc"
