// What goes out on which topic, without a broker: the window's report lines
// become state topics holding what the read-outs show, report payloads in
// UTF-8, a frame's lines as bounded JSON messages, the port as JSON; the
// state's rate limit and the bounded queue.
#include "app/TForm1.h"
#include "app/TForm1Layout.h"
#include "mqtt/LineQueue.h"
#include "mqtt/RetainedState.h"
#include "mqtt/Topics.h"
#include "tests/support/TForm1Probe.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QtTest>
#include <map>

namespace {

using Clock = mqtt::RetainedState::Clock;
using Changes = QList<QPair<int, QByteArray>>; // ms, value

// Drives the state as a connected publisher does: a change goes out when it is
// due, a waiting one when its time comes. Returns (ms, value) as sent.
Changes simulate(const Changes& changes) {
    // One topic, index 0 throughout, starting at "0". The tables' first values all differ from
    // "0", so the first change is a real one.
    mqtt::RetainedState state(1, "0");
    const Clock::time_point start = Clock::time_point{} + std::chrono::hours(1);
    // Ten seconds is far longer than the 100 ms interval, so this publication does not hold back a
    // change at 0 ms.
    state.allPublished(start - std::chrono::seconds(10)); // connected long ago
    const auto at = [&](int ms) { return start + std::chrono::milliseconds(ms); };
    Changes sent;
    // The value is read at the moment of sending, not when the change came in, so a topic that has
    // waited goes out with its newest value and those in between are skipped.
    const auto send = [&](Clock::time_point now) {
        sent.append(
            {int(std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count()),
             state.value(0)});
        // Tells the state what went out and when. Without it nextDue() would keep naming the same
        // time and the loops below would not end.
        state.published(0, now);
    };
    for (const auto& [ms, value] : changes) {
        // Before a change is applied, the sends that fell due earlier are made, with the value the
        // state had then. At equal times the change wins: with changes every 10 ms, the send at
        // 100 ms carries "11", set at 100 ms, and not "10".
        while (const auto next = state.nextDue()) {
            if (*next >= at(ms)) // a change and a timer at one time: the change first
                break;
            send(*next);
        }
        state.set(0, value);
        // A change that is not due yet is simply left in the state. In the row with "b" at 30 ms
        // nothing is sent here, and the loop below sends it at 100 ms.
        if (state.due(0, at(ms)))
            send(at(ms));
    }
    // No more changes come, so what still waits goes out at its own time. This is how "30", set at
    // 290 ms, is sent at 300 ms.
    while (const auto next = state.nextDue())
        send(*next);
    return sent;
}

} // namespace

// Qt Test runs each private slot as a test. A slot ending in _data fills the table for the slot of
// the same name, which then runs once for each row.
class TestMqttTopics : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void stateTopics_data();
    void stateTopics();
    void everyStateTopicFollowsARealReadout();
    void reportPayload_data();
    void reportPayload();
    void frameMessages_data();
    void frameMessages();
    void portPayload_data();
    void portPayload();
    void textPayload_data();
    void textPayload();
    void rateLimit_data();
    void rateLimit();
    void queueDropsTheOldest();
};

