// The options that turn the publisher on: the broker's address, the machine's
// name, the password file and its permissions, and the combinations refused.
#include "mqtt/MqttOptions.h"
#include "tests/mqtt/MqttTestSupport.h"
#include "tests/support/Skips.h"

#include <QCommandLineParser>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr QFile::Permissions kPrivate = QFile::ReadOwner | QFile::WriteOwner;

// The options of one command line; the error stays empty when they are fine.
std::optional<mqtt::Settings> read(const QStringList& arguments, QString& error) {
    QCommandLineParser parser;
    mqtt::addOptions(parser);
    if (!parser.parse(QStringList{QStringLiteral("cnc-console")} + arguments)) {
        error = parser.errorText();
        return std::nullopt;
    }
    return mqtt::readOptions(parser, error);
}

} // namespace

class TestMqttOptions : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void address_data();
    void address();
    void refusedAddress_data();
    void refusedAddress();
    void name_data();
    void name();
    void passwordFile_data();
    void passwordFile();
    void anotherUsersPasswordFile();
    void combinations_data();
    void combinations();
    void withoutOptionsNothingIsOn();
    void fleet_data();
    void fleet();

private:
    QTemporaryDir m_dir;
};

void TestMqttOptions::address_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("tls");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("shown");
    QTest::newRow("a plain address takes port 1883")
        << "mqtt://broker.local" << false << "broker.local" << 1883 << ""
        << "mqtt://broker.local:1883";
    QTest::newRow("mqtts takes port 8883")
        << "mqtts://broker.local" << true << "broker.local" << 8883 << ""
        << "mqtts://broker.local:8883";
    QTest::newRow("a user and a port")
        << "mqtt://alice@10.0.0.5:1884" << false << "10.0.0.5" << 1884 << "alice"
        << "mqtt://alice@10.0.0.5:1884";
    QTest::newRow("an IPv6 address in brackets")
        << "mqtts://[::1]:8884" << true << "::1" << 8884 << ""
        << "mqtts://[::1]:8884";
    QTest::newRow("a trailing slash is no path") << "mqtt://host/" << false << "host" << 1883 << ""
                                                 << "mqtt://host:1883";
    QTest::newRow("a percent-encoded user is decoded")
        << "mqtt://shop%40floor@host" << false << "host" << 1883 << "shop@floor"
        << "mqtt://shop%40floor@host:1883";
}

void TestMqttOptions::address() {
    QFETCH(QString, text);
    mqtt::Settings s;
    QCOMPARE(mqtt::parseAddress(text, s), QString());
    QTEST(s.tls, "tls");
    QTEST(s.host, "host");
    QTEST(s.port, "port");
    QTEST(s.user, "user");
    QTEST(s.address(), "shown");
}

void TestMqttOptions::refusedAddress_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("says");
    QTest::newRow("another scheme") << "http://host"
                                    << "mqtt:// или mqtts://";
    QTest::newRow("no scheme at all") << "host:1883"
                                      << "mqtt:// или mqtts://";
    QTest::newRow("no host") << "mqtt://"
                             << "нет узла";
    QTest::newRow("port 0") << "mqtt://host:0"
                            << "от 1 до 65535";
    QTest::newRow("a port beyond 65535") << "mqtt://host:70000"
                                         << "это не адрес";
    QTest::newRow("a path") << "mqtt://host/cnc"
                            << "не бывает пути";
    QTest::newRow("a query") << "mqtt://host?x=1"
                             << "не бывает пути";
    QTest::newRow("a password in the address") << "mqtt://alice:s3cr3t@host"
                                               << "password-file";
    QTest::newRow("an empty password in the address") << "mqtt://alice:@host"
                                                      << "password-file";
}

