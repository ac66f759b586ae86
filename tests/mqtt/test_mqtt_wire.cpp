// What crosses the wire, judged or made without a broker: the broker's
// packets the console lets the library read, the read-outs as JSON numbers,
// the JSON state message, and the ids of the discovery configurations.
#include "mqtt/Discovery.h"
#include "mqtt/Inbound.h"
#include "mqtt/Json.h"
#include "mqtt/Topics.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

// Lets the verdict be stored in a column of the test table, which keeps its values by meta type.
// The macro has to stand at global scope.
Q_DECLARE_METATYPE(mqtt::Inbound::Verdict)

namespace {

// Takes ints so that bytes above 0x7f can be listed without a narrowing error, and appends them
// one by one, so zero bytes are kept.
QByteArray bytes(std::initializer_list<int> list) {
    QByteArray out;
    for (int b : list)
        out += char(b);
    return out;
}

} // namespace

// The first test judges bytes coming from a broker, the others check JSON, ids and topics going
// out. The functions are called directly, with no connection.
class TestMqttWire : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void inbound_data();
    void inbound();
    void number_data();
    void number();
    void stateMessage();
    void jsonStrings_data();
    void jsonStrings();
    void discoveryIds_data();
    void discoveryIds();
    void discoveryTopicsAndIdsAreUnique();
};

