// Where the port names lead: the report that --list-ports prints and the link
// line it offers for an adapter (run for real). The window's port list is
// tested in tests/app/test_portlist_window.cpp.
#include "cli/PortList.h"
#include "serial/PortNames.h"
#include "tests/support/PtyController.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>

// Checks how port names are resolved, reported and quoted, using real links and pseudo-terminals
// in temporary folders. init() points XDG_CONFIG_HOME at a fresh folder before each test, so the
// port folder lies inside it and the user's own links stay out of play. A PtyController then
// supplies a live terminal with a link to it, and the tests compare what the ports functions say
// with what is on disk. Two tests go further and give the produced shell text to /bin/sh.
class TestPortList : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void describesEachKindOfName_data();
    void describesEachKindOfName();
    void reportListsEveryName();
    void offeredLinkLineWorks();
    void controlCharactersAreEscaped();
    void shellQuoting_data();
    void shellQuoting();

private:
    // Usable only between init() and cleanup(), since it reads m_config. It has to match the
    // folder the tested code derives from XDG_CONFIG_HOME; the report's first line is checked
    // against it.
    QString portsDir() const { return m_config->path() + QStringLiteral("/cnc-console/ports"); }
    QString runShell(const QString& script);

    // Declared before m_pty, so that even without cleanup() the folder is destroyed after the
    // controller whose link lies in it.
    std::unique_ptr<QTemporaryDir> m_config;
    std::unique_ptr<PtyController> m_pty;
};

// Qt Test runs this before every data row too, so a link planted for one row, such as COM9, is
// gone in the next.
void TestPortList::init() {
    m_config = std::make_unique<QTemporaryDir>();
    QVERIFY(m_config->isValid());
    qputenv("XDG_CONFIG_HOME", m_config->path().toLocal8Bit());
}

void TestPortList::cleanup() {
    // The controller goes first, while the folder with its link still exists.
    m_pty.reset();
    m_config.reset();
}

// Returns an empty string on success, otherwise the script's error output or "timeout" after ten
// seconds. The -e flag stops the shell at the first failing command, so a failed mkdir is not
// hidden by what follows.
QString TestPortList::runShell(const QString& script) {
    QProcess sh;
    sh.start(QStringLiteral("/bin/sh"), {QStringLiteral("-ec"), script});
    if (!sh.waitForFinished(10000))
        return QStringLiteral("timeout");
    return sh.exitCode() == 0 ? QString() : QString::fromLocal8Bit(sh.readAllStandardError());
}

void TestPortList::describesEachKindOfName_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("linkTo"); // "pty": the test's pseudo-terminal; empty: no link
    QTest::addColumn<QString>("device"); // "pty": the pseudo-terminal's path
    QTest::addColumn<bool>("linked");
    QTest::addColumn<int>("state");

    QTest::newRow("a link to a live pseudo-terminal is present")
        << "COM4"
        << "pty"
        << "pty" << true << int(ports::State::Present);
    // A dangling link still counts as linked and still names its target; only the state tells that
    // nothing is there.
    QTest::newRow("a link that leads nowhere is missing")
        << "COM9"
        << "/nonexistent/ttyUSB9"
        << "/nonexistent/ttyUSB9" << true << int(ports::State::Missing);
    QTest::newRow("a link to a plain file is no device")
        << "COM2"
        << "file"
        << "file" << true << int(ports::State::Missing);
    QTest::newRow("the empty name leads to no device")
        << ""
        << ""
        << "" << false << int(ports::State::NoDevice);
    QTest::newRow("a name outside the list leads to no device")
        << "LPT1"
        << ""
        << "" << false << int(ports::State::NoDevice);
}

