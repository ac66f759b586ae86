// The board's model fed tables of messages as the broker would deliver them:
// what each machine's row holds afterwards, and what was dropped and why.
#include "fleet/Board.h"
#include "fleet/Inbox.h"
#include "fleet/StateMessage.h"
#include "mqtt/Topics.h"
#include "tests/support/StateMessages.h"

#include <QtTest>

namespace {

// Feeds hand-written messages through the fleet code and compares the outcome with plain text. The
// largest table goes message by message through Board::take at the fixed time kNow; described()
// then flattens the machine's row into one line to set beside the expected one, and the drop
// counters are compared as four numbers. Further tests drive the Inbox through put and takeAll
// with a reused Batch, check name escaping and the filter, and hold the quick state reader against
// the one built on QJsonDocument. A board or inbox is created anew in the test that uses it, so no
// state passes between table rows.
struct Sent {
    QByteArray topic;
    QByteArray payload;
    // Matters for when a machine was heard: the rows below expect an unretained event or status to
    // set it to the arrival time, while a retained status leaves it unset.
    bool retained = true;
};
using Messages = QList<Sent>;

// Handed to take() as the current time, so the expected rows can spell out times literally
// whatever the real clock says.
const QDateTime kNow =
    QDateTime::fromString(QStringLiteral("2027-01-03T10:00:00.000Z"), Qt::ISODateWithMs);

// A console's state message, reported 5 s before kNow and made 1 s before.
QByteArray stateOf(double x) {
    return testsupport::consoleState(x, QStringLiteral("COM4"), kNow.addSecs(-5), kNow.addSecs(-1));
}

// Keeps three states apart: a value not yet known is "-", which must not be mistaken for "off".
QString opt(const std::optional<bool>& b) {
    return b ? (*b ? QStringLiteral("on") : QStringLiteral("off")) : QStringLiteral("-");
}
// A missing number is "-", so it stays distinct from a real 0. QString::number writes up to six
// significant digits without trailing zeros: 12.5 gives "12.5" and 200.0 gives "200".
QString opt(const std::optional<double>& d) {
    return d ? QString::number(*d) : QStringLiteral("-");
}

// One machine's row in a line: what the test tables expect.
QString described(const fleet::Board& board, const QString& name) {
    // A null pointer means the board has no such machine. The "none" it turns into is what rows
    // expect when their messages must not create one.
    const fleet::Machine* m = board.machine(name);
    if (!m)
        return QStringLiteral("none");
    // An arg() call fills the lowest-numbered markers still left, so the order of the calls is
    // part of the format: five strings take %1 to %5, the baud rate takes %6, and the last nine
    // strings take %7 to %15. The end stops run together without a separator, and the time is cut
    // to whole seconds.
    return QStringLiteral("console=%1 link=%2 live=%3 port=%4:%5:%6 x=%7 y=%8 t=%9/%10 "
                          "stops=%11%12%13 event=%14 heard=%15")
        .arg(opt(m->console), opt(m->link), board.live(*m) ? "yes" : "no", m->port,
             m->portOpen ? "open" : "closed")
        .arg(m->baud)
        .arg(opt(m->positions[0]), opt(m->positions[1]), opt(m->heaters[0]), opt(m->setPoints[0]),
             opt(m->endStops[0]), opt(m->endStops[1]), opt(m->endStops[2]), m->event,
             m->lastHeard.isValid() ? m->lastHeard.toString(Qt::ISODate) : QStringLiteral("-"));
}

} // namespace

// Lets addColumn and QFETCH carry the list in a QVariant. The macro has to stand outside any
// namespace, hence its place after the anonymous one.
Q_DECLARE_METATYPE(Messages)

class TestFleetBoard : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test pairs a slot with its table by the _data suffix, so the two must be renamed
    // together. The test then runs once per row.
    void messages_data();
    void messages();
    void theThousandAndFirstMachineIsDroppedAndCounted();
    void namesAreShownEscaped_data();
    void namesAreShownEscaped();
    void theFilterMatchesNamePortOrEvent();
    void theInboxIsBoundedByMessagesAndBytes();
    void theInboxHandsOverEachMessageAsPut();
    void bothStateReadersAgree_data();
    void bothStateReadersAgree();
};

