// Who sets the reader's pace: a connected broker takes a frame's chunk a
// hand-over, so it alone leaves the reader on its frame's gather; a relay
// watcher beside it still makes the reader hand each report over within 10 ms.
#include "app/BrokerWiring.h"
#include "app/TForm1.h"
#include "mqtt/Publisher.h"
#include "tests/mqtt/MqttTestSupport.h"
#include "tests/support/FakeDialogs.h"
#include "tests/support/RelayTestSupport.h"
#include "tests/support/Skips.h"
#include "tests/support/TForm1Probe.h"

#include <QCheckBox>
#include <QTemporaryDir>
#include <QtTest>

using mqtttest::Broker;

namespace {

constexpr quint16 kPort = 1002;

} // namespace

class TestMqttPace : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void brokerAloneKeepsTheFramePaceAWatcherMakesItPrompt();

private:
    QTemporaryDir m_config;
};

void TestMqttPace::initTestCase() {
    qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());
}

void TestMqttPace::brokerAloneKeepsTheFramePaceAWatcherMakesItPrompt() {
    SKIP_WITHOUT_PORT(kPort);
    WorkDir dir; // the relay's log.txt
    Broker broker;
    QVERIFY(broker.start({QStringLiteral("listener %1 127.0.0.1").arg(broker.port()),
                          QStringLiteral("allow_anonymous true")}));
    FakeDialogs dialogs;
    TForm1 form;
    form.setDialogs(&dialogs);
    TForm1Probe probe(form);
    mqtt::Publisher publisher(mqtttest::settings(broker.port()));
    mqtt::attach(publisher, form);
    int handOvers = 0;
    QObject::connect(&form, &TForm1::reportsTaken, &form, [&] { ++handOvers; });
    QTRY_VERIFY_WITH_TIMEOUT(publisher.connected(), 10000);
    probe.feedReport("X_POS=1");
    QTRY_COMPARE_WITH_TIMEOUT(handOvers, 1, 5000);
    QVERIFY(!probe.link().prompt()); // the broker alone: a frame's gather

    probe.UpDown2->setPosition(kPort);
    probe.CheckBox6->setChecked(true);
    QVERIFY(probe.serverSocket().isListening());
    auto watcher = std::make_unique<Watcher>(kPort);
    QTRY_VERIFY_WITH_TIMEOUT(probe.link().prompt(), 5000); // the watcher's 10 ms
    probe.feedReport("X_POS=2");
    QTRY_COMPARE_WITH_TIMEOUT(watcher->received, QByteArray("X_POS=2\r\n"), 5000);
    QCOMPARE(handOvers, 2);

    watcher->socket.disconnectFromHost();
    QTRY_COMPARE_WITH_TIMEOUT(probe.serverSocket().activeConnections(), 0, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!probe.link().prompt(), 5000); // back to the frame, broker still on
    QVERIFY(publisher.connected());
}

QTEST_MAIN(TestMqttPace)
#include "test_mqtt_pace.moc"