void TestPortList::describesEachKindOfName() {
    QFETCH(QString, name);
    QFETCH(QString, linkTo);
    QFETCH(QString, device);
    QFETCH(bool, linked);
    QFETCH(int, state);
    // Needed in every row, not only for COM4: it brings the port folder into being, and
    // QFile::link below would fail without that folder.
    m_pty = std::make_unique<PtyController>(portsDir(), QStringLiteral("COM4"));
    QVERIFY(m_pty->ok());
    const QString ptyPath = QFileInfo(portsDir() + QStringLiteral("/COM4")).symLinkTarget();
    const QString file = m_config->path() + QStringLiteral("/plain-file");
    QFile plain(file);
    QVERIFY(plain.open(QIODevice::WriteOnly));
    // The table is filled before the temporary paths are known, so its words "file" and "pty" are
    // swapped for real paths here.
    if (linkTo == QLatin1String("file"))
        linkTo = device = file;
    // The "pty" row needs no link of its own, as the controller has already made COM4.
    if (!linkTo.isEmpty() && linkTo != QLatin1String("pty"))
        QVERIFY(QFile::link(linkTo, portsDir() + QLatin1Char('/') + name));
    if (device == QLatin1String("pty"))
        device = ptyPath;

    const ports::PortInfo info = ports::describe(name);
    QCOMPARE(info.name, name);
    QCOMPARE(info.device, device);
    QCOMPARE(info.linked, linked);
    QCOMPARE(int(info.state), state);
    QVERIFY(ports::summary(info).startsWith(name.isEmpty() ? QString() : name + QLatin1Char(':')));
}

void TestPortList::reportListsEveryName() {
    m_pty = std::make_unique<PtyController>(portsDir(), QStringLiteral("COM4"));
    QVERIFY(m_pty->ok());
    const QString ptyPath = QFileInfo(portsDir() + QStringLiteral("/COM4")).symLinkTarget();
    // An empty folder in place of the system's by-id one keeps adapters plugged into the test
    // machine out of the report, and brings up the "no serial devices" text checked below.
    QTemporaryDir byId;
    const QString report = ports::report(byId.path());
    const QStringList lines = report.split(QLatin1Char('\n'));
    QVERIFY(lines.first().contains(portsDir()));
    for (const QString& name : ports::portNames()) {
        // The space after the name matters: without it, COM1 would also match the row of COM10.
        const auto row = std::find_if(lines.begin(), lines.end(), [&](const QString& l) {
            return l.startsWith(QStringLiteral("  %1 ").arg(name));
        });
        QVERIFY2(row != lines.end(), qPrintable(name));
        const ports::PortInfo info = ports::describe(name);
        QVERIFY2(row->contains(info.device), qPrintable(*row));
    }
    // Names are padded to the width of COM15, so COM4 is followed by two spaces and COM15 by one.
    QVERIFY(report.contains(QStringLiteral("  COM4  %1 (ссылка)").arg(ptyPath)));
    QVERIFY(report.contains(QStringLiteral("  COM5  /dev/ttyUSB0")));
    QVERIFY(report.contains(QStringLiteral("  COM15 /dev/ttyACM4")));
    QVERIFY(report.contains(QStringLiteral("нет последовательных устройств")));
}

// An adapter under by-id gets a link line; running it makes the offered name
// lead to the adapter, and the next report says so.
void TestPortList::offeredLinkLineWorks() {
    // The port folder does not exist yet: the report makes it first.
    QVERIFY(!QFileInfo::exists(portsDir()));
    // The adapter's link is put outside the port folder, so that folder stays absent and the
    // report has to offer the mkdir line as well.
    PtyController adapter(m_config->path() + QStringLiteral("/elsewhere"), QStringLiteral("dev"));
    QVERIFY(adapter.ok());
    const QString ptyPath =
        QFileInfo(m_config->path() + QStringLiteral("/elsewhere/dev")).symLinkTarget();
    QTemporaryDir byId;
    const QString byIdLink = byId.path() + QStringLiteral("/usb-Test_Adapter_0042-if00-port0");
    QVERIFY(QFile::link(ptyPath, byIdLink));

    const QString report = ports::report(byId.path());
    QVERIFY2(report.contains(QStringLiteral("usb-Test_Adapter_0042-if00-port0 -> ") + ptyPath),
             qPrintable(report));
    QStringList commands;
    // Picks the commands out of the surrounding prose in the order printed; mkdir has to come
    // before the ln that needs the folder.
    for (const QString& line : report.split(QLatin1Char('\n'))) {
        const QString l = line.trimmed();
        if (l.startsWith(QLatin1String("mkdir -p ")) || l.startsWith(QLatin1String("ln -s ")))
            commands.append(l);
    }
    QCOMPARE(commands.size(), 2);
    QVERIFY(commands[0].startsWith(QLatin1String("mkdir -p ")));
    QVERIFY(commands[1].startsWith(QStringLiteral("ln -s ") + byIdLink + QLatin1Char(' ')));
    // The text after the last slash of the link line is the offered port name, as COM4 would be
    // from a path ending in /ports/COM4.
    const QString name = commands[1].section(QLatin1Char('/'), -1);
    // The offered name hides no device that is there now.
    QVERIFY(!QFileInfo::exists(QString::fromStdString(serial::devicePath(name.toStdString()))));

    const QString failure = runShell(commands.join(QLatin1Char('\n')));
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    const ports::PortInfo info = ports::describe(name);
    QVERIFY(info.linked);
    // The link is followed one step only: the device is the by-id path, not the terminal behind
    // it.
    QCOMPARE(info.device, byIdLink);
    QCOMPARE(info.state, ports::State::Present);
    const QString again = ports::report(byId.path());
    QVERIFY2(again.contains(QStringLiteral("связано как ") + name), qPrintable(again));
    QVERIFY(!again.contains(QLatin1String("ln -s")));
}