// Values are streamed into a row in the order of the columns, and their types must match; bare
// string literals end up as QString.
void TestFleetBoard::messages_data() {
    QTest::addColumn<Messages>("sent");
    QTest::addColumn<QString>("machine");
    QTest::addColumn<QString>("row");
    QTest::addColumn<int>("machines");
    QTest::addColumn<QString>("dropped"); // oversized foreign malformed tooMany

    // The event's own time is two seconds before kNow, yet its row below expects to be heard at
    // 10:00:00. That tells the arrival time from the time written in the event.
    events::Event tripped;
    tripped.kind = events::Kind::EndStopTripped;
    tripped.time = kNow.addSecs(-2);
    tripped.quantity = quantities::find("x_min");
    tripped.text = QStringLiteral("X min tripped");
    const QByteArray event = mqtt::eventPayload(tripped);
    // The part of the row that stateOf(12.5) accounts for. "t=200/210" is the heater's value and
    // its set point; "onoff-" reads as first stop on, second off, third unknown. The time heard is
    // the one at which the message was made, kNow less 1 s, not the report time 5 s back nor the
    // arrival.
    const QString fresh =
        QStringLiteral("port=COM4:open:57600 x=12.5 y=- t=200/210 stops=onoff- event= "
                       "heard=2027-01-03T09:59:59Z");

    // One status message is enough to create the machine; the other fields keep their empty
    // defaults. An unknown link counts as not live.
    QTest::newRow("a new machine's status makes its row, not yet live")
        << Messages{{"cnc/mill-1/status", "online"}} << "mill-1"
        << "console=on link=- live=no port=:closed:0 x=- y=- t=-/- stops=--- event= heard=-" << 1
        << "0 0 0 0";
    // Live takes the console and the link both on, with the broker up. The rows below switch off
    // one of the first two at a time, and messages() takes the broker away at the end.
    QTest::newRow("status, link and state together make a live row with its values")
        << Messages{{"cnc/mill-1/status", "online"},
                    {"cnc/mill-1/link", "online"},
                    {"cnc/mill-1/state", stateOf(12.5)}}
        << "mill-1"
        << "console=on link=on live=yes " + fresh << 1 << "0 0 0 0";
    QTest::newRow("a later state replaces the values")
        << Messages{{"cnc/mill-1/status", "online"},
                    {"cnc/mill-1/link", "online"},
                    {"cnc/mill-1/state", stateOf(1)},
                    {"cnc/mill-1/state", stateOf(12.5)}}
        << "mill-1"
        << "console=on link=on live=yes " + fresh << 1 << "0 0 0 0";
    // The retained link message changes the link alone: the time heard stays 09:59:59, from the
    // state before it.
    QTest::newRow("the link going down mutes the row and keeps its values")
        << Messages{{"cnc/mill-1/status", "online"},
                    {"cnc/mill-1/link", "online"},
                    {"cnc/mill-1/state", stateOf(12.5)},
                    {"cnc/mill-1/link", "offline"}}
        << "mill-1"
        << "console=on link=off live=no " + fresh << 1 << "0 0 0 0";
    // Written out instead of using fresh because the time differs: the unretained status moves it
    // from 09:59:59 to 10:00:00. The link still reads on, so it is the console's status that mutes
    // the row.
    QTest::newRow("the console's will (status offline) keeps the row, muted, with when heard")
        << Messages{{"cnc/mill-1/status", "online"},
                    {"cnc/mill-1/link", "online"},
                    {"cnc/mill-1/state", stateOf(12.5)},
                    {"cnc/mill-1/status", "offline", false}}
        << "mill-1"
        << "console=off link=on live=no port=COM4:open:57600 x=12.5 y=- t=200/210 stops=onoff- "
           "event= heard=2027-01-03T10:00:00Z"
        << 1 << "0 0 0 0";
    QTest::newRow("an event is the row's last event and when it was heard")
        << Messages{{"cnc/mill-1/status", "online"}, {"cnc/mill-1/event", event, false}} << "mill-1"
        << "console=on link=- live=no port=:closed:0 x=- y=- t=-/- stops=--- event=X min tripped "
           "heard=2027-01-03T10:00:00Z"
        << 1 << "0 0 0 0";
    // Three ways to be malformed: an object cut short, valid JSON that is no object, and an event
    // without its kind. They add up to the 3 in the third counter.
    QTest::newRow("malformed JSON is dropped and makes no machine")
        << Messages{{"cnc/mill-2/state", "{\"x_pos\": 1"},
                    {"cnc/mill-2/state", "[1, 2]"},
                    {"cnc/mill-2/event", "{\"text\": \"no kind\"}"}}
        << "mill-2"
        << "none" << 0 << "0 0 3 0";
    // The bad state comes last, so a reader that cleared or half-filled the row before finding the
    // fault would show here.
    QTest::newRow("malformed JSON leaves a known machine as it was")
        << Messages{{"cnc/mill-1/status", "online"},
                    {"cnc/mill-1/link", "online"},
                    {"cnc/mill-1/state", stateOf(12.5)},
                    {"cnc/mill-1/state", "not json"}}
        << "mill-1"
        << "console=on link=on live=yes " + fresh << 1 << "0 0 1 0";
    // The empty link payload is counted as malformed too, which makes 2.
    QTest::newRow("a status that is neither online nor offline is dropped")
        << Messages{{"cnc/mill-1/status", "maybe"}, {"cnc/mill-1/link", ""}} << "mill-1"
        << "none" << 0 << "0 0 2 0";
    // The text alone fills kMaxMessage bytes, so the JSON around it carries the payload past the
    // limit. It is counted once, as oversized and not also as malformed.
    QTest::newRow("a message over 16 KiB is dropped and counted")
        << Messages{{"cnc/mill-1/event", "{\"kind\": \"x\", \"text\": \"" +
                                             QByteArray(fleet::kMaxMessage, 'a') + "\"}"}}
        << "mill-1"
        << "none" << 0 << "1 0 0 0";
    // In turn: a last level the board does not take, extra levels below state, a slash inside the
    // name, another prefix, and an empty name. Most payloads would be valid elsewhere, so it is
    // the topic that decides, giving 5 in the second counter.
    QTest::newRow("topics the board did not ask for are dropped and counted")
        << Messages{{"cnc/mill-1/report", "X_POS=1"},
                    {"cnc/mill-1/state/x/pos", "1"},
                    {"cnc/a/b/status", "online"},
                    {"homeassistant/status", "online"},
                    {"cnc//status", "online"}}
        << "mill-1"
        << "none" << 0 << "0 5 0 0";
    // One character past the limit. The topic has the right shape, so it counts as malformed, not
    // as foreign.
    QTest::newRow("a name too long to show is dropped")
        << Messages{{"cnc/" + QByteArray(fleet::kMaxName + 1, 'n') + "/status", "online"}}
        << "mill-1"
        << "none" << 0 << "0 0 1 0";
}

