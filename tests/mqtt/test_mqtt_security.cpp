// A broker that checks passwords, and one that speaks TLS with a certificate
// made by the test: the right credentials get in; the wrong ones are refused
// with a clear message, retried slowly, and leave the console working.
#include "app/BrokerWiring.h"
#include "app/TForm1.h"
#include "mqtt/Publisher.h"
#include "mqtt/Topics.h"
#include "tests/mqtt/MqttTestSupport.h"
#include "tests/support/TForm1Probe.h"
#include "widgets/Widgets.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QScopeGuard>
#include <QtTest>

using mqtttest::Broker;
using mqtttest::Subscriber;

namespace {

constexpr StatusBar::Panel kStatusPanel = StatusBar::Panel::Spare;
const QByteArray kPassword = "c0rrect-h0rse";

} // namespace

class TestMqttSecurity : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void password_data();
    void password();
    void tls_data();
    void tls();
    void tlsComesBackAfterTheBrokerDies_data();
    void tlsComesBackAfterTheBrokerDies();
    void nothingListensAndTheThreadSleeps_data();
    void nothingListensAndTheThreadSleeps();

private:
    QString cert(const char* name) const { return m_certificates.filePath(QLatin1String(name)); }
    // TLS on the first listener, for the console; plain on the second, for
    // the test's subscriber.
    // `server` names the broker's certificate and key; the TLS listener is on
    // each address of localhost as well.
    QStringList tlsConfig(const Broker& broker, const QString& server = "server") const {
        QStringList lines = mqtttest::localhostListeners(broker.port(0));
        for (QString& line : lines)
            line += QStringLiteral("\ncafile ") + cert("ca.crt") + QStringLiteral("\ncertfile ") +
                    m_certificates.filePath(server + ".crt") + QStringLiteral("\nkeyfile ") +
                    m_certificates.filePath(server + ".key");
        return lines + QStringList{QStringLiteral("listener %1 127.0.0.1").arg(broker.port(1)),
                                   QStringLiteral("allow_anonymous true")};
    }

    QTemporaryDir m_certificates;
};

void TestMqttSecurity::initTestCase() {
    QVERIFY(mqtttest::makeCertificates(m_certificates.path()));
}

void TestMqttSecurity::password_data() {
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("the right password is let in") << kPassword << true;
    QTest::newRow("a wrong password is refused, and retried slowly")
        << QByteArray("wr0ng") << false;
}