// A device name with an escape sequence and a newline reaches the terminal
// as visible text, and no command is offered for it.
void TestPortList::controlCharactersAreEscaped() {
    PtyController adapter(m_config->path() + QStringLiteral("/elsewhere"), QStringLiteral("dev"));
    QVERIFY(adapter.ok());
    const QString ptyPath =
        QFileInfo(m_config->path() + QStringLiteral("/elsewhere/dev")).symLinkTarget();
    QTemporaryDir byId;
    // Holds a title-setting sequence, a clear-screen sequence and a newline, all of which Linux
    // allows in a file name.
    const QString name = QStringLiteral("usb-\x1b]0;owned\x07\x1b[2J-\nport0");
    QVERIFY(QFile::link(ptyPath, byId.path() + QLatin1Char('/') + name));
    const QString report = ports::report(byId.path());
    // Newlines are let through because the report has lines of its own; the one inside the name is
    // covered by the next check, which wants it as \x0a.
    for (const QChar c : report)
        QVERIFY2(c == QLatin1Char('\n') || c.category() != QChar::Other_Control,
                 qPrintable(report));
    QVERIFY2(report.contains(QStringLiteral("usb-\\x1b]0;owned\\x07\\x1b[2J-\\x0aport0 -> ")),
             qPrintable(report));
    QVERIFY(!report.contains(QLatin1String("ln -s")));
    // Each control character becomes \x and two hex digits: tab is 09, and DEL is 7f, a control
    // character although it lies above the printable ASCII range.
    QCOMPARE(ports::printable(QStringLiteral("a\tb\x7f")), QStringLiteral("a\\x09b\\x7f"));
}

void TestPortList::shellQuoting_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("quoted");
    QTest::newRow("a plain path stays as it is") << "/dev/serial/by-id/usb-FTDI_FT232R-if00-port0"
                                                 << "/dev/serial/by-id/usb-FTDI_FT232R-if00-port0";
    QTest::newRow("a space is quoted") << "/home/a b/x"
                                       << "'/home/a b/x'";
    QTest::newRow("a quote is closed, escaped and reopened") << "it's"
                                                             << "'it'\\''s'";
    QTest::newRow("a dollar is quoted") << "$HOME"
                                        << "'$HOME'";
}

void TestPortList::shellQuoting() {
    QFETCH(QString, text);
    QFETCH(QString, quoted);
    QCOMPARE(ports::shellQuoted(text), quoted);
    // A round trip through a real shell: printf %s adds no newline, so the output equals the text
    // only if the shell took it as one word and expanded nothing. Unquoted, $HOME would come back
    // as a path.
    QProcess echo;
    echo.start(QStringLiteral("/bin/sh"),
               {QStringLiteral("-c"), QStringLiteral("printf %s ") + quoted});
    QVERIFY(echo.waitForFinished(10000));
    QCOMPARE(QString::fromLocal8Bit(echo.readAllStandardOutput()), text);
}

QTEST_GUILESS_MAIN(TestPortList)
#include "test_portlist.moc"
