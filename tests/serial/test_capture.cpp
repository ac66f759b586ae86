// The record of the traffic: each line's form, appending to what the file
// holds, the file kept up to date while the program runs, failures said once,
// and a file that does not take the lines never holding up the caller.
#include "serial/Capture.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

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
    void failedWriteSaidOnce();
    void stuckFileNeverHoldsTheCaller();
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
    // A pipe nobody reads: the writer fills it and waits, the caller goes on.
    int fds[2];
    QVERIFY(::pipe(fds) == 0);
    const std::string path = "/proc/self/fd/" + std::to_string(fds[1]);
    std::string error;
    auto capture = Capture::open(path, error);
    QVERIFY2(capture, error.c_str());
    Failures failures;
    capture->setOnFailure([&failures](const std::string& text) { failures.add(text); });
    const std::string line(200, 'x');
    // First more than the pipe holds, so that the writer is stuck in its
    // write; then more than the queue holds, the drops to be said while the
    // writer is still stuck (a slow caller meets the writer so).
    for (size_t i = 0; i < 2000; ++i)
        capture->add(Direction::Received, line);
    QTest::qWait(3 * int(Capture::kGather.count()));
    const size_t lines = Capture::kQueueMax / line.size() + 1000;
    for (size_t i = 0; i < lines; ++i)
        capture->add(Direction::Received, line);
    QTRY_VERIFY_WITH_TIMEOUT(failures.count() >= 1, 15000);
    QVERIFY2(failures.texts.front().find("not recorded") != std::string::npos,
             failures.texts.front().c_str());
    QDeadlineTimer bound(std::chrono::seconds(10));
    capture.reset(); // gives up on the stuck pipe within its bound
    QVERIFY(!bound.hasExpired());
    ::close(fds[0]);
    ::close(fds[1]);
}

QTEST_GUILESS_MAIN(TestCapture)
#include "test_capture.moc"