// Each row is one report line, the leaf of the topic it should change and the text its read-out
// should show. An empty leaf stands for a line that changes nothing.
void TestMqttTopics::stateTopics_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("leaf");
    QTest::addColumn<QString>("shown");
    QTest::newRow("heater t") << QByteArray("T[0]=215") << "state/t"
                              << "215";
    QTest::newRow("heater t1") << QByteArray("T[1]=30.5") << "state/t1"
                               << "30.5";
    QTest::newRow("x set position") << QByteArray("pos_set[X]=100") << "state/x/set"
                                    << "100";
    QTest::newRow("y set position") << QByteArray("pos_set[Y]=-3") << "state/y/set"
                                    << "-3";
    QTest::newRow("z set position") << QByteArray("pos_set[Z]=7") << "state/z/set"
                                    << "7";
    QTest::newRow("c set position") << QByteArray("pos_set[C]=8") << "state/c/set"
                                    << "8";
    QTest::newRow("e set position") << QByteArray("pos_set[E]=9") << "state/e/set"
                                    << "9";
    // With the upper-case key the text is kept as it came, trailing zero included. The rows with a
    // lower-case "pos" reach the same topics, but there the number is normalised.
    QTest::newRow("x position as sent") << QByteArray("X_POS=12.50") << "state/x/pos"
                                        << "12.50";
    QTest::newRow("y position") << QByteArray("Y_POS=1") << "state/y/pos"
                                << "1";
    QTest::newRow("z position") << QByteArray("Z_POS=2") << "state/z/pos"
                                << "2";
    QTest::newRow("c position") << QByteArray("C_POS=3") << "state/c/pos"
                                << "3";
    QTest::newRow("e position") << QByteArray("E_POS=4") << "state/e/pos"
                                << "4";
    // Leading zeros go and a minus sign stays: "0042" becomes "42", and "-0007" in the next row
    // becomes "-7". The topic has to carry this text, not the one in the line.
    QTest::newRow("a normalised x position is published as shown")
        << QByteArray("X_pos=0042") << "state/x/pos"
        << "42";
    QTest::newRow("a normalised z position") << QByteArray("Z_pos=-0007") << "state/z/pos"
                                             << "-7";
    QTest::newRow("x minimum tripped") << QByteArray("X_MIN=1") << "state/x/min"
                                       << "1";
    QTest::newRow("x maximum clear") << QByteArray("X_MAX=0") << "state/x/max"
                                     << "0";
    QTest::newRow("y minimum tripped") << QByteArray("Y_MIN=1") << "state/y/min"
                                       << "1";
    QTest::newRow("y maximum tripped, trailing text ignored")
        << QByteArray("Y_MAX=1abc") << "state/y/max"
        << "1";
    QTest::newRow("z minimum clear") << QByteArray("Z_MIN=0") << "state/z/min"
                                     << "0";
    QTest::newRow("z maximum tripped") << QByteArray("Z_MAX=1") << "state/z/max"
                                       << "1";
    QTest::newRow("an unknown line sets no state") << QByteArray("ok 17") << ""
                                                   << "";
    // The key is a known one, but with nothing after the "=" the read-out keeps its value, so no
    // change is reported.
    QTest::newRow("a key without a value sets no state") << QByteArray("T[0]=") << ""
                                                         << "";
}

// Feeds one line to a real form and catches the chunk it hands on. The topic and the text found
// there are compared with the row, and then with the control on the form.
void TestMqttTopics::stateTopics() {
    QFETCH(QByteArray, line);
    QFETCH(QString, leaf);
    QFETCH(QString, shown);
    TForm1 form;
    int calls = 0;
    QByteArray seenLine;
    // Stays -1 when the chunk reports no change. An index of 0 or more points into
    // quantities::kQuantities.
    int quantity = -1;
    QString seenShown;
    // A check that fails in here leaves just the lambda. The test is still marked as failed, and
    // the checks after feedReport run all the same.
    connect(&form, &TForm1::reportsTaken, this, [&](const reports::Chunk& chunk) {
        ++calls;
        QCOMPARE(chunk.lineCount(), 1u);
        // Copied by pointer and length, so that the text can be compared after the handler has
        // returned.
        seenLine = QByteArray(chunk.line(0).data(), qsizetype(chunk.line(0).size()));
        QVERIFY(chunk.changed().size() <= 1);
        if (!chunk.changed().empty()) {
            quantity = int(chunk.changed().front());
            seenShown = chunk.shown(chunk.changed().front());
        }
    });
    TForm1Probe(form).feedReport(line);
    // The signal has to come before feedReport returns, as no event loop runs in between. It comes
    // for unknown lines too, just without a changed quantity.
    QCOMPARE(calls, 1);
    QCOMPARE(seenLine, line);
    QCOMPARE(seenShown, shown);
    // With no change the null QString compares equal to the row's empty leaf, and the table is not
    // indexed with -1.
    QCOMPARE(quantity < 0 ? QString() : QString::fromLatin1(quantities::kQuantities[quantity].leaf),
             leaf);
    // What is published is what the read-out shows.
    if (quantity < 0)
        return;
    // The quantity's name leads to its row in the layout, and the row to the name of the control
    // that shows it.
    const char* control =
        layout::kShown[layout::shownRow(quantities::kQuantities[quantity].name)].control;
    // The text is compared where the control is a line edit. For another kind the pointer is null
    // and the checks above have to do.
    if (const auto* edit = TForm1Probe(form).control<QLineEdit>(control))
        QCOMPARE(edit->text(), shown);
}