void TestFleetBoard::messages() {
    QFETCH(Messages, sent);
    QFETCH(QString, machine);
    QFETCH(QString, row);
    QFETCH(int, machines);
    QFETCH(QString, dropped);
    fleet::Board board;
    // Has to come before the rows are compared: without the broker no row is live, and those
    // expecting "live=yes" would fail.
    board.setBrokerUp(true);
    for (const Sent& s : sent)
        board.take(s.topic, s.payload, s.retained, kNow);
    QCOMPARE(described(board, machine), row);
    QCOMPARE(int(board.machines().size()), machines);
    const fleet::Dropped& d = board.dropped();
    QCOMPARE(QStringLiteral("%1 %2 %3 %4")
                 .arg(d.oversized)
                 .arg(d.foreign)
                 .arg(d.malformed)
                 .arg(d.tooMany),
             dropped);

    // Losing the broker mutes every row; its values stay.
    board.setBrokerUp(false);
    for (const auto& [name, m] : board.machines())
        QVERIFY(!board.live(m));
    // The second expectation is derived from the first, so any other field that changed with the
    // broker would fail. replace() edits in place, hence the copy of row; rows that were not live
    // pass through unchanged.
    if (machines > 0)
        QCOMPARE(described(board, machine), QString(row).replace("live=yes", "live=no"));
}

