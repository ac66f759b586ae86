// The event log: the bytes of an entry, the file created by the first entry,
// a link or other non-file at its name, and how its failures reach the
// operator. The boxes through the window are the app's test.
#include "protocol/Cp1251.h"
#include "relay/EventLog.h"
#include "relay/Hub.h"
#include "tests/support/SpoiledLog.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

// Three layers are checked apart: eventlog::entry makes the bytes, eventlog::append writes them
// and names the step that failed, and eventlog::Alerts decides when a failure is shown. The hub
// appears once, to show that they work together on a new file.
class TestEventLog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void entryBytes_data();
    void entryBytes();
    void firstEntryCreatesFile();
    void appendResult_data();
    void appendResult();
    void failureBoxes();
};

// The time is an argument, so the expected bytes can be written out in full. One-digit parts are
// padded: 9, 5 and 7 give 09:05:07.
void TestEventLog::entryBytes_data() {
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("cyrillic in Windows-1251")
        << QTime(9, 5, 7) << QStringLiteral("Активирован сервер с портом 1005")
        << QByteArray("[09:05:07] \xc0\xea\xf2\xe8\xe2\xe8\xf0\xee\xe2\xe0\xed \xf1\xe5\xf0\xe2\xe5"
                      "\xf0 \xf1 \xef\xee\xf0\xf2\xee\xec 1005\r\n");
    // The text's own line feed becomes CR LF and the entry's own CR LF follows, which leaves an
    // empty line. Commands ending in a line feed are logged this way.
    QTest::newRow("line feed at the end gives an empty line")
        << QTime(23, 59, 59) << QStringLiteral("[127.0.0.1] G1;2\n")
        << QByteArray("[23:59:59] [127.0.0.1] G1;2\r\n\r\n");
    // The stamp stands once for each entry, so the second line has none.
    QTest::newRow("line feed inside")
        << QTime(0, 0, 0) << QStringLiteral("a\nb") << QByteArray("[00:00:00] a\r\nb\r\n");
    QTest::newRow("empty text") << QTime(12, 0, 0) << QString() << QByteArray("[12:00:00] \r\n");
    // Byte 98 has no character in Windows-1251, and 01 and 7F are control codes; they must still
    // come back unchanged. The length is given so that the view does not depend on a terminator.
    QTest::newRow("every received byte kept")
        << QTime(1, 2, 3) << cp1251::decode(std::string_view("\x98\xff\x01\x7f", 4))
        << QByteArray("[01:02:03] \x98\xff\x01\x7f\r\n");
}

void TestEventLog::entryBytes() {
    QFETCH(QTime, time);
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(eventlog::entry(time, text), bytes);
}

void TestEventLog::firstEntryCreatesFile() {
    WorkDir dir;
    relay::Hub hub;
    QSignalSpy failed(&hub, &relay::Hub::logFailed);
    // The hub exists already, so making it does not create the file; the first entry does.
    QVERIFY(!QFile::exists(dir.logPath()));
    hub.log(QStringLiteral("Подключен к: 127.0.0.1 (localhost)"));
    QVERIFY(QFile::exists(dir.logPath()));
    hub.log(QStringLiteral("Отключился от: 127.0.0.1 (localhost)"));
    const QByteArray log = dir.log();
    // Anchored at both ends: the file must be two stamped entries and nothing else. Latin-1 turns
    // each byte into one character, so the Cyrillic bytes match whatever they stand for.
    static const QRegularExpression entry(
        QStringLiteral("^\\[\\d\\d:\\d\\d:\\d\\d\\] [^\\r\\n]+\\r\\n"
                       "\\[\\d\\d:\\d\\d:\\d\\d\\] [^\\r\\n]+\\r\\n$"));
    QVERIFY2(entry.match(QString::fromLatin1(log)).hasMatch(), log.constData());
    QCOMPARE(dir.entries(),
             (QList<QByteArray>{cp1251::encode("Подключен к: 127.0.0.1 (localhost)"),
                                cp1251::encode("Отключился от: 127.0.0.1 (localhost)")}));
    QVERIFY(failed.isEmpty());
}

// The enums travel as int, so they need no registration as column types.
void TestEventLog::appendResult_data() {
    QTest::addColumn<int>("spoil");
    QTest::addColumn<int>("entryBytes");
    QTest::addColumn<int>("result");
    QTest::newRow("a new file is created")
        << int(Spoil::None) << 3 << int(eventlog::Result::Written);
    QTest::newRow("a missing directory fails the open")
        << int(Spoil::MissingDirectory) << 3 << int(eventlog::Result::OpenFailed);
    QTest::newRow("a symbolic link is not followed")
        << int(Spoil::LogIsSymlink) << 3 << int(eventlog::Result::OpenFailed);
    QTest::newRow("a link to a device is not followed")
        << int(Spoil::LogIsDevice) << 3 << int(eventlog::Result::OpenFailed);
    // Opening a FIFO for writing normally waits for a reader, so an open without care for this
    // would hang the test here.
    QTest::newRow("a FIFO is no regular file and does not block the open")
        << int(Spoil::LogIsFifo) << 3 << int(eventlog::Result::OpenFailed);
    // The two rows differ in length alone: three bytes pass the write and fail when the file is
    // closed, while 20000 bytes already fail in the write.
    QTest::newRow("a full disk fails the close of a short entry")
        << int(Spoil::FileSizeLimit) << 3 << int(eventlog::Result::CloseFailed);
    QTest::newRow("a full disk fails the write of a long entry")
        << int(Spoil::FileSizeLimit) << 20000 << int(eventlog::Result::WriteFailed);
}