// Starts from the table of quantities instead of from a line: a quantity whose control is not on
// the form fails here, even if no row above feeds it.
void TestMqttTopics::everyStateTopicFollowsARealReadout() {
    TForm1 form;
    std::map<QString, int> leaves;
    for (const quantities::Quantity& topic : quantities::kQuantities) {
        const char* control = layout::kShown[layout::shownRow(topic.name)].control;
        // Asked for as a plain QWidget, since the read-outs need not all be line edits. The
        // control's name is the failure message.
        QVERIFY2(TForm1Probe(form).control<QWidget>(control), control);
        ++leaves[QString::fromLatin1(topic.leaf)];
    }
    // The map has one key for each distinct leaf, so two quantities sharing a leaf would leave it
    // one short.
    QCOMPARE(leaves.size(), mqtt::kStateTopicCount); // no topic twice
}

void TestMqttTopics::reportPayload_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("payload");
    QTest::newRow("ASCII as it stands") << QByteArray("X_POS=12.50") << QByteArray("X_POS=12.50");
    // Six Cyrillic letters of one byte each become two bytes each in UTF-8, so 8 bytes go in and
    // 14 come out.
    QTest::newRow("Windows-1251 Cyrillic becomes UTF-8")
        << QByteArray("\xCE\xF8\xE8\xE1\xEA\xE0 7") << QString::fromUtf8("Ошибка 7").toUtf8();
    QTest::newRow("a CR still there is left out") << QByteArray("ok\r") << QByteArray("ok");
    // Windows-1251 gives 0x98 no character. It is passed on as the code point of the same number,
    // which UTF-8 writes as C2 98, so the byte is not lost.
    QTest::newRow("the unassigned byte 0x98 survives as U+0098")
        << QByteArray("a\x98") << QByteArray("a\xC2\x98");
    QTest::newRow("an empty line") << QByteArray() << QByteArray();
}

void TestMqttTopics::reportPayload() {
    QFETCH(QByteArray, line);
    // QTEST fetches the expected value from the named column itself. The line goes in with its
    // length, so it need not end in a NUL.
    QTEST(mqtt::reportPayload(std::string_view(line.constData(), size_t(line.size()))), "payload");
}

// The expected counts follow from two limits, lines and bytes. 78 lines of 100 letters take 78 *
// 102 + 77 * 2 + 2 brackets = 8112 bytes and a 79th would make 8216, so 200 lines split into 78,
// 78 and 44. Of the lines of control bytes 13 fit, so 100 lines make seven full messages and one
// of 9.
void TestMqttTopics::frameMessages_data() {
    QTest::addColumn<QList<QByteArray>>("lines"); // as received, Windows-1251
    QTest::addColumn<int>("messages");
    const auto many = [](int count, const QByteArray& line) {
        QList<QByteArray> lines;
        for (int i = 0; i < count; ++i)
            lines << line;
        return lines;
    };
    QList<QByteArray> frame;
    for (int i = 0; i < 33; ++i)
        frame << "X_POS=" + QByteArray::number(i);
    QTest::newRow("a frame at 1000 lines a second is one message") << frame << 1;
    QTest::newRow("no line, no message") << QList<QByteArray>() << 0;
    // One empty line is not the same as no line: it still makes a message, an array holding one
    // empty text.
    QTest::newRow("an empty line is an empty text") << QList<QByteArray>{""} << 1;
    QTest::newRow("control characters, quotes, a backslash and Cyrillic in one message")
        << QList<QByteArray>{"\x01\x1b[31m\t\x7f",
                             "say \"hi\"",
                             "C:\\cnc\\",
                             "",
                             "\xCE\xF8\xE8\xE1\xEA\xE0 \xB9 7",
                             "a\x98",
                             "ok\r"}
        << 1;
    // 500 lines a message at most: 500, 500 and 201.
    QTest::newRow("more lines than a message holds go on in the next") << many(1201, "N=1") << 3;
    // A line of 100 bytes is 102 in its quotes and 2 apart: 78 a message.
    QTest::newRow("more bytes than a message holds go on in the next")
        << many(200, QByteArray(100, 'A')) << 3;
    // Six bytes a control byte: 604 bytes a line, 13 a message.
    QTest::newRow("escaped control bytes count as what they take")
        << many(100, QByteArray(100, 1)) << 8;
    // The long line fits nowhere, yet it is neither cut nor dropped. "before" is closed first and
    // "after" starts afresh, which makes three messages.
    QTest::newRow("a line longer than any message goes alone, whole")
        << QList<QByteArray>{"before", QByteArray(9000, 'L'), "after"} << 3;
}