void TestFleetBoard::theThousandAndFirstMachineIsDroppedAndCounted() {
    fleet::Board board;
    // Fills the board exactly to its limit, checking that the last free place can still be used.
    // The cast picks one overload of QByteArray::number, which is ambiguous where size_t is
    // unsigned long.
    for (size_t i = 0; i < fleet::kMaxMachines; ++i)
        QCOMPARE(board.take("cnc/m" + QByteArray::number(qulonglong(i)) + "/status", "online", true,
                            kNow),
                 fleet::Taken::Kept);
    // The limit counts messages refused, not machines: status and state for the same unlisted name
    // are turned away separately, so tooMany is 2.
    QCOMPARE(board.take("cnc/one-more/status", "online", true, kNow), fleet::Taken::TooMany);
    QCOMPARE(board.take("cnc/one-more/state", stateOf(1), true, kNow), fleet::Taken::TooMany);
    // A machine already listed still takes its messages.
    QCOMPARE(board.take("cnc/m7/link", "online", true, kNow), fleet::Taken::Kept);
    QCOMPARE(board.machines().size(), fleet::kMaxMachines);
    QCOMPARE(board.dropped().tooMany, 2);
    QVERIFY(!board.machine(QStringLiteral("one-more")));
    // Sorted by name.
    QCOMPARE(board.machines().begin()->first, QStringLiteral("m0"));
    QCOMPARE(std::next(board.machines().begin())->first, QStringLiteral("m1"));
}

void TestFleetBoard::namesAreShownEscaped_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown");
    QTest::newRow("a plain name as it is") << "mill-3"
                                           << "mill-3";
    QTest::newRow("Cyrillic as it is") << "станок-1"
                                       << "станок-1";
    // The control character becomes a backslash, x and its code in upper-case hex; the printable
    // "[2J" after it stays.
    QTest::newRow("an escape sequence spelled out") << "a\x1b[2Jb"
                                                    << "a\\x1B[2Jb";
    // Doubling keeps the result unambiguous: a name that really contains the characters \x1B is
    // shown as \\x1B and cannot pass for an escaped control character.
    QTest::newRow("a backslash doubled") << "a\\b"
                                         << "a\\\\b";
    QTest::newRow("a right-to-left override spelled out")
        << QString::fromUtf8("ab\u202Ecd") << "ab\\x202Ecd";
}

void TestFleetBoard::namesAreShownEscaped() {
    QFETCH(QString, name);
    QFETCH(QString, shown);
    QCOMPARE(fleet::shownText(name), shown);
}

void TestFleetBoard::theFilterMatchesNamePortOrEvent() {
    fleet::Board board;
    // A state message alone is enough to make the row, which the dereference on the next line
    // relies on. It also gives the port COM4 that the filter looks for.
    board.take("cnc/Mill-1/state", stateOf(1), true, kNow);
    const fleet::Machine& m = *board.machine(QStringLiteral("Mill-1"));
    QVERIFY(fleet::listed(m, QString()));
    // Spaces around the filter are ignored and so is case: " mill " finds Mill-1, and "com4" below
    // finds the port COM4. An empty filter lists the machine.
    QVERIFY(fleet::listed(m, QStringLiteral(" mill ")));
    QVERIFY(fleet::listed(m, QStringLiteral("com4")));
    QVERIFY(!fleet::listed(m, QStringLiteral("lathe")));
}

void TestFleetBoard::theInboxIsBoundedByMessagesAndBytes() {
    fleet::Inbox inbox;
    // The largest payload allowed, so that the byte limit is approached with few messages.
    const QByteArray big(fleet::kMaxMessage, 'x');
    size_t kept = 0;
    for (int i = 0; i < 1000; ++i)
        kept += inbox.put("cnc/a/state", big.constData(), int(big.size()), false) ? 1 : 0;
    QVERIFY(kept * size_t(big.size()) <= size_t(fleet::Inbox::kMaxBytes));
    // A put that returns false is counted as dropped, so kept and dropped together make up the
    // 1000 calls.
    QCOMPARE(inbox.dropped(), std::int64_t(1000 - kept));
    fleet::Inbox::Batch batch;
    inbox.takeAll(batch);
    // What was accepted comes out in full: a message refused later does not push out an earlier
    // one, and the last one kept is whole.
    QCOMPARE(batch.messages().size(), kept);
    QCOMPARE(batch.messages().back().payload, big);
    // Now the limit on the number of messages, with payloads of 6 bytes. Five too many are offered
    // and exactly kMaxMessages come out, which also shows that takeAll made the room free again.
    for (size_t i = 0; i < fleet::Inbox::kMaxMessages + 5; ++i)
        inbox.put("cnc/a/link", "online", 6, false);
    inbox.takeAll(batch);
    QCOMPARE(batch.messages().size(), fleet::Inbox::kMaxMessages);
}

