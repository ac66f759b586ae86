// The event log: the bytes of an entry, the file created by the first entry,
// and a log that cannot be written while the events themselves still happen.
#include "Cp1251.h"
#include "EventLog.h"
#include "RelayTestSupport.h"
#include "TForm1.h"
#include "Widgets.h"

#include <QCheckBox>
#include <QRegularExpression>
#include <QtTest>

class TestEventLog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void entryBytes_data();
    void entryBytes();
    void firstEntryCreatesFile();
    void appendResult_data();
    void appendResult();
    void unwritableLog_data();
    void unwritableLog();
};

void TestEventLog::entryBytes_data() {
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("cyrillic in Windows-1251")
        << QTime(9, 5, 7) << QStringLiteral("Активирован сервер с портом 1005")
        << QByteArray("[09:05:07] \xc0\xea\xf2\xe8\xe2\xe8\xf0\xee\xe2\xe0\xed \xf1\xe5\xf0\xe2\xe5"
                      "\xf0 \xf1 \xef\xee\xf0\xf2\xee\xec 1005\r\n");
    QTest::newRow("line feed at the end gives an empty line")
        << QTime(23, 59, 59) << QStringLiteral("[127.0.0.1] G1;2\n")
        << QByteArray("[23:59:59] [127.0.0.1] G1;2\r\n\r\n");
    QTest::newRow("line feed inside")
        << QTime(0, 0, 0) << QStringLiteral("a\nb") << QByteArray("[00:00:00] a\r\nb\r\n");
    QTest::newRow("empty text") << QTime(12, 0, 0) << QString() << QByteArray("[12:00:00] \r\n");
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
    FakeDialogs dialogs;
    TForm1 form;
    form.setDialogs(&dialogs);
    QVERIFY(!QFile::exists(dir.logPath()));
    form.Log(QStringLiteral("Подключен к: 127.0.0.1 (localhost)"));
    QVERIFY(QFile::exists(dir.logPath()));
    form.Log(QStringLiteral("Отключился от: 127.0.0.1 (localhost)"));
    const QByteArray log = dir.log();
    static const QRegularExpression entry(
        QStringLiteral("^\\[\\d\\d:\\d\\d:\\d\\d\\] [^\\r\\n]+\\r\\n"
                       "\\[\\d\\d:\\d\\d:\\d\\d\\] [^\\r\\n]+\\r\\n$"));
    QVERIFY2(entry.match(QString::fromLatin1(log)).hasMatch(), log.constData());
    QCOMPARE(dir.entries(),
             (QList<QByteArray>{cp1251::encode("Подключен к: 127.0.0.1 (localhost)"),
                                cp1251::encode("Отключился от: 127.0.0.1 (localhost)")}));
    QVERIFY(dialogs.messages.empty());
}

void TestEventLog::appendResult_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("result");
    QTest::newRow("missing directory")
        << QStringLiteral("no/such/dir/log.txt") << int(eventlog::Result::OpenFailed);
    QTest::newRow("full device") << QStringLiteral("/dev/full")
                                 << int(eventlog::Result::CloseFailed);
    QTest::newRow("new file") << QStringLiteral("log.txt") << int(eventlog::Result::Written);
}

void TestEventLog::appendResult() {
    QFETCH(QString, path);
    QFETCH(int, result);
    WorkDir dir;
    QCOMPARE(int(eventlog::append(path.toLocal8Bit().constData(), "x\r\n")), result);
}

enum class Spoil { LogIsDirectory, DirectoryRemoved, LogOnFullDevice };

void TestEventLog::unwritableLog_data() {
    QTest::addColumn<int>("spoil");
    QTest::addColumn<QString>("box");
    QTest::newRow("log.txt is a directory")
        << int(Spoil::LogIsDirectory) << QStringLiteral("Не удалось открыть или создать файл");
    QTest::newRow("working directory removed")
        << int(Spoil::DirectoryRemoved) << QStringLiteral("Не удалось открыть или создать файл");
    QTest::newRow("log.txt on a full device")
        << int(Spoil::LogOnFullDevice) << QStringLiteral("Ошибка закрытия файла");
}

void TestEventLog::unwritableLog() {
    QFETCH(int, spoil);
    QFETCH(QString, box);
    constexpr quint16 kPort = 1002;
    SKIP_WITHOUT_PORT(kPort);
    WorkDir dir;
    switch (Spoil(spoil)) {
    case Spoil::LogIsDirectory:
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("log.txt")));
        break;
    case Spoil::DirectoryRemoved:
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("gone")));
        QVERIFY(QDir::setCurrent(dir.path() + QStringLiteral("/gone")));
        QVERIFY(QDir(dir.path()).rmdir(QStringLiteral("gone")));
        break;
    case Spoil::LogOnFullDevice:
        QVERIFY(QFile::link(QStringLiteral("/dev/full"), dir.logPath()));
        break;
    }
    FakeDialogs dialogs;
    TForm1 form;
    form.setDialogs(&dialogs);
    form.UpDown2->setPosition(kPort);
    form.CheckBox6->setChecked(true);
    QVERIFY(form.serverSocket().isListening());
    QCOMPARE(dialogs.messages.size(), size_t(1));
    QCOMPARE(dialogs.messages[0].text, box);
    QCOMPARE(dialogs.messages[0].caption, QStringLiteral("File Error"));
    QCOMPARE(dialogs.messages[0].buttons, QMessageBox::Ok | QMessageBox::Cancel);

    // Every later event shows the box again and still has its other effects.
    Watcher watcher(kPort);
    QTRY_VERIFY_WITH_TIMEOUT(form.ServerRelayOn, 5000);
    QCOMPARE(form.StatusBar1->panelText(2), QStringLiteral("Подключен: 127.0.0.1"));
    QCOMPARE(dialogs.messages.size(), size_t(2));
    QCOMPARE(dialogs.messages[1].text, box);
    QVERIFY(dialogs.errors.isEmpty());
}

QTEST_MAIN(TestEventLog)
#include "test_eventlog.moc"
