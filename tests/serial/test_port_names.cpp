// Port names as the console and the simulator both read them: a link in the
// port folder wins, then the fixed table; names that could leave the folder
// or that the table does not hold lead nowhere.
#include "serial/PortNames.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Checks name parsing, path lookup and the port folder's location against a temporary
// configuration directory, so links in the user's own folder cannot change the results. Qt Test
// runs initTestCase() first, which sets XDG_CONFIG_HOME for the whole process. The later tests
// share that variable and the folder below it, so a test that adds a link or changes the variable
// puts things back before it ends.
class TestPortNames : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void devicePath_data();
    void devicePath();
    void linkWins();
    void portsDirFollowsXdg();

private:
    QTemporaryDir m_config;
};

void TestPortNames::initTestCase() {
    QVERIFY(m_config.isValid());
    qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());
    // QFile::link() does not create parent directories, so the folder must exist before linkWins()
    // runs.
    QVERIFY(QDir().mkpath(m_config.path() + QStringLiteral("/cnc-console/ports")));
}

void TestPortNames::devicePath_data() {
    QTest::addColumn<QString>("name");
    // 0 stands for a name that is not a COM number; an empty device stands for a name that leads
    // nowhere.
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("device");
    QTest::newRow("COM1 is the first on-board port") << "COM1" << 1 << "/dev/ttyS0";
    QTest::newRow("COM4 is the last on-board port") << "COM4" << 4 << "/dev/ttyS3";
    QTest::newRow("COM5 is the first USB adapter") << "COM5" << 5 << "/dev/ttyUSB0";
    // Numbering restarts with each kind of device: USB adapters begin at COM5, so COM10 gives 10 -
    // 5 = 5.
    QTest::newRow("COM10 is the last USB adapter") << "COM10" << 10 << "/dev/ttyUSB5";
    QTest::newRow("COM11 is the first ACM device") << "COM11" << 11 << "/dev/ttyACM0";
    QTest::newRow("COM15 is the last ACM device") << "COM15" << 15 << "/dev/ttyACM4";
    // The number is still read as 16 here; only the device lookup comes back empty.
    QTest::newRow("COM16 is past the table") << "COM16" << 16 << "";
    QTest::newRow("a leading zero is not a COM number") << "COM04" << 0 << "";
    QTest::newRow("COM0 is not a port") << "COM0" << 0 << "";
    QTest::newRow("trailing letters are not a number") << "COM4x" << 0 << "";
    QTest::newRow("three digits are not a number") << "COM100" << 0 << "";
    QTest::newRow("lower case is another name") << "com4" << 0 << "";
    QTest::newRow("a path that climbs out leads nowhere") << "../x" << 0 << "";
    QTest::newRow("a path inside leads nowhere") << "a/COM4" << 0 << "";
    QTest::newRow("the empty entry leads nowhere") << "" << 0 << "";
}

void TestPortNames::devicePath() {
    QFETCH(QString, name);
    QFETCH(int, number);
    QFETCH(QString, device);
    QCOMPARE(serial::comNumber(name.toStdString()), number);
    QCOMPARE(QString::fromStdString(serial::devicePath(name.toStdString())), device);
}

void TestPortNames::linkWins() {
    const QString link = m_config.path() + QStringLiteral("/cnc-console/ports/COM4");
    // The target exists, yet the expected result is the link's own path, not /dev/null.
    QVERIFY(QFile::link(QStringLiteral("/dev/null"), link));
    QCOMPARE(QString::fromStdString(serial::devicePath("COM4")), link);
    // A link keeps its name even when it points at nothing now: the open fails,
    // not a silent fall-back to another device.
    QVERIFY(QFile::remove(link));
    QVERIFY(QFile::link(m_config.path() + QStringLiteral("/gone"), link));
    QCOMPARE(QString::fromStdString(serial::devicePath("COM4")), link);
    // This removes the link, not its target; with no link left, COM4 falls to the table again.
    QVERIFY(QFile::remove(link));
    QCOMPARE(QString::fromStdString(serial::devicePath("COM4")), QStringLiteral("/dev/ttyS3"));
}

void TestPortNames::portsDirFollowsXdg() {
    QCOMPARE(QString::fromStdString(serial::portsDir()),
             m_config.path() + QStringLiteral("/cnc-console/ports"));
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    // portsDir() has to read the variable on each call: a result kept from the comparison above
    // would fail the next one.
    qunsetenv("XDG_CONFIG_HOME");
    QCOMPARE(QString::fromStdString(serial::portsDir()),
             QDir::homePath() + QStringLiteral("/.config/cnc-console/ports"));
    qputenv("XDG_CONFIG_HOME", saved);
}

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestPortNames)
#include "test_port_names.moc"