void TestFleetBoard::theInboxHandsOverEachMessageAsPut() {
    fleet::Inbox inbox;
    fleet::Inbox::Batch batch;
    // Frame after frame through the same batch: the room of one frame holds
    // the next one's messages, none of them mixed with another's bytes.
    const QList<QList<Sent>> frames = {
        {{"cnc/mill-1/status", "online", true},
         {"cnc/mill-1/state", stateOf(12.5), false},
         {"cnc/lathe-2/event", "", false}},
        {{"cnc/a/link", "offline", true}},
        {},
        {{"cnc/" + QByteArray(300, 'n') + "/state", QByteArray(fleet::kMaxMessage, '{'), false},
         {"cnc/b/status", "online", false}},
    };
    // The frames hold 3, 1, 0 and 2 messages, so the reused batch has to shrink, become empty and
    // grow again, with an empty payload and a full-size one among them.
    for (const QList<Sent>& frame : frames) {
        for (const Sent& s : frame)
            QVERIFY(inbox.put(s.topic.constData(), s.payload.constData(), int(s.payload.size()),
                              s.retained));
        // Replaces what the batch held instead of adding to it, so its size must equal that of
        // this frame, down to 0 for the empty one.
        inbox.takeAll(batch);
        QCOMPARE(batch.messages().size(), size_t(frame.size()));
        for (qsizetype i = 0; i < frame.size(); ++i) {
            const fleet::Inbox::Message& m = batch.messages()[size_t(i)];
            QCOMPARE(m.topic, frame[i].topic);
            QCOMPARE(m.payload, frame[i].payload);
            QCOMPARE(m.retained, frame[i].retained);
        }
    }
    // Holds although the last frame has a payload of exactly kMaxMessage bytes: the limit itself
    // is still allowed.
    QCOMPARE(inbox.dropped(), std::int64_t(0));
}

// A state message as the console writes it, with its report times and port
// as given.
QByteArray stateWith(const QList<QPair<const char*, QDateTime>>& reported, const QString& port) {
    mqtt::StateValues values;
    // Gives every topic a value first. This must precede the line that sets x, since assign()
    // overwrites the whole list and the index needs an element to exist.
    values.shown.assign(mqtt::kStateTopicCount, QByteArray("0"));
    for (const auto& [name, at] : reported)
        values.reported[quantities::find(name)] = at;
    values.shown[quantities::find("x")] = "-3.25";
    values.portOpen = true;
    values.port = port;
    values.baud = 115200;
    return mqtt::statePayload(mqtt::stateMembers(values), kNow);
}