void TestMqttSecurity::password() {
    QFETCH(QByteArray, password);
    QFETCH(bool, accepted);
    Broker broker;
    const QString passwords = broker.path(QStringLiteral("passwords"));
    QVERIFY(mqtttest::run(QStringLiteral(MOSQUITTO_PASSWD),
                          {QStringLiteral("-b"), QStringLiteral("-c"), passwords,
                           QStringLiteral("alice"), QString::fromLatin1(kPassword)}));
    QVERIFY(broker.start({QStringLiteral("listener %1 127.0.0.1").arg(broker.port()),
                          QStringLiteral("allow_anonymous false"),
                          QStringLiteral("password_file ") + passwords}));

    mqtt::Settings settings = mqtttest::settings(broker.port());
    settings.user = QStringLiteral("alice");
    settings.password = password;
    TForm1 form;
    mqtt::Publisher publisher(std::move(settings));
    mqtt::attach(publisher, form);
    QStringList said;
    connect(&publisher, &mqtt::Publisher::stateChanged, this,
            [&](const QString& line) { said << line; });
    QLabel* panel = TForm1Probe(form).StatusBar1->panel(kStatusPanel);

    if (accepted) {
        QTRY_VERIFY_WITH_TIMEOUT(publisher.connected(), 10000);
        QVERIFY(panel->toolTip().startsWith(QStringLiteral("MQTT: подключено к mqtt://alice@")));
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(panel->toolTip().contains(QStringLiteral("отказал во входе")), 10000);
    QVERIFY2(panel->toolTip().contains(QStringLiteral("проверьте имя и пароль")),
             qPrintable(panel->toolTip()));
    QVERIFY2(said.join('\n').contains(QStringLiteral("отказал во входе")),
             qPrintable(said.join('\n')));
    QVERIFY(!panel->toolTip().contains(QString::fromLatin1(password)));
    QVERIFY(panel->text().isEmpty());

    // Four seconds of refusals: a few attempts and next to no CPU.
    const int attemptsBefore = publisher.attempts();
    const double cpuBefore = mqtttest::cpuSeconds();
    QTest::qWait(4000);
    const double cpu = mqtttest::cpuSeconds() - cpuBefore;
    const int attempts = publisher.attempts() - attemptsBefore;
    qInfo("%d attempts and %.3f s CPU in 4 s", attempts, cpu);
    QVERIFY2(attempts <= 3, qPrintable(QStringLiteral("%1 attempts").arg(attempts)));
    QVERIFY2(cpu < 1.0, qPrintable(QStringLiteral("%1 s CPU").arg(cpu)));
    QVERIFY(!publisher.connected());

    // The console goes on as before.
    TForm1Probe(form).feedReport("X_POS=12.50");
    QCOMPARE(TForm1Probe(form).control<QLineEdit>("Edit7")->text(), QStringLiteral("12.50"));
    QCOMPARE(publisher.queued(), size_t(1));
}

void TestMqttSecurity::tls_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("server"); // the broker's certificate
    QTest::addColumn<QString>("caFile");
    QTest::addColumn<QString>("refusal"); // empty: accepted
    const QString ca = m_certificates.filePath(QStringLiteral("ca.crt"));
    const QString address = QStringLiteral("127.0.0.1");
    const QString name = QStringLiteral("localhost");
    QTest::newRow("the CA that signed the broker's certificate") << address << "server" << ca << "";
    QTest::newRow("a wrong CA is refused")
        << address << "server" << m_certificates.filePath(QStringLiteral("other.crt"))
        << "certificate verify failed";
    QTest::newRow("the system's CAs do not know the workshop's")
        << address << "server" << QString() << "certificate verify failed";
    QTest::newRow("by address, a certificate for another name is refused")
        << address << "stranger" << ca << "host name verification failed";
    QTest::newRow("by name, a certificate for that name") << name << "named" << ca << "";
    QTest::newRow("by name, a certificate for another name is refused")
        << name << "stranger" << ca << "host name verification failed";
    QTest::newRow("by name, a certificate for its address alone is refused")
        << name << "server" << ca << "host name verification failed";
    QTest::newRow("by name, a wrong CA is refused")
        << name << "named" << m_certificates.filePath(QStringLiteral("other.crt"))
        << "certificate verify failed";
}

