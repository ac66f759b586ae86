// Brokers that send what the console never asked for: a packet too large, a
// PUBLISH to no subscription, PINGRESPs beyond the pings, over plain TCP and
// TLS. The console hangs up at once, takes nothing in, keeps its thread
// quiet and backs off; a real broker's answers to its pings are taken.
#include "app/BrokerWiring.h"
#include "app/TForm1.h"
#include "mqtt/Publisher.h"
#include "tests/mqtt/MqttTestSupport.h"
#include "tests/support/TForm1Probe.h"
#include "widgets/Widgets.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

using mqtttest::Broker;

namespace {

constexpr StatusBar::Panel kStatusPanel = StatusBar::Panel::Spare;

// A broker of the test's own in Python (rogue_broker.py), plain or TLS: it
// answers CONNECT, then sends what it was not asked for.
class RogueBroker {
public:
    RogueBroker(const QString& mode, const QStringList& tls) {
        m_process.start(QStringLiteral(PYTHON3),
                        QStringList{QStringLiteral(ROGUE_BROKER), mode} + tls);
    }
    ~RogueBroker() {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    // The port it listens on; 0 when it did not start.
    quint16 port() {
        if (!m_port && m_process.waitForReadyRead(10000))
            m_port = quint16(m_process.readLine().trimmed().toUInt());
        return m_port;
    }
    QByteArray said() { return m_process.readAllStandardError(); }

private:
    QProcess m_process;
    quint16 m_port = 0;
};

} // namespace

class TestMqttRogue : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void rogueBroker_data();
    void rogueBroker();
    void unaskedPingresps_data();
    void unaskedPingresps();
    void pingsOfAnIdleConnectionAreAnswered();

private:
    QString cert(const char* name) const { return m_certificates.filePath(QLatin1String(name)); }

    QTemporaryDir m_certificates;
};

void TestMqttRogue::initTestCase() {
    QVERIFY(mqtttest::makeCertificates(m_certificates.path()));
}

void TestMqttRogue::rogueBroker_data() {
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QString>("says");
    QTest::addColumn<qint64>("streamed");
    QTest::newRow("a PUBLISH announcing 256 MiB, then its bytes as fast as they go")
        << QByteArray("\x30\xff\xff\xff\x7f", 5) << QStringLiteral("268435460 байт")
        << qint64(256) * 1024 * 1024;
    QTest::newRow("a small PUBLISH the console never subscribed to")
        << QByteArray("\x30\x05\x00\x01\x61hi", 7) << QStringLiteral("не ждёт") << qint64(0);
}