// The quick reader may decline a payload, and the document reader then decides. No row is both
// quick and refused: a refusal comes from the document reader, while a payload that is merely
// unusual is declined by the one and accepted by the other.
void TestFleetBoard::bothStateReadersAgree_data() {
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("quick");     // the quick reader is sure of it
    QTest::addColumn<bool>("refused");   // no state message: dropped, counted
    QTest::addColumn<QString>("newest"); // the newest report time, "-" for none

    // The later time is given to y, between x and t with the earlier one, so taking simply the
    // first or the last of those given would not yield 09:59:59.999.
    const QDateTime early = kNow.addSecs(-30);
    const QDateTime late = kNow.addMSecs(-1);
    const QByteArray console = stateWith({{"x", early}, {"y", late}, {"t", early}}, "COM4");
    const QString lateText = late.toString(Qt::ISODateWithMs);
    QTest::newRow("the console's message, the newest of its report times")
        << console << true << false << lateText;
    QTest::newRow("the console's message with a Cyrillic port, through QJsonDocument")
        << stateWith({{"x", late}}, QStringLiteral("Порт-1")) << false << false << lateText;
    QTest::newRow("an escaped control character in the port, through QJsonDocument")
        << stateWith({{"x", late}}, QStringLiteral("COM") + QChar(1) + QStringLiteral("4")) << false
        << false << lateText;
    QTest::newRow("no report time yet") << stateWith({}, "COM4") << true << false << "-";
    QTest::newRow("an empty object, white space around")
        << QByteArray(" \t{ }\r\n") << true << false << "-";
    QTest::newRow("white space everywhere JSON allows it")
        << QByteArray("{\n\t\"x_pos\" :\t1.5 ,\r\n \"reported\" : { \"x_pos\" : "
                      "\"2027-01-03T09:59:59.000Z\" } }\n")
        << true << false << "2027-01-03T09:59:59.000Z";
    // Valid JSON with unusable members is still a state message: the members are ignored and
    // nothing is counted as dropped. As "reported" is an array here, there is no report time
    // either.
    QTest::newRow("values of the wrong kind are no values")
        << QByteArray(R"({"x_pos": "12", "t": true, "x_min": 1, "port": 5, "baud": "57600", )"
                      R"("port_open": "yes", "reported": [1], "time": 5, "t_set": {"a": [null]}})")
        << true << false << "-";
    // 1.152e5 is 115200, a whole number, and both readers must make the same of it.
    QTest::newRow("a baud rate as a whole number of another spelling")
        << QByteArray(R"({"baud": 1.152e5})") << true << false << "-";
    // 3000000000 is above 2147483647, the largest 32-bit int. The other members check that
    // exponents, negative fractions and a plain 0 read alike in both.
    QTest::newRow("a baud rate past int, or not whole, is none")
        << QByteArray(R"({"baud": 3000000000, "x_pos": 1E2, "y_pos": -0.5, "t": 0})") << true
        << false << "-";
    QTest::newRow("a negative zero, through QJsonDocument")
        << QByteArray(R"({"x_pos": -0})") << false << false << "-";
    QTest::newRow("a number too large for a double, through QJsonDocument")
        << QByteArray(R"({"x_pos": 1e400})") << false << true << "-";
    QTest::newRow("a key a row shows given twice, through QJsonDocument")
        << QByteArray(R"({"x_pos": 1, "x_pos": 2})") << false << false << "-";
    // Later means later in the text: 08:00 wins although 09:00 is the newer time. Taking the
    // newest of both would disagree with QJsonDocument, so the quick reader must notice the repeat
    // and decline.
    QTest::newRow("a report time given twice: the later one, as QJsonDocument keeps it")
        << QByteArray(R"({"reported": {"x_pos": "2027-01-03T09:00:00.000Z", )"
                      R"("x_pos": "2027-01-03T08:00:00.000Z"}})")
        << false << false << "2027-01-03T08:00:00.000Z";
    // 10:59:58 at +01:00 is 09:59:58 UTC, one second after the time of y_pos, and the result is
    // written in UTC.
    QTest::newRow("a report time with an offset, as UTC")
        << QByteArray(R"({"reported": {"x_pos": "2027-01-03T10:59:58.000+01:00", )"
                      R"("y_pos": "2027-01-03T09:59:57.000Z"}})")
        << true << false << "2027-01-03T09:59:58.000Z";
    // 30 February, hour 25, a word and null are skipped one by one, without spoiling the valid
    // time at the end.
    QTest::newRow("report times that are no times are passed over")
        << QByteArray(R"({"reported": {"x_pos": "2027-02-30T09:00:00.000Z", )"
                      R"("y_pos": "2027-01-03T25:00:00.000Z", "t": "soon", "t1": null, )"
                      R"("z_pos": "2027-01-03T09:00:00.000Z"}})")
        << true << false << "2027-01-03T09:00:00.000Z";
    // 24:00 on the 2nd is 00:00:00.000 on the 3rd, half a second before the time of x_pos.
    QTest::newRow("midnight written as 24:00 is no later than a time after it")
        << QByteArray(R"({"reported": {"x_pos": "2027-01-03T00:00:00.500Z", )"
                      R"("y_pos": "2027-01-02T24:00:00.000Z"}})")
        << true << false << "2027-01-03T00:00:00.500Z";
    QTest::newRow("midnight written as 24:00 is the next day's")
        << QByteArray(R"({"reported": {"x_pos": "2027-01-02T24:00:00.000Z"}})") << true << false
        << "2027-01-03T00:00:00.000Z";
    QTest::newRow("a raw tab in a string, through QJsonDocument, which takes it")
        << QByteArray("{\"port\": \"CO\tM4\"}") << false << false << "-";
    QTest::newRow("a raw DEL in a string, through QJsonDocument, which takes it")
        << QByteArray("{\"port\": \"CO\x7fM4\"}") << false << false << "-";
    QTest::newRow("cut short") << QByteArray(R"({"x_pos": 1)") << false << true << "-";
    QTest::newRow("an array") << QByteArray("[1, 2]") << false << true << "-";
    QTest::newRow("empty") << QByteArray() << false << true << "-";
    QTest::newRow("not JSON") << QByteArray("not json") << false << true << "-";
    QTest::newRow("something after the object")
        << QByteArray(R"({"x_pos": 1} {})") << false << true << "-";
    QTest::newRow("a number with a leading zero")
        << QByteArray(R"({"x_pos": 01})") << false << true << "-";
    QTest::newRow("a member without its value")
        << QByteArray(R"({"x_pos": , "y_pos": 1})") << false << true << "-";
    QTest::newRow("a string never closed")
        << QByteArray(R"({"port": "COM4})") << false << true << "-";
    QTest::newRow("a bare word") << QByteArray(R"({"x_min": tru})") << false << true << "-";
    // The brackets balance and the payload is 16007 bytes, under 16 KiB, so the size check does
    // not catch it. QJsonDocument refuses it for its depth, and the quick reader has to give up as
    // well without exhausting the stack.
    QTest::newRow("nested as deep as 16 KiB allows")
        << QByteArray("{\"a\": ") + QByteArray(8000, '[') + QByteArray(8000, ']') + "}" << false
        << true << "-";
    QTest::newRow("nested deep but closed wrongly")
        << QByteArray("{\"a\": ") + QByteArray(10, '[') + QByteArray(9, ']') + "}" << false << true
        << "-";
}