void TestMqttWire::inbound_data() {
    using V = mqtt::Inbound::Verdict;
    // `asked`: the answers the broker owes ("CONNACK" on a new connection,
    // then a PINGRESP per ping, a PUBACK per QoS 1 message); `left`: what it
    // still owes after a Ready. `queued`: the bytes waiting in all, when the
    // guard saw only the first of them (-1: all are in `waiting`).
    QTest::addColumn<QByteArray>("waiting");
    // The guard may see less than has arrived: with 2 bytes seen and 4 queued, a packet of 4 bytes
    // is complete.
    QTest::addColumn<int>("queued");
    QTest::addColumn<bool>("record");
    QTest::addColumn<QString>("asked");
    QTest::addColumn<V>("verdict");
    // The packet's full size, compared when the verdict is Wait. It is 0 as long as the length
    // itself is not known.
    QTest::addColumn<int>("needed");
    QTest::addColumn<QString>("left");
    QTest::newRow("nothing yet") << QByteArray() << -1 << false << "CONNACK" << V::Wait << 0 << "";
    // The second byte counts what follows it, so this packet is 2 + 2 = 4 bytes long. Its answer
    // is taken off what is owed.
    QTest::newRow("a whole CONNACK")
        << bytes({0x20, 2, 0, 0}) << -1 << false << "CONNACK" << V::Ready << 0 << "";
    QTest::newRow("half a CONNACK waits for the rest")
        << bytes({0x20, 2, 0}) << -1 << false << "CONNACK" << V::Wait << 4 << "";
    QTest::newRow("a CONNACK's header seen, all of it queued: ready")
        << bytes({0x20, 2}) << 4 << false << "CONNACK" << V::Ready << 0 << "";
    QTest::newRow("a CONNACK's header seen, half of it queued: waits")
        << bytes({0x20, 2}) << 3 << false << "CONNACK" << V::Wait << 4 << "";
    QTest::newRow("a second CONNACK was never asked for")
        << bytes({0x20, 2, 0, 0}) << -1 << false << "" << V::Unexpected << 0 << "";
    // Outside a TLS record the first packet alone is judged. The 0x20 behind it would not be owed,
    // but it is left for the next call.
    QTest::newRow("the PINGRESP of a ping, then the start of another packet: the first is ready")
        << bytes({0xd0, 0, 0x20}) << -1 << false << "PINGRESP" << V::Ready << 0 << "";
    QTest::newRow("a PINGRESP without a ping was never asked for")
        << bytes({0xd0, 0}) << -1 << false << "" << V::Unexpected << 0 << "";
    // A ping is owed an answer here, but nothing else may come before the CONNACK.
    QTest::newRow("a PINGRESP before the CONNACK was never asked for")
        << bytes({0xd0, 0}) << -1 << false << "CONNACK PINGRESP" << V::Unexpected << 0 << "";
    QTest::newRow("the PUBACK of a QoS 1 message, one more owed")
        << bytes({0x40, 2, 0, 1}) << -1 << false << "PUBACK PUBACK" << V::Ready << 0 << "PUBACK";
    QTest::newRow("a PUBACK nothing was sent for")
        << bytes({0x40, 2, 0, 1}) << -1 << false << "" << V::Unexpected << 0 << "";
    // The high bit of 0x80 says that another length byte follows, so the size is still open and
    // needed stays 0.
    QTest::newRow("a length still coming waits")
        << bytes({0x20, 0x80}) << -1 << false << "CONNACK" << V::Wait << 0 << "";
    // The size is judged before the kind: nothing is owed here, yet the verdict is TooLarge and
    // not Unexpected. It falls at the header, before the body has come.
    QTest::newRow("a PUBLISH announcing 256 MiB is too large at its header")
        << bytes({0x30, 0xff, 0xff, 0xff, 0x7f}) << -1 << false << "" << V::TooLarge << 0 << "";
    // Each length byte gives seven bits, the lowest first: 1 + 0 * 128 + 1 * 16384 = 16385, and
    // with the 4 header bytes 16389.
    QTest::newRow("a CONNACK announcing 16,389 bytes in all is too large")
        << bytes({0x20, 0x81, 0x80, 0x01}) << -1 << false << "CONNACK" << V::TooLarge << 0 << "";
    // 126 + 127 * 128 = 16382, and with the 3 header bytes 16385, one more than allowed. The next
    // row's length is one less and just fits.
    QTest::newRow("a CONNACK of 16 KiB and one byte in all, its header counted, is too large")
        << bytes({0x20, 0xfe, 0x7f}) << -1 << false << "CONNACK" << V::TooLarge << 0 << "";
    QTest::newRow("16 KiB in all is allowed, and waited for")
        << bytes({0x20, 0xfd, 0x7f}) << -1 << false << "CONNACK" << V::Wait << 16384 << "";
    // MQTT allows four length bytes. The fourth one here still announces another, so the length
    // cannot be valid, and it is refused as too large.
    QTest::newRow("a fifth length byte is no packet")
        << bytes({0x20, 0x80, 0x80, 0x80, 0x80, 0x01}) << -1 << false << "CONNACK" << V::TooLarge
        << 0 << "";
    QTest::newRow("a small PUBLISH is never asked for")
        << bytes({0x30, 3, 0, 1, 'a'}) << -1 << false << "PINGRESP" << V::Unexpected << 0 << "";
    QTest::newRow("a SUBACK is never asked for")
        << bytes({0x90, 3, 0, 1, 0}) << -1 << false << "PINGRESP" << V::Unexpected << 0 << "";
    QTest::newRow("a DISCONNECT is no MQTT 3.1.1 broker's")
        << bytes({0xe0, 0}) << -1 << false << "PINGRESP" << V::Unexpected << 0 << "";
    // In a TLS record all packets are judged in one call, each against what the ones before it
    // left owed. The PINGRESP is accepted because the CONNACK in front of it has been counted.
    QTest::newRow("a TLS record of a CONNACK and the PINGRESP of a ping")
        << bytes({0x20, 2, 0, 0, 0xd0, 0}) << -1 << true << "CONNACK PINGRESP" << V::Ready << 0
        << "";
    QTest::newRow("a TLS record of a CONNACK and a PINGRESP nobody asked for")
        << bytes({0x20, 2, 0, 0, 0xd0, 0}) << -1 << true << "CONNACK" << V::Unexpected << 0 << "";
    // The first PINGRESP uses up the one ping. As the second fails, nothing is taken off at all,
    // and the ping is still owed afterwards.
    QTest::newRow("a TLS record of two PINGRESPs for one ping")
        << bytes({0xd0, 0, 0xd0, 0}) << -1 << true << "PINGRESP" << V::Unexpected << 0 << "";
    // The second packet needs 4 bytes and the record holds 3 of them. The verdict is Split, not
    // the Wait that a lone half packet gets.
    QTest::newRow("a TLS record whose second packet runs past its end")
        << bytes({0x20, 2, 0, 0, 0x40, 2, 0}) << -1 << true << "CONNACK PUBACK" << V::Split << 0
        << "";
    QTest::newRow("a TLS record with a PUBLISH behind a CONNACK")
        << bytes({0x20, 2, 0, 0, 0x30, 2, 0, 0}) << -1 << true << "CONNACK" << V::Unexpected << 0
        << "";
    // The packet in front is in order, but the announced size of the second decides for the whole
    // record.
    QTest::newRow("a TLS record announcing 256 MiB behind a PINGRESP")
        << bytes({0xd0, 0, 0x20, 0xff, 0xff, 0xff, 0x7f}) << -1 << true << "PINGRESP" << V::TooLarge
        << 0 << "";
    // MESSAGES: the connection subscribes (the workshop board's).
    QTest::newRow("a board takes a small message")
        << bytes({0x30, 3, 0, 1, 'a'}) << -1 << false << "MESSAGES" << V::Ready << 0 << "MESSAGES";
    // The SUBACK is used up by its answer, while MESSAGES is a lasting permission and stays.
    QTest::newRow("a board takes the SUBACK of its SUBSCRIBE")
        << bytes({0x90, 3, 0, 1, 0}) << -1 << false << "MESSAGES SUBACK" << V::Ready << 0
        << "MESSAGES";
    QTest::newRow("a SUBACK for no SUBSCRIBE was never asked for")
        << bytes({0x90, 3, 0, 1, 0}) << -1 << false << "MESSAGES" << V::Unexpected << 0 << "";
    QTest::newRow("a message before the CONNACK was never asked for")
        << bytes({0x30, 3, 0, 1, 'a'}) << -1 << false << "CONNACK MESSAGES" << V::Unexpected << 0
        << "";
    // In 0x32 the 3 is the PUBLISH type and the 2 sets the bits for QoS 1. The last two bytes are
    // the packet id that such a message carries.
    QTest::newRow("a message at QoS 1 is more than a board subscribed at")
        << bytes({0x32, 5, 0, 1, 'a', 0, 1}) << -1 << false << "MESSAGES" << V::Unexpected << 0
        << "";
    // These are the length bytes of the 16,389-byte CONNACK above. For a message the connection
    // may receive, the verdict is Skip instead of TooLarge.
    QTest::newRow("a message of 16 KiB and more to a board is read past")
        << bytes({0x30, 0x81, 0x80, 0x01}) << -1 << false << "MESSAGES" << V::Skip << 0 << "";
    // Skip is for a message standing alone. Inside a record, behind another packet, the same
    // header makes the whole record too large.
    QTest::newRow("a TLS record with a message too large behind a small one is too large")
        << bytes({0x30, 3, 0, 1, 'a', 0x30, 0x81, 0x80, 0x01}) << -1 << true << "MESSAGES"
        << V::TooLarge << 0 << "";
}