// Builds the messages twice, from raw lines and from payloads already in UTF-8, then reads them
// back with Qt's parser and with mqtt::frameLines.
void TestMqttTopics::frameMessages() {
    QFETCH(QList<QByteArray>, lines);
    QFETCH(int, messages);
    QList<QByteArray> expected;
    mqtt::FrameMessages fromLines;
    mqtt::FrameMessages fromPayloads;
    for (const QByteArray& line : lines) {
        expected << mqtt::reportPayload(std::string_view(line.constData(), size_t(line.size())));
        fromLines.addLine(std::string_view(line.constData(), size_t(line.size())));
        // The view points into the list's last entry, so it is used at once, before the next
        // append can move things.
        fromPayloads.addPayload(
            std::string_view(expected.last().constData(), size_t(expected.last().size())));
    }
    // The queue's payloads make the very messages the chunk's lines make.
    QCOMPARE(fromPayloads.bytes(), fromLines.bytes());
    QCOMPARE(int(fromLines.messages().size()), messages);

    QList<QByteArray> read;
    qsizetype next = 0;
    for (const mqtt::FrameMessages::Message& m : fromLines.messages()) {
        // The messages lie in one shared buffer, and each has to begin where the one before it
        // ended.
        QCOMPARE(m.offset, next); // one after the other
        next = m.offset + m.length;
        const QByteArray message = fromLines.bytes().mid(m.offset, m.length);
        // The limits hold for messages of two lines or more. A single line may exceed them, as the
        // 9000-byte one does.
        if (m.lines > 1)
            QVERIFY2(
                message.size() <= mqtt::kFrameBytes && m.lines <= mqtt::kFrameLines,
                qPrintable(QStringLiteral("%1 bytes, %2 lines").arg(message.size()).arg(m.lines)));
        // The cast matters where char is signed: the UTF-8 bytes from 0x80 up would otherwise be
        // negative and look like control bytes.
        for (const char c : message)
            QVERIFY2(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f, "a raw control byte");
        // What a subscriber reads: a JSON array of texts, Qt's own parser.
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(message, &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        QVERIFY(document.isArray());
        QCOMPARE(size_t(document.array().size()), m.lines);
        for (const QJsonValue& line : document.array()) {
            QVERIFY(line.isString());
            read << line.toString().toUtf8();
        }
        // And back, as the publisher takes an unsent message back.
        const std::vector<QByteArray> back = mqtt::frameLines(message);
        // The last m.lines entries of read are the ones just added from this message, so
        // frameLines must give exactly those, in order.
        QCOMPARE(QList<QByteArray>(back.begin(), back.end()),
                 read.mid(read.size() - qsizetype(m.lines)));
    }
    // The last message ends where the buffer ends, so no stray bytes follow it. With no lines both
    // are 0.
    QCOMPARE(next, fromLines.bytes().size());
    // Taken together, the messages give back the lines in order, with none lost or doubled where
    // one message ends and the next begins.
    QCOMPARE(read, expected);

    // Made again in the same buffer while the first messages are still held
    // (by the network thread): those stay as they were.
    const QByteArray held = fromLines.bytes();
    fromLines.clear();
    QVERIFY(fromLines.messages().empty());
    fromLines.addLine("X_POS=1");
    // The exact bytes show that clear() leaves nothing behind: the new message opens with its own
    // bracket and has no comma before its first line.
    QCOMPARE(fromLines.bytes(), QByteArray("[\"X_POS=1\"]"));
    // QByteArray shares its data between copies, so refilling the buffer must not write into the
    // held one. The other builder was not touched since both were equal, and so serves as the
    // reference.
    QCOMPARE(held, fromPayloads.bytes());
}

// The payload is compared byte for byte, so the order of the members and the spaces after colons
// and commas count as well.
void TestMqttTopics::portPayload_data() {
    QTest::addColumn<bool>("open");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("baud");
    QTest::addColumn<QByteArray>("payload");
    QTest::newRow("open") << true << "COM4" << 57600
                          << QByteArray(R"({"open": true, "name": "COM4", "baud": 57600})");
    QTest::newRow("closed") << false << "COM15" << 115200
                            << QByteArray(R"({"open": false, "name": "COM15", "baud": 115200})");
    QTest::newRow("the empty port name")
        << false << "" << 110 << QByteArray(R"({"open": false, "name": "", "baud": 110})");
    QTest::newRow("quotes, backslashes and controls are escaped")
        << true << "a\"b\\c\td" << 9600
        << QByteArray(R"({"open": true, "name": "a\"b\\c\u0009d", "baud": 9600})");
}

