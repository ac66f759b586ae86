// The event log: the bytes of an entry, the file created by the first entry,
// a log that cannot be written while the events themselves still happen, a
// link or other non-file at its name, and how its failures reach the operator.
#include "Cp1251.h"
#include "EventLog.h"
#include "RelayTestSupport.h"
#include "TForm1.h"
#include "TForm1Probe.h"
#include "Widgets.h"

#include <QCheckBox>
#include <QRegularExpression>
#include <QtTest>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// A file-size limit for this process, so that writing past `bytes` fails
// (with SIGXFSZ ignored, as the console does); lifted again when it goes.
class FileSizeLimit {
public:
    // The signal is ignored before the limit is lowered; otherwise a write past it could end the
    // process instead of failing with an error. The limit holds for the whole process and for
    // every regular file it writes, so an object of this class should live briefly.
    explicit FileSizeLimit(rlim_t bytes) {
        m_signal = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_previous);
        // Starting from the previous values keeps the hard limit as it was. An unprivileged
        // process could not raise that again, and the destructor could not then restore the old
        // state.
        rlimit limit = m_previous;
        limit.rlim_cur = bytes;
        // A refusal is only recorded here, so callers have to check set(); without the limit their
        // writes would simply succeed.
        m_set = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    // Undone in reverse order: the limit is lifted while the signal is still ignored, so the two
    // never leave a low limit with the default signal action.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_signal);
    }
    // A copy's destructor would lift the limit while the first object still counts on it.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool set() const { return m_set; }

private:
    rlimit m_previous{};
    void (*m_signal)(int) = SIG_DFL;
    bool m_set = false;
};

} // namespace

// The tests climb from the bytes of entry(), through the results of append() on real files, to the
// window that logs and shows boxes; failureBoxes() then drives the alerts alone, without a window.
// Relative names such as log.txt resolve inside the WorkDir that a test creates first.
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
    void failureBoxes();
};

// Expected bytes are written out as Windows-1251. Each line feed in the text becomes CR LF, and
// one more CR LF closes the entry.
void TestEventLog::entryBytes_data() {
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("cyrillic in Windows-1251")
        << QTime(9, 5, 7) << QStringLiteral("Активирован сервер с портом 1005")
        << QByteArray("[09:05:07] \xc0\xea\xf2\xe8\xe2\xe8\xf0\xee\xe2\xe0\xed \xf1\xe5\xf0\xe2\xe5"
                      "\xf0 \xf1 \xef\xee\xf0\xf2\xee\xec 1005\r\n");
    // The text's own line feed gives the first CR LF and the end of the entry gives the second,
    // hence the empty line.
    QTest::newRow("line feed at the end gives an empty line")
        << QTime(23, 59, 59) << QStringLiteral("[127.0.0.1] G1;2\n")
        << QByteArray("[23:59:59] [127.0.0.1] G1;2\r\n\r\n");
    // The continuation line gets no time of its own: one entry, one stamp.
    QTest::newRow("line feed inside")
        << QTime(0, 0, 0) << QStringLiteral("a\nb") << QByteArray("[00:00:00] a\r\nb\r\n");
    QTest::newRow("empty text") << QTime(12, 0, 0) << QString() << QByteArray("[12:00:00] \r\n");
    // 0x98 has no character assigned in Windows-1251, so this row shows that decoding and encoding
    // again loses nothing even there.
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
    // Declared before the window, which is given a pointer to it, so that it is destroyed after
    // the window.
    FakeDialogs dialogs;
    TForm1 formWindow;
    TForm1Probe form(formWindow);
    form.form().setDialogs(&dialogs);
    // Building the window must not create the log by itself.
    QVERIFY(!QFile::exists(dir.logPath()));
    form.Log(QStringLiteral("Подключен к: 127.0.0.1 (localhost)"));
    QVERIFY(QFile::exists(dir.logPath()));
    form.Log(QStringLiteral("Отключился от: 127.0.0.1 (localhost)"));
    const QByteArray log = dir.log();
    // Anchored at both ends, so exactly two stamped lines match. Reading the log as Latin-1 turns
    // each byte into one character, whatever the encoding of the text.
    static const QRegularExpression entry(
        QStringLiteral("^\\[\\d\\d:\\d\\d:\\d\\d\\] [^\\r\\n]+\\r\\n"
                       "\\[\\d\\d:\\d\\d:\\d\\d\\] [^\\r\\n]+\\r\\n$"));
    QVERIFY2(entry.match(QString::fromLatin1(log)).hasMatch(), log.constData());
    QCOMPARE(dir.entries(),
             (QList<QByteArray>{cp1251::encode("Подключен к: 127.0.0.1 (localhost)"),
                                cp1251::encode("Отключился от: 127.0.0.1 (localhost)")}));
    QVERIFY(dialogs.messages.empty());
}

// Ways to make the log's place unusable. Test columns carry them as int, and the tests cast them
// back.
enum class Spoil {
    None,
    MissingDirectory,
    LogIsDirectory,
    DirectoryRemoved,
    LogIsSymlink,
    LogIsDevice,
    LogIsFifo,
    FileSizeLimit,
};