void TestMqttWire::inbound() {
    QFETCH(QByteArray, waiting);
    QFETCH(int, queued);
    QFETCH(bool, record);
    QFETCH(QString, asked);
    QFETCH(mqtt::Inbound::Verdict, verdict);
    QFETCH(int, needed);
    QFETCH(QString, left);
    // Turns the names in a column into what is owed: the flags by presence, the counters by how
    // often a name occurs. No name is part of another, so the counts do not mix.
    const auto awaited = [](const QString& names) {
        mqtt::Awaited a;
        a.connack = names.contains(QLatin1String("CONNACK"));
        a.pingresps = int(names.count(QLatin1String("PINGRESP")));
        a.pubacks = int(names.count(QLatin1String("PUBACK")));
        a.subacks = int(names.count(QLatin1String("SUBACK")));
        a.messages = names.contains(QLatin1String("MESSAGES"));
        return a;
    };
    mqtt::Awaited owed = awaited(asked);
    // owed is passed to be changed: the judge takes off the answers it lets through, and the
    // checks below look at what remains.
    const mqtt::Inbound judged =
        mqtt::judgeInbound(std::string_view(waiting.constData(), size_t(waiting.size())),
                           size_t(queued < 0 ? waiting.size() : queued), record, owed);
    QCOMPARE(judged.verdict, verdict);
    if (verdict == mqtt::Inbound::Verdict::Wait)
        QCOMPARE(int(judged.needed), needed);
    // Taken only when let through.
    const mqtt::Awaited expected = awaited(verdict == mqtt::Inbound::Verdict::Ready ? left : asked);
    QCOMPARE(owed.connack, expected.connack);
    QCOMPARE(owed.pingresps, expected.pingresps);
    QCOMPARE(owed.pubacks, expected.pubacks);
    QCOMPARE(owed.subacks, expected.subacks);
}

// A text that is a number as a whole becomes a JSON number, and the rest become null, so that the
// message stays valid JSON whatever a read-out shows.
void TestMqttWire::number_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("a decimal loses its trailing zero") << QByteArray("12.50") << QByteArray("12.5");
    QTest::newRow("a whole number") << QByteArray("215") << QByteArray("215");
    QTest::newRow("a negative one") << QByteArray("-3.25") << QByteArray("-3.25");
    // JSON allows neither a leading plus nor leading zeros, so the text cannot be copied as it
    // stands and is written anew from its value.
    QTest::newRow("a leading plus and zeros") << QByteArray("+007") << QByteArray("7");
    QTest::newRow("spaces around") << QByteArray(" 1.5 ") << QByteArray("1.5");
    QTest::newRow("a number with letters after it is none")
        << QByteArray("-42abc") << QByteArray("null");
    QTest::newRow("n/a is none") << QByteArray("n/a") << QByteArray("null");
    QTest::newRow("an empty read-out is none") << QByteArray("") << QByteArray("null");
    // JSON has no way to write nan, although number parsers often accept it. An overflow to
    // infinity, as in the next row, ends as null for the same reason.
    QTest::newRow("nan is none") << QByteArray("nan") << QByteArray("null");
    QTest::newRow("beyond a double is none") << QByteArray("1e999") << QByteArray("null");
    QTest::newRow("a comma is no decimal point") << QByteArray("1,5") << QByteArray("null");
    QTest::newRow("hexadecimal is none") << QByteArray("0x10") << QByteArray("null");
}

