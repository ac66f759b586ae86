// The broker's name looked up on a thread of its own: a numeric host asks no
// name server, an answer wakes the asker, a lookup that never answers is left
// behind and its late answer reaches nobody; and a broker given by a name
// that resolves is reached, a real mosquitto on 127.0.0.1 by "localhost",
// the name going to it over TLS as the server name.
#include "mqtt/BrokerConnection.h"
#include "mqtt/HostLookup.h"
#include "tests/mqtt/MqttTestSupport.h"

#include <QProcess>
#include <QtTest>
#include <atomic>
#include <future>
#include <memory>
#include <poll.h>

using mqtt::HostLookup;

namespace {

// A name server that answers when the test says so, or after `bound` at the
// latest, so that no fault can hold the test.
struct HeldAnswer {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::shared_ptr<std::atomic<bool>> asked = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> answered = std::make_shared<std::atomic<bool>>(false);

    HostLookup::Resolve resolve(std::shared_ptr<int> token = {}) {
        return [released = released, asked = asked, answered = answered,
                token = std::move(token)](const std::string&) {
            asked->store(true);
            released.wait_for(std::chrono::seconds(5));
            answered->store(true);
            return HostLookup::Answer{0, {"192.0.2.7"}};
        };
    }
};

bool readable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, ms) == 1 && (p.revents & POLLIN);
}

struct Outcome {
    bool connected = false;
    std::optional<mqtt::Failure> failure;
};

mqtt::BrokerConnection::Handlers handlers(Outcome& outcome) {
    return {
        [&outcome] { outcome.connected = true; },
        [&outcome](const mqtt::Failure& f, const std::vector<QByteArray>&) { outcome.failure = f; },
        [] {}};
}

} // namespace

class TestHostLookup : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void numericHost_data();
    void numericHost();
    void systemLookup();
    void answerWakesTheAsker();
    void silentLookupIsLeftBehind();
    void brokerByName();
    void nameGoesAsTheServerName();
};

void TestHostLookup::numericHost_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("numeric");
    QTest::newRow("a dotted address") << "192.0.2.7" << true;
    QTest::newRow("the loopback address") << "127.0.0.1" << true;
    QTest::newRow("an IPv6 address") << "2001:db8::7" << true;
    QTest::newRow("the IPv6 loopback") << "::1" << true;
    QTest::newRow("an IPv6 address with a scope") << "fe80::1%lo" << true;
    QTest::newRow("a short dotted form the system reads as an address") << "127.1" << true;
    QTest::newRow("a name") << "broker.local" << false;
    QTest::newRow("localhost is a name") << "localhost" << false;
    QTest::newRow("a name that starts with digits") << "10.example" << false;
    QTest::newRow("an address with a trailing dot is a name") << "192.0.2.7." << false;
    QTest::newRow("nothing") << "" << false;
}

void TestHostLookup::numericHost() {
    QFETCH(QString, host);
    QFETCH(bool, numeric);
    QCOMPARE(mqtt::isNumericHost(host.toStdString()), numeric);
}

void TestHostLookup::systemLookup() {
    const HostLookup::Answer answer = HostLookup::systemResolve("localhost");
    QCOMPARE(answer.error, 0);
    QVERIFY(!answer.addresses.empty());
    for (const std::string& address : answer.addresses)
        QVERIFY2(mqtt::isNumericHost(address), address.c_str());
    const HostLookup::Answer numeric = HostLookup::systemResolve("192.0.2.7");
    QCOMPARE(numeric.addresses, std::vector<std::string>{"192.0.2.7"});
}

void TestHostLookup::answerWakesTheAsker() {
    HeldAnswer server;
    HostLookup lookup("broker.local", server.resolve());
    QTRY_VERIFY_WITH_TIMEOUT(server.asked->load(), 5000);
    QVERIFY(!readable(lookup.descriptor(), 0));
    QVERIFY(!lookup.answer());
    server.release.set_value();
    QVERIFY(readable(lookup.descriptor(), 5000));
    const std::optional<HostLookup::Answer> answer = lookup.answer();
    QVERIFY(answer);
    QCOMPARE(answer->error, 0);
    QCOMPARE(answer->addresses, std::vector<std::string>{"192.0.2.7"});
    QVERIFY(readable(lookup.descriptor(), 0)); // stays readable for a second look
}

void TestHostLookup::silentLookupIsLeftBehind() {
    HeldAnswer server;
    auto token = std::make_shared<int>(0);
    const std::weak_ptr<int> watched = token;
    {
        HostLookup lookup("broker.local", server.resolve(std::move(token)));
        QTRY_VERIFY_WITH_TIMEOUT(server.asked->load(), 5000);
    }
    // The asker is gone and the lookup still waits: nobody waited for it.
    QVERIFY(!server.answered->load());
    server.release.set_value();
    // The late answer went into a mailbox nobody reads: the lookup's thread
    // ended and let go of everything it held.
    QTRY_VERIFY_WITH_TIMEOUT(watched.expired(), 5000);
    QVERIFY(server.answered->load());
}

void TestHostLookup::brokerByName() {
    mqtttest::Broker broker;
    QVERIFY(broker.start(mqtttest::localhostListeners(broker.port()) +
                         QStringList{QStringLiteral("allow_anonymous true")}));
    mqtt::Settings settings = mqtttest::settings(broker.port());
    settings.host = QStringLiteral("localhost");
    Outcome outcome;
    mqtt::BrokerConnection link(settings, "cnc/mill/status", "offline", handlers(outcome));
    QTRY_VERIFY2_WITH_TIMEOUT(
        outcome.connected,
        qPrintable(outcome.failure ? outcome.failure->detail : QStringLiteral("no answer")), 10000);
    QCOMPARE(link.attempts(), 1);
    link.finish();
}

void TestHostLookup::nameGoesAsTheServerName() {
    QTemporaryDir certificates;
    QVERIFY(mqtttest::makeCertificates(certificates.path()));
    QProcess probe;
    probe.start(QStringLiteral(PYTHON3),
                {QStringLiteral(TLS_NAME_PROBE), certificates.filePath("named.crt"),
                 certificates.filePath("named.key"), QStringLiteral("localhost")});
    QVERIFY(probe.waitForStarted(5000));
    QTRY_VERIFY_WITH_TIMEOUT(probe.canReadLine(), 10000);
    const int port = probe.readLine().trimmed().toInt();
    QVERIFY(port > 0);

    mqtt::Settings settings = mqtttest::settings(quint16(port));
    settings.host = QStringLiteral("localhost");
    settings.tls = true;
    settings.caFile = certificates.filePath("ca.crt");
    Outcome outcome;
    mqtt::BrokerConnection link(settings, {}, {}, handlers(outcome));
    QTRY_VERIFY_WITH_TIMEOUT(probe.canReadLine(), 15000);
    QCOMPARE(probe.readLine().trimmed(), QByteArray("server name: localhost"));
    link.finish();
    QTRY_COMPARE_WITH_TIMEOUT(probe.state(), QProcess::NotRunning, 5000);
}

QTEST_GUILESS_MAIN(TestHostLookup)
#include "test_host_lookup.moc"
