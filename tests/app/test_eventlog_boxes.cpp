// A log that cannot be written, through the window: the operator's own
// action shows the "File Error" box at once, a watcher's events show it from
// the event loop, and the events still have their other effects.
#include "app/TForm1.h"
#include "relay/RelayStatus.h"
#include "tests/support/FakeDialogs.h"
#include "tests/support/RelayTestSupport.h"
#include "tests/support/SpoiledLog.h"
#include "tests/support/TForm1Probe.h"

#include <QtTest>

using Panel = StatusBar::Panel;

class TestEventLogBoxes : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void unwritableLog_data();
    void unwritableLog();
};

void TestEventLogBoxes::unwritableLog_data() {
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

void TestEventLogBoxes::unwritableLog() {
    QFETCH(int, spoil);
    QFETCH(QString, box);
    constexpr quint16 kPort = 1002;
    SKIP_WITHOUT_PORT(kPort);
    WorkDir dir;
    QVERIFY(::spoil(Spoil(spoil), dir));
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
    form.UpDown2->setPosition(kPort);
    // The operator's own action: the box comes at once.
    form.CheckBox6->setChecked(true);
    QVERIFY(form.serverSocket().isListening());
    QCOMPARE(dialogs.messages.size(), size_t(1));
    QCOMPARE(dialogs.messages[0].text, box);
    QCOMPARE(dialogs.messages[0].caption, QStringLiteral("File Error"));
    QCOMPARE(dialogs.messages[0].buttons, QMessageBox::Ok | QMessageBox::Cancel);

    // A watcher's events show the box again, from the event loop, and still
    // have their other effects.
    Watcher watcher(kPort);
    QTRY_VERIFY_WITH_TIMEOUT(form.ServerRelayOn(), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(form.StatusBar1->panelText(Panel::Relay),
                              relay::status::watcherAccepted({QStringLiteral("127.0.0.1"), {}}),
                              5000);
    QTRY_COMPARE_WITH_TIMEOUT(dialogs.messages.size(), size_t(2), 5000);
    QCOMPARE(dialogs.messages[1].text, box);
    QVERIFY(dialogs.errors.isEmpty());
    full.reset();
    if (Spoil(spoil) == Spoil::LogIsSymlink) {
        QFile target(dir.path() + QStringLiteral("/elsewhere.txt"));
        QVERIFY(target.open(QIODevice::ReadOnly));
        QCOMPARE(target.readAll(), QByteArray("keep\n"));
    }
}

QTEST_MAIN(TestEventLogBoxes)
#include "test_eventlog_boxes.moc"