void TestMqttSecurity::tls() {
    QFETCH(QString, host);
    QFETCH(QString, server);
    QFETCH(QString, caFile);
    QFETCH(QString, refusal);
    const bool accepted = refusal.isEmpty();
    Broker broker(2);
    QVERIFY(broker.start(tlsConfig(broker, server)));
    Subscriber watcher(broker.port(1), "cnc/mill/#");
    QTRY_VERIFY_WITH_TIMEOUT(watcher.subscribed(), 10000);

    mqtt::Settings settings = mqtttest::settings(broker.port(0));
    settings.host = host;
    settings.tls = true;
    settings.caFile = caFile;
    TForm1 form;
    mqtt::Publisher publisher(std::move(settings));
    mqtt::attach(publisher, form);
    QLabel* panel = TForm1Probe(form).StatusBar1->panel(kStatusPanel);

    if (accepted) {
        QTRY_VERIFY_WITH_TIMEOUT(publisher.connected(), 10000);
        QVERIFY(panel->toolTip().startsWith(QStringLiteral("MQTT: подключено к mqtts://")));
        TForm1Probe(form).feedReport("T[0]=215");
        QTRY_COMPARE_WITH_TIMEOUT(watcher.last("cnc/mill/state/t").value_or(QByteArray()),
                                  QByteArray("215"), 5000);
        QCOMPARE(watcher.last("cnc/mill/reports").value_or(QByteArray()),
                 QByteArray("[\"T[0]=215\"]"));
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(panel->toolTip().contains(QStringLiteral("ошибка TLS")), 15000);
    QVERIFY2(panel->toolTip().contains(refusal), qPrintable(panel->toolTip()));
    QVERIFY(!publisher.connected());
    QVERIFY(watcher.payloads("cnc/mill/status").isEmpty());
}

void TestMqttSecurity::tlsComesBackAfterTheBrokerDies_data() {
    QTest::addColumn<bool>("systemWay");
    QTest::newRow("the workshop's CA named with --mqtt-cafile") << false;
    QTest::newRow("the workshop's CA trusted the system's way, through SSL_CERT_FILE") << true;
}

void TestMqttSecurity::tlsComesBackAfterTheBrokerDies() {
    QFETCH(bool, systemWay);
    Broker broker(2);
    QVERIFY(broker.start(tlsConfig(broker)));
    mqtt::Settings settings = mqtttest::settings(broker.port(0));
    settings.tls = true;
    if (systemWay)
        qputenv("SSL_CERT_FILE", cert("ca.crt").toLocal8Bit());
    else
        settings.caFile = cert("ca.crt");
    const auto restore = qScopeGuard([] { qunsetenv("SSL_CERT_FILE"); });
    TForm1 form;
    mqtt::Publisher publisher(std::move(settings));
    mqtt::attach(publisher, form);
    QTRY_VERIFY_WITH_TIMEOUT(publisher.connected(), 10000);
    TForm1Probe(form).feedReport("T[0]=215");

    for (int round = 1; round <= 2; ++round) {
        broker.kill();
        QTRY_VERIFY_WITH_TIMEOUT(!publisher.connected(), 20000); // the keep-alive notices
        TForm1Probe(form).feedReport(QByteArray("X_POS=") + QByteArray::number(round));
        QVERIFY(publisher.queued() >= 1);
        QElapsedTimer back;
        back.start();
        QVERIFY(broker.restart());
        Subscriber watcher(broker.port(1), "cnc/mill/#");
        QTRY_VERIFY_WITH_TIMEOUT(watcher.subscribed(), 10000);
        QTRY_VERIFY2_WITH_TIMEOUT(
            publisher.connected(),
            qPrintable(TForm1Probe(form).StatusBar1->panel(kStatusPanel)->toolTip()), 20000);
        qInfo("round %d: online again %lld ms after the broker came back", round, back.elapsed());
        // Killed, the broker lost everything retained: the console brought it back.
        QTRY_COMPARE_WITH_TIMEOUT(watcher.last("cnc/mill/status").value_or(QByteArray()),
                                  QByteArray(mqtt::kOnline), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(watcher.last("cnc/mill/state/t").value_or(QByteArray()),
                                  QByteArray("215"), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(watcher.last("cnc/mill/state").has_value(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(watcher.last("cnc/mill/state/x/pos").value_or(QByteArray()),
                                  QByteArray::number(round), 5000);
        QCOMPARE(publisher.queued(), size_t(0));
    }
}

void TestMqttSecurity::nothingListensAndTheThreadSleeps_data() {
    QTest::addColumn<bool>("tls");
    QTest::newRow("mqtt://") << false;
    QTest::newRow("mqtts://") << true;
}

void TestMqttSecurity::nothingListensAndTheThreadSleeps() {
    QFETCH(bool, tls);
    mqtt::Settings settings = mqtttest::settings(mqtttest::freePort());
    settings.tls = tls;
    settings.caFile = m_certificates.filePath(QStringLiteral("ca.crt"));
    TForm1 form;
    mqtt::Publisher publisher(std::move(settings));
    mqtt::attach(publisher, form);
    QLabel* panel = TForm1Probe(form).StatusBar1->panel(kStatusPanel);
    QTRY_VERIFY_WITH_TIMEOUT(panel->toolTip().contains(QStringLiteral("отклоняет соединение")),
                             10000);
    // Ten seconds of refusals: the network thread's CPU.
    const double before = mqtttest::threadCpuSeconds(mqtt::BrokerConnection::kThreadName);
    const double processBefore = mqtttest::cpuSeconds();
    const int attemptsBefore = publisher.attempts();
    QTest::qWait(10000);
    const double cpu = mqtttest::threadCpuSeconds(mqtt::BrokerConnection::kThreadName) - before;
    qInfo("network thread %.3f s CPU in 10 s (the whole test process %.3f s), %d attempts", cpu,
          mqtttest::cpuSeconds() - processBefore, publisher.attempts() - attemptsBefore);
    QVERIFY2(cpu < 0.1, qPrintable(QStringLiteral("%1 s CPU").arg(cpu)));
    QVERIFY(publisher.attempts() > attemptsBefore);
    QVERIFY(panel->toolTip().contains(QStringLiteral("отклоняет соединение")));
}

QTEST_MAIN(TestMqttSecurity)
#include "test_mqtt_security.moc"