// Spoils the log's place in the working directory `dir`.
static bool spoil(Spoil how, const WorkDir& dir) {
    switch (how) {
    // These three need nothing prepared on disk: the missing directory comes from the path used,
    // and the size limit is set by the test itself, after it has written a file.
    case Spoil::None:
    case Spoil::FileSizeLimit:
    case Spoil::MissingDirectory:
        return true;
    case Spoil::LogIsDirectory:
        return QDir(dir.path()).mkdir(QStringLiteral("log.txt"));
    case Spoil::DirectoryRemoved:
        // The order matters: the process enters the directory first and then removes it, so its
        // working directory no longer has a name and no file can be created there.
        return QDir(dir.path()).mkdir(QStringLiteral("gone")) &&
               QDir::setCurrent(dir.path() + QStringLiteral("/gone")) &&
               QDir(dir.path()).rmdir(QStringLiteral("gone"));
    case Spoil::LogIsSymlink: {
        QFile target(dir.path() + QStringLiteral("/elsewhere.txt"));
        // The five known bytes let the tests prove later that nothing was written through the
        // link.
        if (!target.open(QIODevice::WriteOnly) || target.write("keep\n") != 5)
            return false;
        target.close();
        return QFile::link(target.fileName(), dir.logPath());
    }
    case Spoil::LogIsDevice:
        // Opening /dev/full succeeds and writing to it fails, so following the link would show up
        // as a result other than OpenFailed.
        return QFile::link(QStringLiteral("/dev/full"), dir.logPath());
    case Spoil::LogIsFifo:
        // Nobody reads this FIFO, so a plain blocking open for writing would hang the test.
        return ::mkfifo(QFile::encodeName(dir.logPath()).constData(), 0600) == 0;
    }
    return false;
}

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
    QTest::newRow("a FIFO is no regular file and does not block the open")
        << int(Spoil::LogIsFifo) << 3 << int(eventlog::Result::OpenFailed);
    // Three bytes are accepted by the write and fail at the close, as with a buffered stream; the
    // 20000 bytes of the next row are too many to be held back and fail at the write.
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
    // The leading :: is needed because the fetched int of the same name hides the function.
    QVERIFY(::spoil(Spoil(spoil), dir));
    const QByteArray path =
        Spoil(spoil) == Spoil::MissingDirectory ? "no/such/dir/log.txt" : "log.txt";
    // The length includes CR LF: 3 gives "x\r\n", and 20000 gives 19998 letters and the line end.
    // A row must therefore ask for at least 2.
    const QByteArray bytes = QByteArray(entryBytes - 2, 'x') + "\r\n";
    eventlog::Result got = eventlog::Result::Written;
    if (Spoil(spoil) == Spoil::FileSizeLimit) {
        QFile existing(dir.logPath());
        QVERIFY(existing.open(QIODevice::WriteOnly) && existing.write("[00:00:00] x\r\n") == 14);
        existing.close();
        // The file already holds 14 bytes, so even one appended byte passes the limit. The object
        // goes at the end of this block, before the result is compared and a failure might have to
        // be printed to a file.
        const FileSizeLimit limit(14); // the disk is full now
        QVERIFY(limit.set());
        got = eventlog::append(path.constData(), bytes);
    } else {
        got = eventlog::append(path.constData(), bytes);
    }
    QCOMPARE(int(got), result);
    if (Spoil(spoil) == Spoil::LogIsSymlink) {
        QFile target(dir.path() + QStringLiteral("/elsewhere.txt"));
        QVERIFY(target.open(QIODevice::ReadOnly));
        QCOMPARE(target.readAll(), QByteArray("keep\n"));
    }
}

void TestEventLog::unwritableLog_data() {
    QTest::addColumn<int>("spoil");
    QTest::addColumn<QString>("box");
    QTest::newRow("log.txt is a directory")
        << int(Spoil::LogIsDirectory) << QStringLiteral("Не удалось открыть или создать файл");
    QTest::newRow("working directory removed")
        << int(Spoil::DirectoryRemoved) << QStringLiteral("Не удалось открыть или создать файл");
    QTest::newRow("log.txt is a symbolic link")
        << int(Spoil::LogIsSymlink) << QStringLiteral("Не удалось открыть или создать файл");
    QTest::newRow("the disk is full")
        << int(Spoil::FileSizeLimit) << QStringLiteral("Ошибка закрытия файла");
}