void TestMqttOptions::refusedAddress() {
    QFETCH(QString, text);
    QFETCH(QString, says);
    mqtt::Settings s;
    const QString error = mqtt::parseAddress(text, s);
    QVERIFY2(error.contains(says), qPrintable(error));
    // A refused address is never echoed: it may carry a password.
    QVERIFY2(!error.contains(QStringLiteral("s3cr3t")), qPrintable(error));
    QVERIFY(s.host.isEmpty());
}

void TestMqttOptions::name_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("fine");
    QTest::newRow("a host name") << "mill-3" << true;
    QTest::newRow("Cyrillic and spaces") << "Фреза 2" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("a slash would add a topic level") << "hall/mill" << false;
    QTest::newRow("a plus is a wildcard") << "mill+1" << false;
    QTest::newRow("a hash is a wildcard") << "#" << false;
    QTest::newRow("a control character") << "mill\t1" << false;
}

void TestMqttOptions::name() {
    QFETCH(QString, name);
    QFETCH(bool, fine);
    QCOMPARE(mqtt::checkName(name).isEmpty(), fine);
}

void TestMqttOptions::passwordFile_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<QString>("says");
    const int privateMode = int(kPrivate);
    QTest::newRow("the first line, without its line end")
        << QByteArray("s3cr3t\nignored\n") << privateMode << QByteArray("s3cr3t") << "";
    QTest::newRow("a CR LF line end")
        << QByteArray("s3cr3t\r\n") << privateMode << QByteArray("s3cr3t") << "";
    QTest::newRow("no line end") << QByteArray("s3cr3t") << privateMode << QByteArray("s3cr3t")
                                 << "";
    QTest::newRow("read-only for its owner is fine")
        << QByteArray("s3cr3t\n") << int(QFile::ReadOwner) << QByteArray("s3cr3t") << "";
    QTest::newRow("readable by the group is refused")
        << QByteArray("s3cr3t\n") << int(kPrivate | QFile::ReadGroup) << QByteArray()
        << "может читать не только его владелец (права 0640)";
    QTest::newRow("readable by everyone is refused")
        << QByteArray("s3cr3t\n") << int(kPrivate | QFile::ReadGroup | QFile::ReadOther)
        << QByteArray() << "chmod 600";
    QTest::newRow("writable by the group is refused")
        << QByteArray("s3cr3t\n") << int(QFile::ReadOwner | QFile::WriteOwner | QFile::WriteGroup)
        << QByteArray() << "может изменять не только его владелец (права 0620)";
    QTest::newRow("writable by everyone is refused")
        << QByteArray("s3cr3t\n") << int(QFile::ReadOwner | QFile::WriteOther) << QByteArray()
        << "chmod 600";
    QTest::newRow("an empty file") << QByteArray() << privateMode << QByteArray() << "нет пароля";
    QTest::newRow("an empty first line")
        << QByteArray("\ns3cr3t\n") << privateMode << QByteArray() << "нет пароля";
}

void TestMqttOptions::passwordFile() {
    QFETCH(QByteArray, content);
    QFETCH(int, mode);
    QFETCH(QByteArray, password);
    QFETCH(QString, says);
    const QString path = m_dir.filePath(QStringLiteral("password"));
    QVERIFY(mqtttest::writeFile(path, content, QFile::Permissions(mode)));
    QByteArray read;
    const QString error = mqtt::readPasswordFile(path, read);
    QCOMPARE(read, password);
    QVERIFY2(says.isEmpty() ? error.isEmpty() : error.contains(says), qPrintable(error));
    QVERIFY2(!error.contains(QStringLiteral("s3cr3t")), qPrintable(error));
    QFile::remove(path);
}