void TestMqttTopics::textPayload_data() {
    QTest::addColumn<QByteArray>("shown");
    QTest::addColumn<QByteArray>("payload");
    QTest::newRow("a number as it stands") << QByteArray("12.50") << QByteArray("12.50");
    QTest::newRow("Cyrillic UTF-8 as it stands")
        << QString::fromUtf8("нет").toUtf8() << QString::fromUtf8("нет").toUtf8();
    QTest::newRow("ESC and BEL are spelled out, as in the traffic record")
        << QByteArray("\x1b[31m\x07") << QByteArray("\\x1B[31m\\x07");
    // The length 8 is given because the text holds a NUL, at which a plain C string would end
    // after the "a".
    QTest::newRow("a NUL, a tab, a CR and DEL")
        << QByteArray("a\0b\tc\rd\x7f", 8) << QByteArray("a\\x00b\\x09c\\x0Dd\\x7F");
    // The input is the four characters \x07, not a BEL. Doubling its backslash keeps it apart from
    // a real BEL, which is written as \x07 in the row for ESC and BEL.
    QTest::newRow("a backslash is doubled, so an escape is never ambiguous")
        << QByteArray("\\x07") << QByteArray("\\\\x07");
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

void TestMqttTopics::textPayload() {
    QFETCH(QByteArray, shown);
    QTEST(mqtt::textPayload(shown), "payload");
}

void TestMqttTopics::portPayload() {
    QFETCH(bool, open);
    QFETCH(QString, name);
    QFETCH(int, baud);
    QTEST(mqtt::portPayload(open, name, baud), "payload");
}

void TestMqttTopics::rateLimit_data() {
    QTest::addColumn<Changes>("changes");
    QTest::addColumn<Changes>("sent");
    Changes fast;
    // Value i + 1 comes at i * 10 ms, from "1" at 0 ms to "30" at 290 ms.
    for (int i = 0; i < 30; ++i)
        fast.append({i * 10, QByteArray::number(i + 1)});
    QTest::newRow("changes 10 ms apart go out every 100 ms, the last one too")
        << fast << Changes{{0, "1"}, {100, "11"}, {200, "21"}, {300, "30"}};
    QTest::newRow("the first value goes out at once") << Changes{{0, "5"}} << Changes{{0, "5"}};
    QTest::newRow("a change long after the last goes out at once")
        << Changes{{0, "a"}, {500, "b"}} << Changes{{0, "a"}, {500, "b"}};
    QTest::newRow("a change within 100 ms waits for its interval")
        << Changes{{0, "a"}, {30, "b"}} << Changes{{0, "a"}, {100, "b"}};
    // The interval has long passed at 200 and 400 ms, so it is the equal value, not the rate
    // limit, that keeps these from going out.
    QTest::newRow("an unchanged value is not sent again")
        << Changes{{0, "a"}, {200, "a"}, {400, "a"}} << Changes{{0, "a"}};
    // At 80 ms the value equals the "a" already sent, so the send that "b" had waiting for 100 ms
    // is called off.
    QTest::newRow("a value back to the one sent cancels the wait")
        << Changes{{0, "a"}, {50, "b"}, {80, "a"}} << Changes{{0, "a"}};
}

// Time is computed, not waited for, so the result does not depend on how fast the machine is.
void TestMqttTopics::rateLimit() {
    QFETCH(Changes, changes);
    QTEST(simulate(changes), "sent");
}

// With room for three, "4" pushes out "1" and "5" pushes out "2", which leaves "3", "4" and "5"
// and a count of two dropped.
void TestMqttTopics::queueDropsTheOldest() {
    mqtt::LineQueue queue(3);
    for (const char* line : {"1", "2", "3", "4", "5"})
        queue.push(line);
    QCOMPARE(queue.size(), size_t(3));
    QCOMPARE(queue.dropped(), std::int64_t(2));
    QCOMPARE(queue.pop(), QByteArray("3"));
    // A line put back goes to the front, ahead of "4", so it keeps its turn.
    queue.putBack("3");
    queue.putBack("2"); // full again: a line put back then is lost, and counted
    QCOMPARE(queue.dropped(), std::int64_t(3));
    QList<QByteArray> rest;
    while (!queue.empty())
        rest << queue.pop();
    // The waiting lines are untouched by the "2" that found no room: a push into a full queue
    // costs the oldest line, a put-back costs the line put back.
    QCOMPARE(rest, (QList<QByteArray>{"3", "4", "5"}));
}

// The form is a widget and needs the full application object this macro creates. The moc output is
// included below because the Q_OBJECT class is defined in a .cpp.
QTEST_MAIN(TestMqttTopics)
#include "test_mqtt_topics.moc"