void TestMqttWire::number() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, json);
    QCOMPARE(mqtt::jsonNumber(text), json);
}

void TestMqttWire::stateMessage() {
    mqtt::StateValues values;
    // Starts each read-out at "0" with no report time. The values given through set below get
    // both, and that time is what tells a reading from a starting text.
    values.shown.assign(mqtt::kStateTopicCount, "0");
    // The 5 milliseconds check the padding: the text has to end in .005Z.
    const QDateTime reportedAt(QDate(2026, 12, 21), QTime(21, 7, 13, 5), Qt::UTC);
    const auto set = [&](const char* name, const QByteArray& shown) {
        values.shown[quantities::find(name)] = shown;
        values.reported[quantities::find(name)] = reportedAt;
    };
    set("x_max", "0");
    set("x", "12.50");
    set("t", "-42abc");
    set("t1", "\"quoted\" \xd1\x8f \x1b[31m\x07\\"); // a Cyrillic letter, ESC, BEL
    set("x_min", "1");
    // Index 0 is the set point published as t_set. The other one is left alone and has to come out
    // as null.
    values.setPoints[0] = 200;
    values.portOpen = true;
    values.port = QStringLiteral("COM4");
    values.baud = 57600;
    // A little over a second after reportedAt, so the message's own time and the times of the
    // readings cannot be mistaken for each other.
    const QDateTime at(QDate(2026, 12, 21), QTime(21, 7, 14, 123), Qt::UTC);
    const QByteArray payload = mqtt::statePayload(mqtt::stateMembers(values), at);
    QJsonParseError error{};
    const QJsonObject o = QJsonDocument::fromJson(payload, &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    for (const char c : payload)
        QVERIFY2(static_cast<unsigned char>(c) >= 0x20, "no control character raw");
    QCOMPARE(o.value("x_pos").toDouble(), 12.5);
    // isNull() is false for a member that is missing, so this also checks that "t" is there. The
    // text that was no number is kept under "text", as the next check shows.
    QVERIFY(o.value("t").isNull());
    QCOMPARE(o.value("text").toObject().value("t").toString(), QStringLiteral("-42abc"));
    QCOMPARE(o.value("text").toObject().value("t1").toString(),
             QString::fromUtf8("\"quoted\" \xd1\x8f \x1b[31m\x07\\"));
    QCOMPARE(o.value("t_set").toDouble(), 200.0);
    QVERIFY(o.value("t1_set").isNull()); // never sent
    QCOMPARE(o.value("x_min").toBool(true), true);
    // The end-stop has to be a real JSON false. A null, a number or a missing member would fail
    // here.
    QVERIFY(o.value("x_max").isBool());
    QVERIFY(!o.value("x_max").toBool(true));
    QVERIFY(!o.value("text").toObject().contains("x_min")); // an end-stop has no text
    QCOMPARE(o.value("port").toString(), QStringLiteral("COM4"));
    QCOMPARE(o.value("port_open").toBool(), true);
    QCOMPARE(o.value("baud").toInt(), 57600);
    QCOMPARE(o.value("time").toString(), QStringLiteral("2026-12-21T21:07:14.123Z"));
    // The layout's "0" of a value never reported is no reading: null, and no time.
    QVERIFY(o.value("y_pos").isNull());
    QVERIFY(o.value("text").toObject().value("y_pos").isNull());
    QVERIFY(o.value("y_min").isNull());
    const QJsonObject reported = o.value("reported").toObject();
    // Each quantity has an entry, including those never reported, whose entry is null.
    QCOMPARE(reported.size(), int(mqtt::kStateTopicCount));
    QCOMPARE(reported.value("x_pos").toString(), QStringLiteral("2026-12-21T21:07:13.005Z"));
    QCOMPARE(reported.value("x_max").toString(), QStringLiteral("2026-12-21T21:07:13.005Z"));
    QVERIFY(reported.value("y_pos").isNull());
    // One member for each quantity, one set point for each heater, and six more: text, reported,
    // port, port_open, baud and time. A new member in the message has to be counted here.
    QCOMPARE(o.size(), int(mqtt::kStateTopicCount + quantities::kHeaters) + 6);
}

void TestMqttWire::jsonStrings_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("plain ASCII") << QStringLiteral("COM4");
    QTest::newRow("quotes and backslashes") << QStringLiteral("a \"b\" \\c\\");
    // The lambda is called on the spot and gives 33 characters: U+0000 to U+001F, NUL included,
    // and DEL.
    QTest::newRow("every control character and DEL") << [] {
        QString all;
        for (char16_t c = 0; c < 0x20; ++c)
            all += QChar(c);
        return all + QChar(0x7f);
    }();
    // The literal is split before the "C" because a hex escape takes in all hex digits that
    // follow, and \xb0C would be read as one number.
    QTest::newRow("Cyrillic and a degree sign") << QString::fromUtf8("Фреза \xc2\xb0"
                                                                     "C");
    QTest::newRow("empty") << QString();
}