void TestMqttOptions::anotherUsersPasswordFile() {
    // Whoever owns the file chooses the password sent in our name, however
    // private its mode.
    if (::geteuid() != 0)
        SKIP_OR_FAIL("only root can make another user's file here");
    const QString path = m_dir.filePath(QStringLiteral("theirs"));
    QVERIFY(mqtttest::writeFile(path, "s3cr3t\n", kPrivate));
    QCOMPARE(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
    QByteArray read;
    const QString error = mqtt::readPasswordFile(path, read);
    QCOMPARE(read, QByteArray());
    QVERIFY2(error.contains(QStringLiteral("другому пользователю")), qPrintable(error));
    QFile::remove(path);
}

void TestMqttOptions::combinations_data() {
    const QString privateFile = m_dir.filePath(QStringLiteral("private"));
    QVERIFY(mqtttest::writeFile(privateFile, "s3cr3t\n", kPrivate));
    const QString openFile = m_dir.filePath(QStringLiteral("open"));
    QVERIFY(mqtttest::writeFile(openFile, "s3cr3t\n", kPrivate | QFile::ReadOther));
    const QString link = m_dir.filePath(QStringLiteral("link"));
    QFile::remove(link);
    QVERIFY(QFile::link(privateFile, link));
    const QString fifo = m_dir.filePath(QStringLiteral("fifo"));
    QFile::remove(fifo);
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString ca = m_dir.filePath(QStringLiteral("ca.crt"));
    QVERIFY(mqtttest::writeFile(ca, "-----BEGIN CERTIFICATE-----\n", kPrivate));

    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("says");
    QTest::addColumn<QString>("name");
    QTest::newRow("user, password file and name")
        << QStringList{"--mqtt",    "mqtt://alice@host", "--mqtt-password-file",
                       privateFile, "--mqtt-name",       "mill"}
        << ""
        << "mill";
    QTest::newRow("TLS with a CA file")
        << QStringList{"--mqtt", "mqtts://host", "--mqtt-cafile", ca, "--mqtt-name", "mill"} << ""
        << "mill";
    QTest::newRow("a report line a message, when asked")
        << QStringList{"--mqtt", "mqtt://host", "--mqtt-name", "mill", "--mqtt-report-lines"} << ""
        << "mill";
    QTest::newRow("the host name names the machine by default")
        << QStringList{"--mqtt", "mqtt://host"} << "" << QSysInfo::machineHostName();
    QTest::newRow("a password file readable by others")
        << QStringList{"--mqtt", "mqtt://alice@host", "--mqtt-password-file", openFile}
        << "может читать не только"
        << "";
    QTest::newRow("a password file that is a link to a private one")
        << QStringList{"--mqtt", "mqtt://alice@host", "--mqtt-password-file", link}
        << "символическая ссылка"
        << "";
    QTest::newRow("a password file that is a FIFO, which must not block the start")
        << QStringList{"--mqtt", "mqtt://alice@host", "--mqtt-password-file", fifo}
        << "не обычный файл"
        << "";
    QTest::newRow("a password file that is missing")
        << QStringList{"--mqtt", "mqtt://alice@host", "--mqtt-password-file",
                       m_dir.filePath("missing")}
        << "не открывается"
        << "";
    QTest::newRow("a password without a user")
        << QStringList{"--mqtt", "mqtt://host", "--mqtt-password-file", privateFile}
        << "нужно имя пользователя"
        << "";
    QTest::newRow("a CA file without TLS")
        << QStringList{"--mqtt", "mqtt://host", "--mqtt-cafile", ca} << "только с адресом mqtts://"
        << "";
    QTest::newRow("a CA file that is missing")
        << QStringList{"--mqtt", "mqtts://host", "--mqtt-cafile", m_dir.filePath("missing.crt")}
        << "не читается"
        << "";
    QTest::newRow("a name that is no topic level")
        << QStringList{"--mqtt", "mqtt://host", "--mqtt-name", "a/b"} << "зарезервированы"
        << "";
    QTest::newRow("MQTT options without --mqtt")
        << QStringList{"--mqtt-name", "mill"} << "только вместе с --mqtt"
        << "";
    QTest::newRow("a report line a message without --mqtt")
        << QStringList{"--mqtt-report-lines"}
        << "--mqtt-report-lines действует только вместе с --mqtt"
        << "";
    QTest::newRow("--mqtt without an address") << QStringList{"--mqtt"} << "Missing value"
                                               << "";
}

void TestMqttOptions::combinations() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, says);
    QFETCH(QString, name);
    QString error;
    const auto settings = read(arguments, error);
    if (says.isEmpty()) {
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(settings);
        QCOMPARE(settings->name, name);
        // A frame's lines a message unless asked.
        QCOMPARE(settings->reportLines, arguments.contains(QStringLiteral("--mqtt-report-lines")));
        if (arguments.contains(QStringLiteral("--mqtt-password-file")))
            QCOMPARE(settings->password, QByteArray("s3cr3t"));
    } else {
        QVERIFY(!settings);
        QVERIFY2(error.contains(says), qPrintable(error));
    }
}