void TestEventLog::appendResult() {
    QFETCH(int, spoil);
    QFETCH(int, entryBytes);
    QFETCH(int, result);
    WorkDir dir;
    // The leading colons are needed: the fetched variable spoil hides the function of that name.
    QVERIFY(::spoil(Spoil(spoil), dir));
    const QByteArray path =
        Spoil(spoil) == Spoil::MissingDirectory ? "no/such/dir/log.txt" : "log.txt";
    // The length includes CR LF, so 3 gives "x\r\n". A row must ask for at least 2.
    const QByteArray bytes = QByteArray(entryBytes - 2, 'x') + "\r\n";
    eventlog::Result got = eventlog::Result::Written;
    if (Spoil(spoil) == Spoil::FileSizeLimit) {
        QFile existing(dir.logPath());
        // Fourteen bytes: ten for the stamp, a space, the x, and CR LF. The file is closed before
        // the limit is set, so these bytes are already in it.
        QVERIFY(existing.open(QIODevice::WriteOnly) && existing.write("[00:00:00] x\r\n") == 14);
        existing.close();
        // The limit equals the present size, so not one more byte fits. The append has to stay in
        // this block, while the limit object lives.
        const FileSizeLimit limit(14); // the disk is full now
        QVERIFY(limit.set());
        got = eventlog::append(path.constData(), bytes);
    } else {
        got = eventlog::append(path.constData(), bytes);
    }
    QCOMPARE(int(got), result);
    if (Spoil(spoil) == Spoil::LogIsSymlink) {
        // The link's target must still hold its old text, which shows that nothing was written
        // through the link.
        QFile target(dir.path() + QStringLiteral("/elsewhere.txt"));
        QVERIFY(target.open(QIODevice::ReadOnly));
        QCOMPARE(target.readAll(), QByteArray("keep\n"));
    }
}

void TestEventLog::failureBoxes() {
    QStringList shown;
    // Stands for what happens while a box is on the screen: it runs inside the callback, before
    // the callback returns to Alerts.
    std::function<void()> whileOpen;
    eventlog::Alerts alerts([&](const QString& text) {
        shown << text;
        // The exchange empties the hook before running it, so a later box does not run it again.
        if (whileOpen)
            std::exchange(whileOpen, nullptr)();
    });
    using Origin = eventlog::Alerts::Origin;
    using eventlog::Result;

    // Caused by the network: nothing inside the handler, one box from the loop.
    alerts.report(Result::OpenFailed, Origin::Network);
    alerts.report(Result::OpenFailed, Origin::Network);
    // A success adds nothing: the box below counts 2, not 3. The two equal failures share one line
    // of text.
    alerts.report(Result::Written, Origin::Network);
    QVERIFY(shown.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 1, 1000);
    QCOMPARE(shown[0], QStringLiteral("Не удалось открыть или создать файл\nОшибок журнала: 2"));

    // The operator's own action: at once.
    alerts.report(Result::CloseFailed, Origin::Operator);
    QCOMPARE(shown.size(), 2);
    // A single failure is told without the line that gives the count.
    QCOMPARE(shown[1], QStringLiteral("Ошибка закрытия файла"));

    // While a box is open, failures are counted and told in the next box,
    // never in a box inside it.
    whileOpen = [&] {
        QVERIFY(alerts.boxOpen());
        alerts.report(Result::WriteFailed, Origin::Network);
        // Even the operator's own action waits while a box is open; otherwise a fourth text would
        // already be there at the next check.
        alerts.report(Result::OpenFailed, Origin::Operator);
        // The third text is that of the box now open, since it is added before the hook runs.
        QCOMPARE(shown.size(), 3);
    };
    alerts.report(Result::OpenFailed, Origin::Operator);
    QCOMPARE(shown.size(), 3);
    QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 4, 1000);
    // The deferred failures come in the order in which they happened. A failed write has the same
    // text as a failed close, and the count covers these two alone, not the box before.
    QCOMPARE(shown[3], QStringLiteral("Ошибка закрытия файла\nНе удалось открыть или создать "
                                      "файл\nОшибок журнала: 2"));
    // Two from the network, one close, one that opened the third box, and two during it make six.
    // Equal totals mean that none was left untold.
    QCOMPARE(alerts.failures(), qint64(6));
    QCOMPARE(alerts.told(), qint64(6));
    // Gives the event loop time for a box that should not come.
    QTest::qWait(20);
    QCOMPARE(shown.size(), 4);
}

QTEST_GUILESS_MAIN(TestEventLog)
#include "test_eventlog.moc"