void TestMqttWire::jsonStrings() {
    // The one escaper, read back by Qt's own parser: every text comes back as
    // it went in, and no control character travels raw.
    QFETCH(QString, text);
    const QByteArray json = mqtt::JsonObject().string("k", text).text();
    for (const char c : json)
        QVERIFY2(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f, json.constData());
    QJsonParseError error{};
    const QJsonObject o = QJsonDocument::fromJson(json, &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    // The comparison covers the NUL too, as a QString carries its length and does not stop there.
    QCOMPARE(o.value("k").toString(), text);
}

// Letters, digits and "-" are kept. Other bytes of the UTF-8 name become "_" and two lower-case
// hex digits.
void TestMqttWire::discoveryIds_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("id");
    QTest::newRow("letters, digits and '-' stay") << "mill-3" << QByteArray("mill-3");
    // A space is 0x20, so "mill 3" becomes "mill", "_20" and "3".
    QTest::newRow("a space is spelled in hex") << "mill 3" << QByteArray("mill_203");
    // If the underscore stayed as it is, a machine named "mill_203" would get the same id as "mill
    // 3". Spelled out, it becomes "mill_5f203".
    QTest::newRow("an underscore too, so no two names meet") << "mill_3" << QByteArray("mill_5f3");
    QTest::newRow("a Cyrillic letter by its UTF-8 bytes")
        << QString::fromUtf8("\xd1\x8f") << QByteArray("_d1_8f");
}

void TestMqttWire::discoveryIds() {
    QFETCH(QString, name);
    QTEST(mqtt::discoveryId(name), "id");
}

void TestMqttWire::discoveryTopicsAndIdsAreUnique() {
    mqtt::Settings settings;
    // The space in the name shows up as _20 in the topics below, so they are seen to use the
    // escaped id and not the raw name.
    settings.name = QStringLiteral("mill 3");
    settings.discoveryPrefix = QStringLiteral("ha");
    const auto messages = mqtt::discoveryMessages(settings, false);
    QCOMPARE(messages.size(), mqtt::kDiscoveryCount);
    QSet<QByteArray> topics;
    QSet<QString> ids;
    for (const auto& m : messages) {
        QVERIFY2(m.topic.startsWith("ha/sensor/cnc_mill_203/") ||
                     m.topic.startsWith("ha/binary_sensor/cnc_mill_203/") ||
                     m.topic == "ha/event/cnc_mill_203/event/config",
                 m.topic.constData());
        topics.insert(m.topic);
        const QJsonObject o = QJsonDocument::fromJson(m.payload).object();
        // A payload that does not parse gives an empty object, so this catches broken JSON as
        // well.
        QVERIFY2(!o.isEmpty(), m.payload.constData());
        ids.insert(o.value("unique_id").toString());
    }
    // Sets drop duplicates, so a repeated topic would make this one smaller than the list. For the
    // ids below, two missing ones would both read as empty and count as one.
    QCOMPARE(topics.size(), int(messages.size()));
    QCOMPARE(ids.size(), int(messages.size()));
    // With the flag set, the messages go to topics from the first list but carry no payload.
    for (const auto& m : mqtt::discoveryMessages(settings, true))
        QVERIFY(m.payload.isEmpty() && topics.contains(m.topic));
}

// No widget is used here, so the macro that sets up a plain core application is enough, and the
// test runs without a display.
QTEST_GUILESS_MAIN(TestMqttWire)
#include "test_mqtt_wire.moc"