void TestMqttOptions::withoutOptionsNothingIsOn() {
    QString error = QStringLiteral("stale");
    QVERIFY(!read({}, error));
    QVERIFY(error.isEmpty());
}

void TestMqttOptions::fleet_data() {
    const QString privateFile = m_dir.filePath(QStringLiteral("fleet-private"));
    QVERIFY(mqtttest::writeFile(privateFile, "s3cr3t\n", kPrivate));
    const QString ca = m_dir.filePath(QStringLiteral("fleet-ca.crt"));
    QVERIFY(mqtttest::writeFile(ca, "-----BEGIN CERTIFICATE-----\n", kPrivate));
    QTest::addColumn<QStringList>("arguments"); // name, value pairs ("" for a switch)
    QTest::addColumn<QString>("says");
    QTest::newRow("the board's address alone") << QStringList{"fleet", "mqtt://host"} << "";
    QTest::newRow("the board over TLS with a CA file, a user and a password file")
        << QStringList{"fleet", "mqtts://alice@host", "mqtt-cafile",
                       ca,      "mqtt-password-file", privateFile}
        << "";
    QTest::newRow("the board with a publisher is refused")
        << QStringList{"fleet", "mqtt://host", "mqtt", "mqtt://host"} << "--fleet";
    QTest::newRow("the board with a machine's name is refused")
        << QStringList{"fleet", "mqtt://host", "mqtt-name", "mill"} << "--mqtt-name";
    QTest::newRow("the board with a publisher's report lines is refused")
        << QStringList{"fleet", "mqtt://host", "mqtt-report-lines", ""} << "--mqtt-report-lines";
    QTest::newRow("a bad board address says --fleet")
        << QStringList{"fleet", "http://host"} << "--fleet:";
    QTest::newRow("a password without a user")
        << QStringList{"fleet", "mqtt://host", "mqtt-password-file", privateFile}
        << "нужно имя пользователя";
}

void TestMqttOptions::fleet() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, says);
    QHash<QString, QString> given;
    for (qsizetype i = 0; i + 1 < arguments.size(); i += 2)
        given.insert(arguments[i], arguments[i + 1]);
    const mqtt::OptionValues values{[&](const QString& n) { return given.contains(n); },
                                    [&](const QString& n) { return given.value(n); }};
    QString error;
    const auto settings = mqtt::readFleetOptions(values, error);
    if (says.isEmpty()) {
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(settings);
        QCOMPARE(settings->host, QStringLiteral("host"));
        if (given.contains(QStringLiteral("mqtt-password-file")))
            QCOMPARE(settings->password, QByteArray("s3cr3t"));
        // The publisher's reading leaves the board's options alone.
        QVERIFY(!mqtt::readOptions(values, error));
        QVERIFY2(error.isEmpty(), qPrintable(error));
    } else {
        QVERIFY(!settings);
        QVERIFY2(error.contains(says), qPrintable(error));
    }
}

QTEST_GUILESS_MAIN(TestMqttOptions)
#include "test_mqtt_options.moc"