void TestFleetBoard::bothStateReadersAgree() {
    QFETCH(QByteArray, payload);
    QFETCH(bool, quick);
    QFETCH(bool, refused);
    QFETCH(QString, newest);
    // Both readers run on every payload, whichever one readState would settle on, so a
    // disagreement cannot hide behind the fallback.
    const fleet::QuickState fast = fleet::readStateQuickly(payload);
    const std::optional<fleet::StateFields> document = fleet::readStateByDocument(payload);
    QCOMPARE(fast.sure, quick);
    QCOMPARE(!document, refused);
    // The dereference depends on the two comparisons above: QCOMPARE leaves the test on a
    // mismatch, and the rows marked quick are not marked refused, so document holds a value here.
    if (fast.sure)
        QVERIFY(fast.fields == *document);
    // The combined reader must give the document reader's answer by either route, refusals
    // included.
    const std::optional<fleet::StateFields> read = fleet::readState(payload);
    QCOMPARE(!read, refused);
    if (read) {
        QVERIFY(*read == *document);
        QCOMPARE(read->lastReport.isValid() ? read->lastReport.toString(Qt::ISODateWithMs)
                                            : QStringLiteral("-"),
                 newest);
    }

    // The board counts what neither reads, and makes no machine of it.
    fleet::Board board;
    // The same payload through the board: a refusal has to arrive as Malformed, and anything
    // accepted makes a machine, even an empty object.
    QCOMPARE(board.take("cnc/mill-1/state", payload, true, kNow),
             refused ? fleet::Taken::Malformed : fleet::Taken::Kept);
    QCOMPARE(board.dropped().malformed, refused ? 1 : 0);
    QCOMPARE(board.machines().size(), refused ? size_t(0) : size_t(1));
}

// Runs the tests with a QCoreApplication, so no display is needed. The .moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestFleetBoard)
#include "test_fleet_board.moc"