void TestMqttRogue::rogueBroker() {
    QFETCH(QByteArray, sent);
    QFETCH(QString, says);
    QFETCH(qint64, streamed);
    // A broker of the test's own: it takes the CONNECT, accepts it, and sends.
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    QTcpSocket* peer = nullptr;
    qint64 written = 0;
    bool closed = false;
    const QByteArray chunk(64 * 1024, 'x');
    connect(&server, &QTcpServer::newConnection, this, [&] {
        peer = server.nextPendingConnection();
        connect(peer, &QTcpSocket::disconnected, this, [&] { closed = true; });
        connect(peer, &QTcpSocket::readyRead, this, [&] {
            peer->readAll();
            if (written > 0)
                return;
            peer->write(QByteArray("\x20\x02\x00\x00", 4) + sent); // CONNACK, then the packet
            written = sent.size();
        });
        connect(peer, &QTcpSocket::bytesWritten, this, [&] {
            while (written < streamed && peer->bytesToWrite() < 1024 * 1024) {
                peer->write(chunk);
                written += chunk.size();
            }
        });
    });
    mqtt::Settings settings = mqtttest::settings(server.serverPort());
    TForm1 form;
    mqtt::Publisher publisher(std::move(settings));
    mqtt::attach(publisher, form);
    QLabel* panel = TForm1Probe(form).StatusBar1->panel(kStatusPanel);
    const long rssBefore = mqtttest::rssKiB();
    long rssMost = rssBefore;
    QTimer sample;
    connect(&sample, &QTimer::timeout, this,
            [&] { rssMost = std::max(rssMost, mqtttest::rssKiB()); });
    sample.start(20);
    QTRY_VERIFY_WITH_TIMEOUT(closed, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(panel->toolTip().contains(says), 5000);
    qInfo("%lld bytes sent before the console hung up; RSS %ld KiB at most, %ld KiB before",
          written, rssMost, rssBefore);
    QVERIFY2(rssMost - rssBefore < 8 * 1024, "the console did not take the packet in");
    QVERIFY(!publisher.connected());
    QVERIFY(panel->toolTip().contains(QStringLiteral("повтор через")));
}

void TestMqttRogue::unaskedPingresps_data() {
    QTest::addColumn<bool>("tls");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("seconds");
    QTest::newRow("mqtt://, a stream of PINGRESPs right after the CONNACK")
        << false << "stream" << 10;
    QTest::newRow("mqtts://, a stream of PINGRESPs right after the CONNACK")
        << true << "stream" << 10;
    QTest::newRow("mqtt://, two PINGRESPs for every ping") << false << "twice" << 15;
}

void TestMqttRogue::unaskedPingresps() {
    QFETCH(bool, tls);
    QFETCH(QString, mode);
    QFETCH(int, seconds);
    RogueBroker rogue(mode,
                      tls ? QStringList{cert("server.crt"), cert("server.key")} : QStringList());
    QVERIFY(rogue.port() != 0);
    mqtt::Settings settings = mqtttest::settings(rogue.port());
    settings.tls = tls;
    settings.caFile = cert("ca.crt");
    TForm1 form;
    mqtt::Publisher publisher(std::move(settings));
    mqtt::attach(publisher, form);
    QLabel* panel = TForm1Probe(form).StatusBar1->panel(kStatusPanel);
    const double before = mqtttest::threadCpuSeconds(mqtt::BrokerConnection::kThreadName);
    const int attemptsBefore = publisher.attempts();
    QElapsedTimer clock;
    clock.start();
    // The first PINGRESP nobody asked for ends the connection, and the
    // retries back off as after any failure.
    QTRY_VERIFY_WITH_TIMEOUT(panel->toolTip().contains(QStringLiteral("не ждёт")), 1000 * seconds);
    const qint64 cutAfter = clock.elapsed();
    QVERIFY2(panel->toolTip().contains(QStringLiteral("повтор через")),
             qPrintable(panel->toolTip()));
    QTest::qWait(std::max(0, 1000 * seconds - int(cutAfter)));
    const double cpu = mqtttest::threadCpuSeconds(mqtt::BrokerConnection::kThreadName) - before;
    const int attempts = publisher.attempts() - attemptsBefore;
    qInfo("cut off %lld ms after the start; network thread %.3f s CPU in %d s, %d attempts; %s",
          cutAfter, cpu, seconds, attempts, rogue.said().replace('\n', ' ').constData());
    QVERIFY2(cpu < 0.2, qPrintable(QStringLiteral("%1 s CPU").arg(cpu)));
    if (mode == QLatin1String("stream")) {
        // 1 s, 2 s, 4 s between the attempts, not 1 s each time.
        QVERIFY2(attempts <= 5, qPrintable(QStringLiteral("%1 attempts").arg(attempts)));
    } else {
        // The first ping goes out after a keep-alive; its second answer ends it.
        QVERIFY2(cutAfter >= mqtt::BrokerConnection::kKeepAlive.count() * 1000 - 1000,
                 qPrintable(QString::number(cutAfter)));
    }
}

void TestMqttRogue::pingsOfAnIdleConnectionAreAnswered() {
    // A real broker answers every ping once: the connection lives on.
    Broker broker;
    QVERIFY(
        broker.start({QStringLiteral("listener %1 127.0.0.1").arg(broker.port()),
                      QStringLiteral("allow_anonymous true"), QStringLiteral("log_type debug")}));
    TForm1 form;
    mqtt::Publisher publisher(mqtttest::settings(broker.port()));
    mqtt::attach(publisher, form);
    QTRY_VERIFY_WITH_TIMEOUT(publisher.connected(), 10000);
    const int attempts = publisher.attempts();
    QStringList said;
    connect(&publisher, &mqtt::Publisher::stateChanged, this,
            [&](const QString& line) { said << line; });
    // Two keep-alives and a little: two pings, two answers.
    QTest::qWait(int(2 * mqtt::BrokerConnection::kKeepAlive.count() * 1000 + 1500));
    QVERIFY2(said.isEmpty(), qPrintable(said.join('\n')));
    QVERIFY(publisher.connected());
    QCOMPARE(publisher.attempts(), attempts);
    QVERIFY2(broker.log().count("Sending PINGRESP") >= 2, broker.log().constData());
}

QTEST_MAIN(TestMqttRogue)
#include "test_mqtt_rogue.moc"