void TestEventLog::unwritableLog() {
    QFETCH(int, spoil);
    QFETCH(QString, box);
    constexpr quint16 kPort = 1002;
    SKIP_WITHOUT_PORT(kPort);
    WorkDir dir;
    QVERIFY(::spoil(Spoil(spoil), dir));
    // Held by pointer so that the limit outlasts the block below and covers both the operator's
    // action and the watcher's events.
    std::unique_ptr<FileSizeLimit> full;
    if (Spoil(spoil) == Spoil::FileSizeLimit) {
        QFile existing(dir.logPath());
        QVERIFY(existing.open(QIODevice::WriteOnly) && existing.write("x\r\n") == 3);
        existing.close();
        full = std::make_unique<FileSizeLimit>(3);
        QVERIFY(full->set());
    }
    FakeDialogs dialogs;
    TForm1 formWindow;
    TForm1Probe form(formWindow);
    form.form().setDialogs(&dialogs);
    // The port has to be set before the check box is ticked, since ticking it starts the server.
    form.UpDown2->setPosition(kPort);
    // The operator's own action: the box comes at once.
    form.CheckBox6->setChecked(true);
    // Listening must succeed although the entry about it could not be written.
    QVERIFY(form.serverSocket().isListening());
    // No event loop has run since the click, so the box came from inside the handler. The size is
    // checked before element 0 is read.
    QCOMPARE(dialogs.messages.size(), size_t(1));
    QCOMPARE(dialogs.messages[0].text, box);
    QCOMPARE(dialogs.messages[0].caption, QStringLiteral("File Error"));
    QCOMPARE(dialogs.messages[0].buttons, QMessageBox::Ok | QMessageBox::Cancel);

    // A watcher's events show the box again, from the event loop, and still
    // have their other effects.
    Watcher watcher(kPort);
    QTRY_VERIFY_WITH_TIMEOUT(form.ServerRelayOn(), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(form.StatusBar1->panelText(2), QStringLiteral("Подключен: 127.0.0.1"),
                              5000);
    QTRY_COMPARE_WITH_TIMEOUT(dialogs.messages.size(), size_t(2), 5000);
    // Equal to the bare text, without a line counting the failures, so this box tells of a single
    // one.
    QCOMPARE(dialogs.messages[1].text, box);
    QVERIFY(dialogs.errors.isEmpty());
    // Lifted by hand because locals go in reverse order: the limit would otherwise last through
    // the destruction of the watcher and the window.
    full.reset();
    if (Spoil(spoil) == Spoil::LogIsSymlink) {
        QFile target(dir.path() + QStringLiteral("/elsewhere.txt"));
        QVERIFY(target.open(QIODevice::ReadOnly));
        QCOMPARE(target.readAll(), QByteArray("keep\n"));
    }
}

void TestEventLog::failureBoxes() {
    QStringList shown;
    std::function<void()> whileOpen;
    // The callback plays the modal box: the box counts as open until it returns. It uses the two
    // variables above by reference, so they are declared first and outlive the alerts.
    eventlog::Alerts alerts([&](const QString& text) {
        shown << text;
        // Emptied before it is called, so the action runs inside one box and not again in later
        // ones.
        if (whileOpen)
            std::exchange(whileOpen, nullptr)();
    });
    using Origin = eventlog::Alerts::Origin;
    using eventlog::Result;

    // Caused by the network: nothing inside the handler, one box from the loop.
    alerts.report(Result::OpenFailed, Origin::Network);
    alerts.report(Result::OpenFailed, Origin::Network);
    // A success is not counted: the box below says 2 after three reports, and gives the repeated
    // text once.
    alerts.report(Result::Written, Origin::Network);
    QVERIFY(shown.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 1, 1000);
    QCOMPARE(shown[0], QStringLiteral("Не удалось открыть или создать файл\nОшибок журнала: 2"));

    // The operator's own action: at once.
    alerts.report(Result::CloseFailed, Origin::Operator);
    QCOMPARE(shown.size(), 2);
    // A single failure has no count line, and the two already told are not added to it.
    QCOMPARE(shown[1], QStringLiteral("Ошибка закрытия файла"));

    // While a box is open, failures are counted and told in the next box,
    // never in a box inside it.
    whileOpen = [&] {
        QVERIFY(alerts.boxOpen());
        alerts.report(Result::WriteFailed, Origin::Network);
        // Even the operator's own action has to wait here, though it would bring a box at once if
        // none were open.
        alerts.report(Result::OpenFailed, Origin::Operator);
        QCOMPARE(shown.size(), 3);
    };
    alerts.report(Result::OpenFailed, Origin::Operator);
    // report() returned after the box had closed, yet the failures gathered meanwhile are not
    // shown before it returns; their box comes from the event loop.
    QCOMPARE(shown.size(), 3);
    QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 4, 1000);
    // The texts stand in the order reported, followed by the count. A failed write has the same
    // text as a failed close.
    QCOMPARE(shown[3], QStringLiteral("Ошибка закрытия файла\nНе удалось открыть или создать "
                                      "файл\nОшибок журнала: 2"));
    // Two from the network, one close, one that opened the third box and two inside it make 6;
    // told() being equal means none is left waiting.
    QCOMPARE(alerts.failures(), qint64(6));
    QCOMPARE(alerts.told(), qint64(6));
    // Lets the event loop run a little longer, to show that no further box was queued.
    QTest::qWait(20);
    QCOMPARE(shown.size(), 4);
}

QTEST_MAIN(TestEventLog)
#include "test_eventlog.moc"
