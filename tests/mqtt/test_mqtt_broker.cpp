// The publisher against a real mosquitto broker: a broker absent at start,
// a flood from the simulator, report lines a frame a message or a line a
// message, a broker that stops and comes back, the end of the application in
// every state, and the console program with its options.
#include "app/BrokerWiring.h"
#include "app/TForm1.h"
#include "app/TForm1Layout.h"
#include "mqtt/Discovery.h"
#include "mqtt/Publisher.h"
#include "mqtt/Topics.h"
#include "tests/mqtt/MqttTestSupport.h"
#include "tests/support/PtyController.h"
#include "tests/support/TForm1Probe.h"
#include "widgets/Widgets.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QTcpServer>
#include <QtTest>
#include <map>
#include <memory>

using mqtttest::Broker;
using mqtttest::Subscriber;

namespace {

// Both sides of this panel are checked: the tooltip carries the broker's state and the counts of
// lost and queued lines, while the panel's text has to stay empty.
constexpr StatusBar::Panel kStatusPanel = StatusBar::Panel::Spare;
// More lines than one message of the reports topic holds.
constexpr int kLinesAChunk = int(3 * mqtt::kFrameLines);

// The main window with a publisher attached as the console attaches it, and
// a record of every line the window handed over and what its read-outs show.
struct Console {
    // The window is declared ahead of the probe and the publisher because members are built in
    // this order and destroyed in reverse: the probe needs a window to refer to, and the publisher
    // is gone before the window it is attached to.
    TForm1 form;
    TForm1Probe probe{form};
    mqtt::Publisher publisher;
    // `lines` and `at` grow together in the handler below, so one index serves both;
    // brokerStopsAndComesBack looks up when a missing line was handed over by the index that
    // match() gives.
    QList<QByteArray> lines; // report payloads, in the window's order
    QList<qint64> at;        // ms since the start, for each line
    QElapsedTimer clock;
    // The last shown text by quantity name. A quantity that has not changed since the start has no
    // entry, and stateMismatch then expects the initial state.
    std::map<QByteArray, QString> shown;

    // The clock starts before the signal is connected, so the handler never reads a clock that was
    // not started.
    explicit Console(mqtt::Settings settings) : publisher(std::move(settings)) {
        clock.start();
        mqtt::attach(publisher, form);
        // Runs once a hand-over, so lines of one chunk carry nearly the same time. The payload
        // form is stored, not the raw bytes, so that the list can be compared directly with what a
        // subscriber received.
        QObject::connect(&form, &TForm1::reportsTaken, &form, [this](const reports::Chunk& c) {
            for (std::size_t i = 0; i < c.lineCount(); ++i) {
                lines << mqtt::reportPayload(c.line(i));
                at << clock.elapsed();
            }
            // changed() gives indices into kQuantities. Only these entries are overwritten; the
            // others keep the text of an earlier chunk.
            for (const std::size_t quantity : c.changed())
                shown[quantities::kQuantities[quantity].name] = c.shown(quantity);
        });
    }
    QString tooltip() const { return probe.StatusBar1->panel(kStatusPanel)->toolTip(); }
    QString panelText() const { return probe.StatusBar1->panelText(kStatusPanel); }
    QByteArray topic(const char* leaf) const { return publisher.settings().topic(leaf); }
    bool reportLines() const { return publisher.settings().reportLines; }

    // The report lines a subscriber received, in order, read as a subscriber
    // would: each message of the reports topic a JSON array of the lines'
    // texts, or, a line a message, the report topic's messages.
    QList<QByteArray> reportedLines(const Subscriber& subscriber) const {
        // With a line a message the payload is the line's text itself, with no JSON around it, and
        // is returned unparsed.
        if (reportLines())
            return subscriber.payloads(topic(mqtt::kReportLeaf));
        QList<QByteArray> lines;
        for (const QByteArray& message : subscriber.payloads(topic(mqtt::kReportsLeaf))) {
            // A message that does not parse yields an empty array here, so its lines are simply
            // absent from the result. The comparison with the sent lines then fails, and
            // reportFault shows the message at fault.
            for (const QJsonValue& line : QJsonDocument::fromJson(message).array())
                lines << line.toString().toUtf8();
        }
        return lines;
    }
    // The first message on the report topics that should not be there: one
    // on the topic not chosen, or one of the reports topic that is no JSON
    // array of texts, holds no line, or outgrows its bounds.
    QString reportFault(const Subscriber& subscriber) const {
        // The two ways of reporting exclude each other: even one message on the topic that was not
        // chosen is a fault, whatever it holds.
        const QByteArray other = topic(reportLines() ? mqtt::kReportsLeaf : mqtt::kReportLeaf);
        if (!subscriber.payloads(other).isEmpty())
            return QStringLiteral("a message on %1").arg(QString::fromUtf8(other));
        if (reportLines())
            return {};
        for (const QByteArray& message : subscriber.payloads(topic(mqtt::kReportsLeaf))) {
            QJsonParseError error{};
            const QJsonArray lines = QJsonDocument::fromJson(message, &error).array();
            // all_of is true for an empty array, so a message without lines is caught by isEmpty()
            // below. A parse error leaves the array empty as well, and the error code is checked
            // on its own.
            const bool texts = std::all_of(lines.begin(), lines.end(),
                                           [](const QJsonValue& v) { return v.isString(); });
            if (error.error != QJsonParseError::NoError || lines.isEmpty() || !texts ||
                message.size() > mqtt::kFrameBytes || size_t(lines.size()) > mqtt::kFrameLines)
                return QStringLiteral("%1 bytes: %2")
                    .arg(message.size())
                    .arg(QString::fromUtf8(message.left(200)));
        }
        // An empty string means no fault, so callers use the result both as the condition and as
        // the text of a failure. stateMismatch works the same way.
        return {};
    }

    // Every state topic's last message equals what the window shows.
    QString stateMismatch(const Subscriber& subscriber) const {
        // Texts are compared as they stand. A read-out with control characters would not match,
        // since its topic carries them spelled out, as stateMessage checks; use this only with
        // plain read-outs.
        for (const quantities::Quantity& t : quantities::kQuantities) {
            const auto* edit =
                probe.control<QLineEdit>(layout::kShown[layout::shownRow(t.name)].control);
            const auto it = shown.find(QByteArray(t.name));
            // The order of sources matters: the text in the edit control if the quantity has one,
            // else the last text handed over with a chunk, else the initial state for a quantity
            // that never changed.
            const QString expected = edit                ? edit->text()
                                     : it != shown.end() ? it->second
                                                         : QString::fromLatin1(mqtt::kInitialState);
            const auto last = subscriber.last(topic(t.leaf));
            // A topic with no message yet counts as a mismatch too. That lets the tests wait on an
            // empty result to know that the first publish of all the quantities has arrived.
            if (!last || QString::fromUtf8(*last) != expected)
                return QStringLiteral("%1: %2, window %3")
                    .arg(QLatin1String(t.leaf), last ? QString::fromUtf8(*last) : "nothing",
                         expected);
        }
        return {};
    }
};

// The raised queue limit leaves room for thousands of messages waiting for one subscriber. With a
// small limit the broker itself would discard some, and a test would take that for a loss in the
// publisher.
QStringList plainConfig(const Broker& broker) {
    return {QStringLiteral("listener %1 127.0.0.1").arg(broker.port()),
            QStringLiteral("allow_anonymous true"), QStringLiteral("max_queued_messages 100000")};
}

// Sessions and their queued messages outlive a broker restart, so a
// subscriber that is away misses nothing that reached the broker.
QStringList persistentConfig(const Broker& broker) {
    // Persistence alone is not enough: report lines go out at QoS 0, and mosquitto queues those
    // for an absent client only when queue_qos0_messages is on.
    return plainConfig(broker) +
           QStringList{QStringLiteral("persistence true"),
                       QStringLiteral("persistence_location %1/").arg(broker.dir()),
                       QStringLiteral("queue_qos0_messages true")};
}

// Index of the first line of `sent` missing from `received`, or of the first
// line received out of order, as (missing, disorder); both -1 when all came.
// `received` must be `sent` with lines left out, in order.
struct Match {
    // Indices into `sent`, ascending. After a disorder the list is incomplete, because match()
    // returns at once, so check inOrder before relying on it.
    QList<int> missing;
    bool inOrder = true;
};
// A single pass in which `next` is the first sent line not yet accounted for. With a, b, c, d sent
// and a, c received: a is found at 0, c at 2, so 1 is missing; `next` is then 3 and the tail adds
// 3, giving {1, 3}. The sent lines must be unique, or a repeated text could match a later copy and
// mark those between as missing.
Match match(const QList<QByteArray>& sent, const QList<QByteArray>& received) {
    Match m;
    int next = 0;
    for (const QByteArray& line : received) {
        // The search starts at `next`, not at 0, so a line received twice, or one that arrives
        // after a later line, is not found and counts as disorder.
        const int at = int(sent.indexOf(line, next));
        if (at < 0) {
            m.inOrder = false;
            return m;
        }
        for (int i = next; i < at; ++i)
            m.missing << i;
        next = at + 1;
    }
    // Lines after the last one received are missing too; with nothing received at all, this marks
    // every sent line.
    for (int i = next; i < sent.size(); ++i)
        m.missing << i;
    return m;
}

// Longest pause of the event loop while it runs.
class Responsiveness : public QObject {
public:
    // A 10 ms timer measures the gap between its own ticks. While the event loop runs freely the
    // gap stays near 10 ms; anything that blocks the loop delays the next tick and shows as one
    // long gap.
    Responsiveness() {
        m_clock.start();
        // restart() returns the milliseconds since the previous tick and begins the next
        // measurement in the same call. A pause is counted only when the tick after it arrives.
        connect(&m_tick, &QTimer::timeout, this,
                [this] { m_longest = std::max(m_longest, m_clock.restart()); });
        m_tick.start(10);
    }
    qint64 longestMs() const { return m_longest; }

private:
    QTimer m_tick;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
};

// The simulator runs as a child process for as long as this object lives, offering its port as a
// link named COM4 in the given directory.
class Simulator {
public:
    // Returns without waiting for the process. Poll ready() before opening the port, since the
    // link appears only once the simulator has made it.
    Simulator(const QString& portsDir, const QStringList& arguments) {
        m_process.start(QStringLiteral(CNC_SIM),
                        QStringList{QStringLiteral("--ports-dir"), portsDir,
                                    QStringLiteral("--name"), QStringLiteral("COM4")} +
                            arguments);
        m_link = portsDir + QStringLiteral("/COM4");
    }
    ~Simulator() {
        // Asks the process to end and waits up to 5 s; one that is still running after that is
        // killed by QProcess's own destructor.
        m_process.terminate();
        m_process.waitForFinished(5000);
    }
    // A new QFileInfo is made for each call because the class caches what it has read; one kept as
    // a member could go on reporting the link as absent.
    bool ready() const { return QFileInfo(m_link).isSymLink(); }

private:
    QProcess m_process;
    QString m_link;
};

} // namespace

// Tests that need a broker start their own on its own port, and share only the configuration
// directory. A slot ending in _data supplies the rows for the test of the same name.
class TestMqttBroker : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void absentAtStartQueuesTheLinesAndDropsTheOldest();
    void simulatorFloodArrivesWholeAndInOrder_data();
    void simulatorFloodArrivesWholeAndInOrder();
    void chunksArriveWholeAndInOrder_data();
    void chunksArriveWholeAndInOrder();
    void oddLinesComeBackAsTheyWere_data();
    void oddLinesComeBackAsTheyWere();
    void brokerStopsAndComesBack();
    void endsPromptly_data();
    void endsPromptly();
    void stateMessage();
    void linkSaysWhetherTheValuesAreLive();
    void lostLinesAreCountedAndPublished();
    void homeAssistantDiscovery();
    void eventsGoOutOnceNotRetainedAndOutlastAnOutage();
    void consoleProgram();
    void consoleProgramRefusesAnOpenPasswordFile_data();
    void consoleProgramRefusesAnOpenPasswordFile();

private:
    // Serves as the configuration directory of the windows and the child programs. The simulator's
    // and the pseudo-terminal's ports are placed in cnc-console/ports below it.
    QTemporaryDir m_config;
};

void TestMqttBroker::initTestCase() {
    // Qt Test calls this before the other tests, so the variable is set before a window exists.
    // Programs started with the system environment inherit it, which keeps them too out of the
    // user's own configuration.
    qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());
}

// The broker first runs only to create the watcher's lasting session, then stops before the
// console starts. The lines fed meanwhile pile up in the publisher, and after the restart the
// watcher takes up its session and must find exactly those the queue kept.
void TestMqttBroker::absentAtStartQueuesTheLinesAndDropsTheOldest() {
    Broker broker;
    QVERIFY(broker.start(persistentConfig(broker)));
    {
        // The watcher's session is made now and kept while it is away.
        Subscriber watcher(broker.port(), "cnc/mill/#", "watcher");
        QTRY_VERIFY_WITH_TIMEOUT(watcher.subscribed(), 10000);
    }
    broker.stop();

    Console console(mqtttest::settings(broker.port()));
    // The tooltip must say that the connection is refused, and next that a retry is due, before
    // lines are fed; the queue then fills with no broker to empty it.
    QTRY_VERIFY_WITH_TIMEOUT(console.tooltip().contains(QStringLiteral("отклоняет соединение")),
                             10000);
    QVERIFY2(console.tooltip().contains(QStringLiteral("повтор через")),
             qPrintable(console.tooltip()));
    const int extra = 50;
    QList<QByteArray> fed;
    // With a capacity of 10000, as the tooltip below gives it, this feeds N=0 to N=10049. The
    // first 50, N=0 to N=49, are pushed out, and N=50 to N=10049 remain.
    for (int i = 0; i < int(mqtt::LineQueue::kCapacity) + extra; ++i) {
        fed << QByteArray("N=") + QByteArray::number(i);
        console.probe.feedReport(fed.last());
    }
    // Checked without waiting, because the counts must be right as soon as the last line is fed.
    // The tooltip may follow a little later and is waited for.
    QCOMPARE(console.publisher.queued(), mqtt::LineQueue::kCapacity);
    QCOMPARE(console.publisher.dropped(), std::int64_t(extra));
    QTRY_VERIFY_WITH_TIMEOUT(console.tooltip().contains(QStringLiteral("потеряно строк: 50")),
                             5000);
    QVERIFY(console.tooltip().contains(QStringLiteral("в очереди строк: 10000")));
    QVERIFY(console.panelText().isEmpty());  // the panel's text is never written
    QVERIFY(!console.probe.link().prompt()); // no broker: the reader gathers a frame

    QVERIFY(broker.restart());
    QTRY_VERIFY_WITH_TIMEOUT(console.publisher.connected(), 20000);
    // The same client id as before takes up the session made at the start, so lines published
    // before this subscriber connected are still delivered to it.
    Subscriber watcher(broker.port(), "cnc/mill/#", "watcher");
    // Waits for the number of lines first and compares the contents afterwards, since the backlog
    // may arrive over several messages.
    QTRY_COMPARE_WITH_TIMEOUT(console.reportedLines(watcher).size(), fed.size() - extra, 20000);
    QVERIFY(!console.probe.link().prompt()); // a connected broker takes a frame's chunk
    QCOMPARE(console.reportedLines(watcher), fed.mid(extra)); // the oldest went, the rest in order
    QVERIFY2(console.reportFault(watcher).isEmpty(), qPrintable(console.reportFault(watcher)));
    QCOMPARE(console.publisher.queued(), size_t(0));
    QTRY_VERIFY_WITH_TIMEOUT(
        console.tooltip().contains(QStringLiteral("без связи потеряно строк: 50")), 5000);
}

void TestMqttBroker::simulatorFloodArrivesWholeAndInOrder_data() {
    QTest::addColumn<bool>("reportLines");
    QTest::newRow("a frame's lines a message, by default") << false;
    QTest::newRow("a line a message, when asked") << true;
}

// Lines travel from the simulator through the serial port, the window and the publisher to the
// broker, and are compared at both ends: what the window handed over against what the watcher
// received. The same run also bounds the hand-overs and the rate of the state topics.
void TestMqttBroker::simulatorFloodArrivesWholeAndInOrder() {
    QFETCH(bool, reportLines);
    constexpr int kLines = 10000; // 10 s at 1000 lines a second
    Broker broker;
    QVERIFY(broker.start(plainConfig(broker)));
    Subscriber watcher(broker.port(), "cnc/mill/#");
    QTRY_VERIFY_WITH_TIMEOUT(watcher.subscribed(), 10000);
    mqtt::Settings settings = mqtttest::settings(broker.port());
    settings.reportLines = reportLines;
    Console console(settings);
    QTRY_VERIFY_WITH_TIMEOUT(console.publisher.connected(), 10000);
    // The first publish of the state topics must be complete before the flood starts, so that the
    // later checks begin from a known state.
    QTRY_VERIFY_WITH_TIMEOUT(console.stateMismatch(watcher).isEmpty(), 5000);

    const QString ports = m_config.path() + QStringLiteral("/cnc-console/ports");
    Simulator simulator(ports, {"--period", "0", "--flood", QString::number(kLines), "--rate",
                                "1000", "--flood-step", "0.05"});
    QTRY_VERIFY_WITH_TIMEOUT(simulator.ready(), 5000);
    console.probe.ComboBox1->setCurrentText(QStringLiteral("COM4"));
    console.probe.ComboBox2->setCurrentText(QStringLiteral("115200"));
    // The click opens the chosen port. The port topic is then waited for, which shows that name,
    // speed and open state reached the broker before the flood begins.
    QTest::mouseClick(console.probe.SpeedButton1, Qt::LeftButton);
    QVERIFY(console.probe.SpeedButton1->isChecked());
    const QByteArray port = console.topic(mqtt::kPortLeaf);
    QTRY_COMPARE_WITH_TIMEOUT(watcher.last(port).value_or(QByteArray()),
                              QByteArray(R"({"open": true, "name": "COM4", "baud": 115200})"),
                              5000);

    // The broker alone leaves the reader on its frame's gather: at 1000 lines
    // a second a hand-over holds about 33 lines, where the watchers' 5 ms
    // gather would hand over about 5.
    int handOvers = 0;
    // Noted at each hand-over and not just at the end, since the reader could turn prompt for a
    // moment in between and go unnoticed.
    bool everPrompt = false;
    QObject::connect(&console.form, &TForm1::reportsTaken, &console.form, [&] {
        ++handOvers;
        everPrompt = everPrompt || console.probe.link().prompt();
    });
    QElapsedTimer flood;
    flood.start();
    TForm1Probe(console.form)
        .SendCmd0(QStringLiteral("G-5000;5000;-5000;100;-100")); // starts the flood
    // Waits for the window's own count first. A failure here points to the serial side, one at the
    // watcher's count further down to the publisher or the broker.
    QTRY_COMPARE_WITH_TIMEOUT(console.lines.size(), kLines, 40000);
    QVERIFY(!everPrompt);
    // Allows at most 666 hand-overs for 10000 lines. About 33 lines each makes some 300, well
    // within it; about 5 lines each would make some 2000 and fail.
    QVERIFY2(kLines >= 15 * handOvers,
             qPrintable(QStringLiteral("%1 hand-overs for %2 lines").arg(handOvers).arg(kLines)));
    QTRY_COMPARE_WITH_TIMEOUT(console.reportedLines(watcher).size(), kLines, 10000);
    const double seconds = double(flood.elapsed()) / 1000;
    QCOMPARE(console.reportedLines(watcher), console.lines);
    QVERIFY2(console.reportFault(watcher).isEmpty(), qPrintable(console.reportFault(watcher)));
    QCOMPARE(console.publisher.dropped(), std::int64_t(0));
    if (!reportLines) {
        // A message a hand-over: about 33 lines each at this rate.
        const auto messages = watcher.payloads(console.topic(mqtt::kReportsLeaf)).size();
        // A hand-over may share a message with another but must not be split over several, so
        // there can be no more messages than hand-overs. With a line a message this would not
        // hold, hence the condition.
        QVERIFY2(
            messages <= handOvers,
            qPrintable(QStringLiteral("%1 messages, %2 hand-overs").arg(messages).arg(handOvers)));
    }
    QTRY_VERIFY2_WITH_TIMEOUT(console.stateMismatch(watcher).isEmpty(),
                              qPrintable(console.stateMismatch(watcher)), 5000);
    QCOMPARE(console.shown.at("x_min"), QStringLiteral("1")); // x reached its minimum

    // Every state topic changed with most report sets, yet went out at most
    // ten times a second (plus the first publish and a last late one).
    for (const quantities::Quantity& t : quantities::kQuantities) {
        // Counts from the watcher's first message on, so the first publish is included. For a
        // flood of 12 s the bound is 10 * 12 + 3 = 123 messages a topic, against 10000 lines.
        const auto count = watcher.payloads(console.topic(t.leaf)).size();
        QVERIFY2(count <= 10 * seconds + 3, qPrintable(QStringLiteral("%1: %2 in %3 s")
                                                           .arg(QLatin1String(t.leaf))
                                                           .arg(count)
                                                           .arg(seconds)));
    }
    QVERIFY(watcher.payloads(console.topic("state/x/pos")).size() >= 2); // not only the last

    // The second click closes the port. Only the open flag changes in the message; name and speed
    // stay, so a subscriber can still tell which port it was.
    QTest::mouseClick(console.probe.SpeedButton1, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(watcher.last(port).value_or(QByteArray()),
                              QByteArray(R"({"open": false, "name": "COM4", "baud": 115200})"),
                              5000);
}

// The rows vary how many lines arrive in one chunk, from a single one to more than one message or
// one backlog can take, so both the joining and the splitting of lines are covered.
void TestMqttBroker::chunksArriveWholeAndInOrder_data() {
    QTest::addColumn<int>("perChunk");
    QTest::addColumn<bool>("reportLines");
    QTest::newRow("one line a chunk") << 1 << false;
    QTest::newRow("ten lines a chunk, as the reader hands over at 1000 lines a second")
        << 10 << false;
    QTest::newRow("a chunk of a flood") << 500 << false;
    QTest::newRow("one chunk of more lines than a message holds") << kLinesAChunk << false;
    QTest::newRow("one line a chunk, a line a message") << 1 << true;
    QTest::newRow("one chunk of more lines than the network thread takes at once, a line a "
                  "message")
        << int(3 * mqtt::BrokerConnection::kMaxBacklog) << true;
}

// Bytes are fed straight into the window, with no serial port. The lines are checked twice against
// the same expectation: once as the window split them, once as the watcher received them.
void TestMqttBroker::chunksArriveWholeAndInOrder() {
    QFETCH(int, perChunk);
    QFETCH(bool, reportLines);
    constexpr int kLines = 3000;
    Broker broker;
    QVERIFY(broker.start(plainConfig(broker)));
    Subscriber watcher(broker.port(), "cnc/mill/#");
    QTRY_VERIFY_WITH_TIMEOUT(watcher.subscribed(), 10000);
    mqtt::Settings settings = mqtttest::settings(broker.port());
    settings.reportLines = reportLines;
    Console console(settings);
    QTRY_VERIFY_WITH_TIMEOUT(console.publisher.connected(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(console.stateMismatch(watcher).isEmpty(), 5000);

    // Positions that move, an end-stop that turns, a heater whose last text
    // is no number, and lines that set nothing, Cyrillic among them.
    QList<QByteArray> fed;
    // The last round decides the final state: i = 2995 leaves X_POS=2995, 2996 leaves Y_POS=-2996,
    // 2997 gives 2997 / 5 % 2 = 599 % 2 = 1 for X_MIN, 2998 leaves T[0] at a text, and 2999 sets
    // nothing.
    for (int i = 0; i < kLines; ++i) {
        switch (i % 5) {
        case 0:
            fed << "X_POS=" + QByteArray::number(i);
            break;
        case 1:
            fed << "Y_POS=" + QByteArray::number(-i);
            break;
        case 2:
            fed << "X_MIN=" + QByteArray::number(i / 5 % 2);
            break;
        case 3:
            // i + 5 >= kLines holds only in the last round: 2993 + 5 = 2998 is still below 3000,
            // while 2998 + 5 = 3003 is not. Earlier rounds therefore report numbers, which the
            // final text must replace.
            fed << (i + 5 >= kLines ? QByteArray("T[0]=n/a") : "T[0]=" + QByteArray::number(i));
            break;
        default:
            fed << "\xCE\xF8\xE8\xE1\xEA\xE0 " + QByteArray::number(i);
        }
    }
    // The inner bound cuts the last chunk short when fewer lines are left, and a chunk size above
    // 3000 gives one chunk with all of them. A CR LF pair must end one line and not add an empty
    // one, or the counts below would differ.
    for (int first = 0; first < kLines; first += perChunk) {
        QByteArray bytes;
        for (int i = first; i < std::min(kLines, first + perChunk); ++i)
            bytes += fed[i] + "\r\n";
        console.probe.deliverChunk(std::string_view(bytes.constData(), size_t(bytes.size())));
    }
    QList<QByteArray> expected;
    for (const QByteArray& line : fed)
        expected << mqtt::reportPayload(std::string_view(line.constData(), size_t(line.size())));
    QCOMPARE(console.lines, expected);
    QTRY_COMPARE_WITH_TIMEOUT(console.reportedLines(watcher).size(), kLines, 20000);
    QCOMPARE(console.reportedLines(watcher), expected);
    QVERIFY2(console.reportFault(watcher).isEmpty(), qPrintable(console.reportFault(watcher)));
    QCOMPARE(console.publisher.dropped(), std::int64_t(0));
    QCOMPARE(console.publisher.queued(), size_t(0));

    // The state topics and the JSON state end on what the last lines left.
    console.probe.drawFrame();
    QTRY_VERIFY2_WITH_TIMEOUT(console.stateMismatch(watcher).isEmpty(),
                              qPrintable(console.stateMismatch(watcher)), 5000);
    // The values are those of the last round; an older one here would mean that a held-back state
    // message was not followed by the newest.
    QCOMPARE(*watcher.last(console.topic("state/x/pos")), QByteArray("2995"));
    QCOMPARE(*watcher.last(console.topic("state/x/min")), QByteArray("1"));
    const QByteArray stateTopic = console.topic(mqtt::kStateLeaf);
    const auto state = [&] { return QJsonDocument::fromJson(*watcher.last(stateTopic)).object(); };
    // Waits for a value that only the last round sets, then takes a single snapshot, so the checks
    // below all read the same message.
    QTRY_COMPARE_WITH_TIMEOUT(state().value("y_pos").toInt(), -2996, 5000);
    const QJsonObject o = state();
    QCOMPARE(o.value("x_pos").toInt(), 2995);
    QCOMPARE(o.value("x_min").toBool(), true);
    // A text that is no number becomes null under the quantity's own key and stays readable under
    // "text", so a numeric consumer never meets a string there.
    QVERIFY(o.value("t").isNull());
    QCOMPARE(o.value("text").toObject().value("t").toString(), QStringLiteral("n/a"));
}

void TestMqttBroker::oddLinesComeBackAsTheyWere_data() {
    QTest::addColumn<QByteArray>("line"); // as the controller sends it, Windows-1251
    QTest::addColumn<QByteArray>("text"); // what a subscriber reads, UTF-8
    QTest::addColumn<bool>("reportLines");
    // Each entry pairs the raw Windows-1251 bytes with the UTF-8 expected of them: 0xB9 becomes №,
    // and a hundred 0xFF bytes become a hundred letters я, 200 bytes in UTF-8. The NUL entry gives
    // its length explicitly, as the literal would otherwise end at the NUL.
    const struct {
        const char* name;
        QByteArray line;
        QByteArray text;
    } lines[] = {
        {"control bytes but CR", "\x01\x07\x1b[31m\tA\x7f", "\x01\x07\x1b[31m\tA\x7f"},
        {"a backslash and quotes", "C:\\cnc\\\"x\"\\", "C:\\cnc\\\"x\"\\"},
        {"Windows-1251 letters", "\xCE\xF8\xE8\xE1\xEA\xE0 \xB9 5", "Ошибка № 5"},
        {"an empty line", "", ""},
        {"a NUL, which the window takes as a space", QByteArray("A\0B", 3), "A B"},
        {"the unassigned byte 0x98", "\x98", "\xC2\x98"},
        {"a line of 100 bytes", QByteArray(100, '\xFF'), QString(100, QChar(0x44f)).toUtf8()},
    };
    // Every entry becomes two rows, one for each way of reporting, because the JSON array escapes
    // what the single-line payload carries as it is.
    for (const auto& l : lines) {
        QTest::addRow("%s, in a frame's message", l.name) << l.line << l.text << false;
        QTest::addRow("%s, a line a message", l.name) << l.line << l.text << true;
    }
}

void TestMqttBroker::oddLinesComeBackAsTheyWere() {
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, text);
    QFETCH(bool, reportLines);
    Broker broker;
    QVERIFY(broker.start(plainConfig(broker)));
    Subscriber watcher(broker.port(), "cnc/mill/#");
    QTRY_VERIFY_WITH_TIMEOUT(watcher.subscribed(), 10000);
    mqtt::Settings settings = mqtttest::settings(broker.port());
    settings.reportLines = reportLines;
    Console console(settings);
    QTRY_VERIFY_WITH_TIMEOUT(console.publisher.connected(), 10000);

    // The odd line stands between two ordinary ones, so one that vanished, split or ran into its
    // neighbour shows up in the list, the empty line included. A lone CR ends a line here, which
    // is why no entry contains one.
    const QByteArray bytes = "X_POS=1\r" + line + "\rX_POS=2\r";
    console.probe.deliverChunk(std::string_view(bytes.constData(), size_t(bytes.size())));
    const QList<QByteArray> expected{"X_POS=1", text, "X_POS=2"};
    QCOMPARE(console.lines, expected);
    QTRY_COMPARE_WITH_TIMEOUT(console.reportedLines(watcher).size(), expected.size(), 10000);
    QCOMPARE(console.reportedLines(watcher), expected);
    QVERIFY2(console.reportFault(watcher).isEmpty(), qPrintable(console.reportFault(watcher)));
}

// Lines keep coming while the broker stops, stays away and returns. The test then works out which
// lines are missing and accepts only those from the short span in which they could have been
// written to a connection already dying.
void TestMqttBroker::brokerStopsAndComesBack() {
    Broker broker;
    QVERIFY(broker.start(persistentConfig(broker)));
    Subscriber watcher(broker.port(), "cnc/mill/#", "watcher");
    QTRY_VERIFY_WITH_TIMEOUT(watcher.subscribed(), 10000);
    Console console(mqtttest::settings(broker.port()));
    QTRY_VERIFY_WITH_TIMEOUT(console.publisher.connected(), 10000);

    // The machine reports 200 lines a second throughout, each one unique.
    int counter = 0;
    // The counter makes each line unique, which match() depends on. The timer is not stopped
    // during the outage, so lines reach the queue before, during and after the reconnection.
    QTimer machine;
    connect(&machine, &QTimer::timeout, this, [&] {
        console.probe.feedReport(QByteArray("X_POS=") + QByteArray::number(++counter));
    });
    machine.start(5);
    // Measures from here to the end of the test, so the stop, the retries and the sending of the
    // queue all count towards the longest pause.
    const Responsiveness window;
    QTRY_VERIFY_WITH_TIMEOUT(console.lines.size() >= 300, 10000);

    // Read from the console's own clock, the one that stamps the lines, so that the two times can
    // be compared further down.
    const qint64 stoppedAt = console.clock.elapsed();
    QElapsedTimer outage;
    outage.start();
    broker.stop();
    QTRY_VERIFY_WITH_TIMEOUT(!console.publisher.connected(), 10000);
    // Lines with this index or a higher one were handed over after the loss was noticed. They went
    // into the queue and none of them may be missing.
    const int noticedAt = int(console.lines.size());
    QVERIFY2(console.tooltip().contains(QStringLiteral("повтор через")),
             qPrintable(console.tooltip()));
    // Fills the outage up to 5 s whatever the notice took: after 40 ms it waits another 4960. At
    // 200 lines a second close to a thousand lines gather meanwhile.
    QTest::qWait(int(std::max<qint64>(0, 5000 - outage.elapsed())));
    QVERIFY(console.publisher.queued() > 0);

    QElapsedTimer back;
    back.start();
    QVERIFY(broker.restart());
    QTRY_VERIFY_WITH_TIMEOUT(console.publisher.connected(), 20000);
    const qint64 reconnectMs = back.elapsed();
    qInfo("reconnected %lld ms after the broker came back (outage %lld ms)", reconnectMs,
          outage.elapsed());
    QVERIFY2(reconnectMs <= 16000, "the backoff stayed below 16 s");
    QTRY_COMPARE_WITH_TIMEOUT(console.publisher.queued(), size_t(0), 10000);
    // The machine reports on for half a second after the queue has run empty, so the change from
    // queued to fresh lines is part of what is checked for order.
    QTest::qWait(500);
    machine.stop();

    // The machine has stopped, so the last line is fixed and its arrival marks the end. value()
    // returns an empty array for an index out of range, which covers a watcher that has received
    // nothing yet.
    QTRY_COMPARE_WITH_TIMEOUT(
        console.reportedLines(watcher).value(console.reportedLines(watcher).size() - 1),
        console.lines.last(), 10000);
    const Match m = match(console.lines, console.reportedLines(watcher));
    QVERIFY(m.inOrder);
    // Only lines already written to the dying connection may be lost (QoS 0):
    // from the last burst before the broker stopped until the console noticed.
    // Every line queued since came.
    const qint64 inFlightFrom = stoppedAt - (mqtt::BrokerConnection::kBurstInterval.count() + 200);
    // Both conditions must hold: the line was handed over no earlier than one burst interval and
    // 200 ms before the stop, and before the console noticed. An older line, or one queued later,
    // fails the test.
    for (int missing : m.missing)
        QVERIFY2(console.at[missing] >= inFlightFrom && missing < noticedAt,
                 qPrintable(QStringLiteral("line %1 of %2 ms lost (stopped at %3 ms, noticed "
                                           "at line %4)")
                                .arg(missing)
                                .arg(console.at[missing])
                                .arg(stoppedAt)
                                .arg(noticedAt)));
    qInfo("%lld lines lost in the moment the broker went away",
          static_cast<long long>(m.missing.size()));

    // The new connection republished everything, changed or not.
    const auto messages = watcher.messages();
    const QByteArray status = console.topic(mqtt::kStatusLeaf);
    // The position of the second "online" in the watcher's messages, used below as the point to
    // search from. The first belongs to the original connection.
    size_t online = 0;
    int onlines = 0;
    for (size_t i = 0; i < messages.size(); ++i) {
        // The counter goes up only for "online" on the status topic, because && stops at the first
        // false part. The position is therefore set once, at the second.
        if (messages[i].topic == status && messages[i].payload == mqtt::kOnline && ++onlines == 2)
            online = i;
    }
    // Checked before the position is used: without a second "online" it would still be 0, and
    // messages from before the outage would satisfy the checks below.
    QVERIFY2(onlines >= 2, "online again after the outage");
    for (const quantities::Quantity& t : quantities::kQuantities)
        QVERIFY2(!watcher.payloads(console.topic(t.leaf), online).isEmpty(), t.leaf);
    QVERIFY(!watcher.payloads(console.topic(mqtt::kPortLeaf), online).isEmpty());
    QTRY_VERIFY2_WITH_TIMEOUT(console.stateMismatch(watcher).isEmpty(),
                              qPrintable(console.stateMismatch(watcher)), 5000);
    qInfo("the event loop's longest pause: %lld ms", window.longestMs());
    QVERIFY2(window.longestMs() < 2000,
             qPrintable(QStringLiteral("the window stalled for %1 ms").arg(window.longestMs())));
}

void TestMqttBroker::endsPromptly_data() {
    QTest::addColumn<QString>("state");
    QTest::newRow("while it waits to retry") << "retrying";
    QTest::newRow("while a broker accepts the connection and never answers") << "silent";
    QTest::newRow("connected, with thousands of lines going out") << "busy";
}

// Brings the console into one of three states and times its destruction, in which the publisher
// has to end its connection without hanging on a broker that is absent, mute or busy.
void TestMqttBroker::endsPromptly() {
    QFETCH(QString, state);
    Broker broker;
    QTcpServer silent;
    std::unique_ptr<Subscriber> watcher;
    // For "retrying" this port stays as it is and the broker is never started, so connections to
    // it fail.
    quint16 port = broker.port();
    if (state == QLatin1String("silent")) {
        // Connections to this server succeed, but nothing ever reads from them or replies, so the
        // MQTT handshake stays unfinished.
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        port = silent.serverPort();
    } else if (state == QLatin1String("busy")) {
        QVERIFY(broker.start(plainConfig(broker)));
        watcher = std::make_unique<Subscriber>(port, "cnc/mill/#");
        QTRY_VERIFY_WITH_TIMEOUT(watcher->subscribed(), 10000);
    }
    auto console = std::make_unique<Console>(mqtttest::settings(port));
    if (state == QLatin1String("busy")) {
        QTRY_VERIFY_WITH_TIMEOUT(console->publisher.connected(), 10000);
        // All the lines are fed without returning to the event loop, so that plenty is still
        // waiting to be sent when the console is destroyed.
        for (int i = 0; i < 20000; ++i)
            console->probe.feedReport(QByteArray("N=") + QByteArray::number(i));
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(console->publisher.attempts() >= 1, 10000);
        // One attempt has begun; the pause gives it time to reach the state under test, a wait for
        // the next retry or a handshake with no answer.
        QTest::qWait(300);
        QVERIFY(!console->publisher.connected());
    }
    QElapsedTimer end;
    end.start();
    // The console is held by a pointer so that its whole destruction, publisher and window, falls
    // inside the measured time.
    console.reset();
    qInfo("ended in %lld ms", end.elapsed());
    QVERIFY2(end.elapsed() < 5000, "the end is bounded");
    if (watcher) {
        // A clean goodbye: "offline" from the console, not the broker's will.
        const QByteArray status = "cnc/mill/status";
        QTRY_COMPARE_WITH_TIMEOUT(watcher->last(status).value_or(QByteArray()),
                                  QByteArray(mqtt::kOffline), 5000);
        // The watcher's "offline" alone could also come from the last will. The broker's log tells
        // them apart: mosquitto writes this for a client that took its leave, and other words for
        // one that vanished, as consoleProgram expects.
        QTRY_VERIFY_WITH_TIMEOUT(broker.log().contains(" disconnected."), 5000);
    }
}

void TestMqttBroker::stateMessage() {
    Broker broker;
    QVERIFY(broker.start(plainConfig(broker)));
    Subscriber watcher(broker.port(), "cnc/mill/#");
    QTRY_VERIFY_WITH_TIMEOUT(watcher.subscribed(), 10000);
    Console console(mqtttest::settings(broker.port()));
    QTRY_VERIFY_WITH_TIMEOUT(console.publisher.connected(), 10000);
    const QByteArray topic = console.topic(mqtt::kStateLeaf);
    // The lambda below dereferences the topic's last message, so one must have arrived before it
    // is first called.
    QTRY_VERIFY_WITH_TIMEOUT(watcher.last(topic).has_value(), 5000);

    console.probe.feedReport("X_POS=12.50");
    console.probe.feedReport("T[0]=-42abc");
    console.probe.feedReport("X_MIN=1");
    const auto state = [&] { return QJsonDocument::fromJson(*watcher.last(topic)).object(); };
    // X_MIN is fed last, so a message that holds it holds the two reports before it as well, and
    // one snapshot is enough for the checks that follow.
    QTRY_COMPARE_WITH_TIMEOUT(state().value("x_min").toBool(), true, 5000);
    const QJsonObject o = state();
    // The number and the text are separate: 12.5 as a JSON number, and "12.50" as the controller
    // wrote it, with the trailing zero a number cannot keep.
    QCOMPARE(o.value("x_pos").toDouble(), 12.5);
    QCOMPARE(o.value("text").toObject().value("x_pos").toString(), QStringLiteral("12.50"));
    QVERIFY(o.value("t").isNull());
    QCOMPARE(o.value("text").toObject().value("t").toString(),
             console.probe.control<QLineEdit>("Edit30")->text());
    // Never reported since start: null, whatever the window's layout shows;
    // each reported one carries when.
    for (const char* never : {"x_max", "y_pos", "z_set"}) {
        QVERIFY2(o.value(never).isNull(), never);
        QVERIFY2(o.value("reported").toObject().value(never).isNull(), never);
    }
    QVERIFY(o.value("text").toObject().value("y_pos").isNull());
    for (const char* reported : {"x_pos", "t", "x_min"}) {
        // The time of each report must parse, be marked as UTC and lie within 10 s of now in
        // either direction; a local time passed off as UTC would be hours away in most zones.
        const QDateTime at = QDateTime::fromString(
            o.value("reported").toObject().value(reported).toString(), Qt::ISODateWithMs);
        QVERIFY2(at.isValid() && at.timeSpec() == Qt::UTC &&
                     std::abs(at.secsTo(QDateTime::currentDateTimeUtc())) < 10,
                 reported);
    }
    QCOMPARE(o.value("port").toString(), QStringLiteral("COM4"));
    // The default is true, so a message without the key fails here and is not mistaken for a
    // closed port.
    QCOMPARE(o.value("port_open").toBool(true), false);
    const QDateTime time = QDateTime::fromString(o.value("time").toString(), Qt::ISODateWithMs);
    QVERIFY2(time.isValid() && std::abs(time.secsTo(QDateTime::currentDateTimeUtc())) < 10,
             qPrintable(o.value("time").toString()));

    // A heater press: its set-points join the state message.
    QVERIFY(o.value("t_set").isNull());
    // Typing the set-points must not be enough: t_set was null just before, and the values are
    // expected in the state only after the button is pressed.
    console.probe.control<QLineEdit>("Edit42")->setText(QStringLiteral("215"));
    console.probe.control<QLineEdit>("Edit43")->setText(QStringLiteral("60.5"));
    QTest::mouseClick(console.form.findChild<QWidget*>(QStringLiteral("Button12")), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(state().value("t_set").toDouble(), 215.0, 5000);
    QCOMPARE(state().value("t1_set").toDouble(), 60.5);

    // Control characters in a read-out reach a text topic spelled out, as
    // in the traffic record, and the JSON as JSON escapes them.
    console.probe.feedReport("T[1]=\x1b[31m\x07hot\\");
    // The text topic spells the escape byte out as \x1B and the bell as \x07 and doubles the
    // backslash, so that the spelling stays unambiguous. The JSON below must give back the
    // original characters once parsed.
    QTRY_COMPARE_WITH_TIMEOUT(watcher.last(console.topic("state/t1")).value_or(QByteArray()),
                              QByteArray("\\x1B[31m\\x07hot\\\\"), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(state().value("text").toObject().value("t1").toString(),
                              QStringLiteral("\x1b[31m\x07hot\\"), 5000);

    // A read-out changing as fast as a timer goes: at most ten messages a second,
    // and the last value arrives.
    const size_t before = watcher.payloads(topic).size();
    QElapsedTimer clock;
    clock.start();
    int n = 0;
    QTimer machine;
    connect(&machine, &QTimer::timeout, this,
            [&] { console.probe.feedReport(QByteArray("Y_POS=") + QByteArray::number(++n)); });
    machine.setTimerType(Qt::PreciseTimer);
    machine.start(1);
    QTest::qWait(3000);
    machine.stop();
    const double seconds = double(clock.elapsed()) / 1000;
    // n is the last value fed, so its arrival shows that limiting the rate delays the final value
    // but does not lose it.
    QTRY_COMPARE_WITH_TIMEOUT(state().value("y_pos").toInt(), n, 5000);
    const auto sent = watcher.payloads(topic).size() - before;
    qInfo("%d changes in %.1f s, %d state messages", n, seconds, int(sent));
    // About 3 s of changes allow 10 * 3 + 3 = 33 messages, while the timer may have made up to
    // some 3000 changes.
    QVERIFY2(sent <= 10 * seconds + 3, qPrintable(QString::number(sent)));
    // Messages went out while the value changed, not only the last one; how
    // many a second is the benchmarks' business.
    QVERIFY2(sent >= 2, qPrintable(QString::number(sent)));
}

// The link topic: "online" only while the port is open and, with a bound on
// silence, the controller reports; retained, and "offline" at a clean end.
void TestMqttBroker::linkSaysWhetherTheValuesAreLive() {
    Broker broker;
    QVERIFY(broker.start(plainConfig(broker)));
    Subscriber watcher(broker.port(), "cnc/mill/#");
    QTRY_VERIFY_WITH_TIMEOUT(watcher.subscribed(), 10000);
    PtyController pty(m_config.path() + QStringLiteral("/cnc-console/ports"),
                      QStringLiteral("COM7"));
    QVERIFY(pty.ok());
    const QByteArray link = "cnc/mill/link";
    // Gives an empty array while the topic has no message, which equals neither "online" nor
    // "offline", so a wait cannot succeed on a topic nobody has written to.
    const auto says = [&] { return watcher.last(link).value_or(QByteArray()); };
    {
        Console console(mqtttest::settings(broker.port()));
        // Set before the port is opened, so the bound on silence already applies to the first
        // "online" below.
        console.form.setStaleAfter(std::chrono::milliseconds(500));
        QTRY_VERIFY_WITH_TIMEOUT(console.publisher.connected(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(says(), QByteArray(mqtt::kOffline), 5000); // port closed
        console.probe.ComboBox1->setCurrentText(QStringLiteral("COM7"));
        QTest::mouseClick(console.probe.SpeedButton1, Qt::LeftButton);
        QVERIFY(console.probe.link().isOpen());
        // The controller says nothing, so this "online" is replaced by "offline" after about half
        // a second; the wait has to see it within that time.
        QTRY_COMPARE_WITH_TIMEOUT(says(), QByteArray(mqtt::kOnline), 5000);
        // Silent past the bound: offline while the port stays open; a report: online.
        QTRY_COMPARE_WITH_TIMEOUT(says(), QByteArray(mqtt::kOffline), 5000);
        QVERIFY(console.probe.link().isOpen());
        // One report is enough to make the values live again; the port was not reopened in
        // between.
        QVERIFY(pty.write("X_POS=3\r"));
        QTRY_COMPARE_WITH_TIMEOUT(says(), QByteArray(mqtt::kOnline), 5000);
        QTest::mouseClick(console.probe.SpeedButton1, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(says(), QByteArray(mqtt::kOffline), 5000);
        // Opening the port again starts the silence afresh: "online" is expected at once, with no
        // new report from the controller.
        QTest::mouseClick(console.probe.SpeedButton1, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(says(), QByteArray(mqtt::kOnline), 5000);
    }
    // A clean end says offline itself; a subscriber that comes later finds it.
    QTRY_COMPARE_WITH_TIMEOUT(says(), QByteArray(mqtt::kOffline), 5000);
    Subscriber later(broker.port(), "cnc/mill/link");
    QTRY_COMPARE_WITH_TIMEOUT(later.last(link).value_or(QByteArray()), QByteArray(mqtt::kOffline),
                              10000);
    // The broker sets this flag on messages it hands from its store to a new subscription, so it
    // shows that "offline" was kept and did not merely happen to be sent now.
    QVERIFY(later.messages().front().retained);
}

// The broker process is held still while its connection stays open, until lines overflow the
// queue. Afterwards the received and the dropped lines must add up to all that were fed, so no
// line may be lost without being counted.
void TestMqttBroker::lostLinesAreCountedAndPublished() {
    Broker broker;
    QVERIFY(broker.start(plainConfig(broker)));
    Subscriber watcher(broker.port(), "cnc/mill/#");
    QTRY_VERIFY_WITH_TIMEOUT(watcher.subscribed(), 10000);
    Console console(mqtttest::settings(broker.port()));
    QTRY_VERIFY_WITH_TIMEOUT(console.publisher.connected(), 10000);
    const QByteArray dropped = console.topic(mqtt::kDroppedLeaf);
    QTRY_COMPARE_WITH_TIMEOUT(watcher.last(dropped).value_or(QByteArray()), QByteArray("0"), 5000);

    // A broker that stops reading: the socket, the connection's backlog and
    // then the queue fill, however fast this machine feeds the lines.
    broker.pause();
    int lines = 0;
    QDeadlineTimer bound(60000);
    // Ends at the first dropped line. The limits of 5000000 lines and 60 s keep a queue that never
    // overflows from holding the test; the check after the loops then fails.
    while (console.publisher.dropped() == 0 && lines < 5000000 && !bound.hasExpired()) {
        for (int i = 0; i < 1000; ++i, ++lines)
            console.probe.feedReport(QByteArray("N=") + QByteArray::number(lines));
        // Lets the publisher move lines from the queue to the connection between rounds of 1000,
        // so that the buffers behind the queue fill as well.
        QCoreApplication::processEvents();
    }
    // A second burst in one turn of the event loop, while the queue is full.
    for (int i = 0; i < 20000; ++i, ++lines)
        console.probe.feedReport(QByteArray("N=") + QByteArray::number(lines));
    // Comes before the checks, because a failed QVERIFY leaves the function at once and the broker
    // would still be paused.
    broker.resume();
    QVERIFY(console.publisher.dropped() > 0);
    QTRY_COMPARE_WITH_TIMEOUT(console.publisher.queued(), size_t(0), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(watcher.last(dropped).value_or(QByteArray()),
                              QByteArray::number(console.publisher.dropped()), 5000);
    // Received and dropped lines are compared with the number fed as a sum, since how many are
    // dropped depends on the machine's speed.
    QTRY_COMPARE_WITH_TIMEOUT(console.reportedLines(watcher).size() + console.publisher.dropped(),
                              qsizetype(lines), 20000);
    const Match m = match(console.lines, console.reportedLines(watcher));
    QVERIFY(m.inOrder);
    qInfo("%lld of %d lines dropped, the count published",
          static_cast<long long>(console.publisher.dropped()), lines);
}

// Gathers what a console leaves at the broker for Home Assistant and gives it to a Python script
// to judge. A second console with discovery set to Remove must then clear all of it.
void TestMqttBroker::homeAssistantDiscovery() {
    Broker broker;
    QVERIFY(broker.start(plainConfig(broker)));
    mqtt::Settings settings = mqtttest::settings(broker.port(), QStringLiteral("mill 3"));
    settings.discovery = mqtt::Settings::Discovery::Publish;
    const QByteArray stateTopic = settings.topic(mqtt::kStateLeaf);
    {
        Console console(settings);
        QTRY_VERIFY_WITH_TIMEOUT(console.publisher.connected(), 10000);
        console.probe.feedReport("X_POS=12.50");
        console.probe.feedReport("T[1]=n/a");
        console.probe.feedReport("Z_MAX=1");
        console.probe.control<QLineEdit>("Edit42")->setText(QStringLiteral("200"));
        QTest::mouseClick(console.form.findChild<QWidget*>(QStringLiteral("Button12")),
                          Qt::LeftButton);
        // The console ends with this block, so the state message must get out first; the script
        // needs it with the values fed above.
        QTest::qWait(300); // the state message goes out
    }
    // A Home Assistant that comes later finds everything retained.
    Subscriber ha(broker.port(), "homeassistant/#");
    Subscriber machine(broker.port(), "cnc/#");
    // This subscriber joins after the console has gone, so what it receives comes from the
    // broker's retained messages alone.
    QTRY_COMPARE_WITH_TIMEOUT(ha.size(), mqtt::kDiscoveryCount, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(machine.last(stateTopic).has_value(), 5000);
    QJsonObject configs;
    for (const auto& m : ha.messages()) {
        QVERIFY(m.retained);
        configs.insert(QString::fromUtf8(m.topic), QString::fromUtf8(m.payload));
        if (m.topic.endsWith("/t_set/config"))
            qInfo("%s %s", m.topic.constData(), m.payload.constData()); // one as published
    }
    // Built by hand and never published: events are not retained, so there would be none for a
    // late subscriber to collect. The script gets the payload that eventPayload makes of it.
    events::Event event;
    event.kind = events::Kind::HeaterOverLimit;
    event.quantity = quantities::find("t");
    event.text = QStringLiteral("Нагреватель T[0]: 261.0 °C, выше предела 250.0 °C");
    event.time = QDateTime::currentDateTimeUtc();
    const QJsonObject given{{"prefix", "homeassistant"},
                            {"configs", configs},
                            {"state_topic", QString::fromUtf8(stateTopic)},
                            {"status_topic", QString::fromUtf8(settings.topic(mqtt::kStatusLeaf))},
                            {"link_topic", QString::fromUtf8(settings.topic(mqtt::kLinkLeaf))},
                            {"state", QString::fromUtf8(*machine.last(stateTopic))},
                            {"event_topic", QString::fromUtf8(settings.topic(mqtt::kEventLeaf))},
                            {"event", QString::fromUtf8(mqtt::eventPayload(event))}};
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("discovery.json")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(given).toJson());
    // Closed before the script starts, so that the whole text is in the file when the script reads
    // it.
    file.close();
    QProcess check;
    check.setProcessChannelMode(QProcess::MergedChannels);
    check.start(QStringLiteral(PYTHON3), {QStringLiteral(CHECK_DISCOVERY), file.fileName()});
    QVERIFY(check.waitForFinished(20000));
    const QByteArray said = check.readAll();
    qInfo("%s", said.trimmed().constData());
    // Standard error was merged into the output, so the script's complaint, whichever way it wrote
    // it, is the failure text.
    QVERIFY2(check.exitCode() == 0, said.constData());

    // Removed when asked: a Home Assistant that comes then finds nothing.
    settings.discovery = mqtt::Settings::Discovery::Remove;
    {
        Console console(settings);
        QTRY_VERIFY_WITH_TIMEOUT(console.publisher.connected(), 10000);
        // The first subscriber is still listening and counts on: one set of configurations from
        // before and one message for each to remove it.
        QTRY_COMPARE_WITH_TIMEOUT(ha.size(), 2 * mqtt::kDiscoveryCount, 10000);
    }
    // An empty retained message is how MQTT deletes a retained one. The first set occupies the
    // indices below kDiscoveryCount, so the search starts right after it.
    for (size_t i = mqtt::kDiscoveryCount; i < ha.messages().size(); ++i)
        QVERIFY(ha.messages()[i].payload.isEmpty());
    Subscriber later(broker.port(), "homeassistant/#");
    QTRY_VERIFY_WITH_TIMEOUT(later.subscribed(), 10000);
    // That nothing arrives can only be shown by waiting a while after the subscription is
    // confirmed.
    QTest::qWait(300);
    QCOMPARE(later.size(), size_t(0));
}

void TestMqttBroker::eventsGoOutOnceNotRetainedAndOutlastAnOutage() {
    Broker broker;
    QVERIFY(broker.start(persistentConfig(broker)));
    Subscriber watcher(broker.port(), "cnc/mill/#", "watcher");
    QTRY_VERIFY_WITH_TIMEOUT(watcher.subscribed(), 10000);
    Console console(mqtttest::settings(broker.port()));
    QTRY_VERIFY_WITH_TIMEOUT(console.publisher.connected(), 10000);
    const QByteArray topic = console.topic(mqtt::kEventLeaf);
    QCOMPARE(topic, QByteArray("cnc/mill/event"));

    events::Event trip;
    trip.kind = events::Kind::EndStopTripped;
    trip.quantity = quantities::find("x_min");
    trip.text = QStringLiteral("Сработал концевик X_MIN \"Z\"");
    trip.count = 3;
    // Given at three hours ahead of UTC, so 23:07:14.123 must be published as 20:07:14.123Z; a
    // time passed on unconverted would be caught.
    trip.time = QDateTime(QDate(2026, 12, 21), QTime(23, 7, 14, 123), QTimeZone(3 * 3600));
    console.publisher.publishEvent(trip);
    QTRY_COMPARE_WITH_TIMEOUT(watcher.payloads(topic).size(), 1, 10000);
    const QJsonObject json = QJsonDocument::fromJson(watcher.payloads(topic)[0]).object();
    QCOMPARE(json.value("kind").toString(), QStringLiteral("end_stop_tripped"));
    QCOMPARE(json.value("quantity").toString(), QStringLiteral("x_min"));
    QCOMPARE(json.value("text").toString(), trip.text);
    QCOMPARE(json.value("count").toInt(), 3);
    QCOMPARE(json.value("time").toString(), QStringLiteral("2026-12-21T20:07:14.123Z"));

    // Held through an outage, in their order, and sent once it is over.
    broker.stop();
    QTRY_VERIFY_WITH_TIMEOUT(!console.publisher.connected(), 10000);
    events::Event lost;
    lost.kind = events::Kind::PortLost;
    lost.text = QStringLiteral("Порт COM4 потерян");
    lost.time = QDateTime::currentDateTimeUtc();
    console.publisher.publishEvent(lost);
    // The same object is reused with another kind. The first event must still arrive as port_lost,
    // so what is held for sending may not depend on the caller's object.
    lost.kind = events::Kind::LinesUnsent;
    console.publisher.publishEvent(lost);
    QVERIFY(broker.restart());
    QTRY_VERIFY_WITH_TIMEOUT(console.publisher.connected(), 20000);
    // One event from before the outage and two held during it. A total of 3 also means that the
    // first was not sent again with the reconnection.
    QTRY_COMPARE_WITH_TIMEOUT(watcher.payloads(topic).size(), 3, 10000);
    const QJsonObject held = QJsonDocument::fromJson(watcher.payloads(topic)[1]).object();
    QCOMPARE(held.value("kind").toString(), QStringLiteral("port_lost"));
    // The event was given no quantity; the key must then read as null and not as an empty name.
    QVERIFY(held.value("quantity").isNull());
    QCOMPARE(QJsonDocument::fromJson(watcher.payloads(topic)[2]).object().value("kind"),
             QStringLiteral("lines_unsent"));
    for (const auto& m : watcher.messages())
        if (m.topic == topic)
            QVERIFY(!m.retained);
    // Not retained: a watcher that comes later finds none.
    Subscriber later(broker.port(), "cnc/mill/event");
    QTRY_VERIFY_WITH_TIMEOUT(later.subscribed(), 10000);
    QTest::qWait(300);
    QCOMPARE(later.size(), size_t(0));
}

// Runs the real program instead of a window inside the test, which allows it to be killed: the
// broker then has to announce the loss through the last wills.
void TestMqttBroker::consoleProgram() {
    Broker broker;
    QVERIFY(broker.start(plainConfig(broker)));
    Subscriber watcher(broker.port(), "cnc/#");
    QTRY_VERIFY_WITH_TIMEOUT(watcher.subscribed(), 10000);

    QTemporaryDir work;
    QProcess program;
    // An empty directory of its own, so that a log file written to the working directory would be
    // found by the check at the end.
    program.setWorkingDirectory(work.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(CNC_CONSOLE),
                  {QStringLiteral("--mqtt"),
                   QStringLiteral("mqtt://127.0.0.1:%1").arg(broker.port()),
                   QStringLiteral("--mqtt-name"), QStringLiteral("lathe")});
    QVERIFY(program.waitForStarted(5000));
    QTRY_COMPARE_WITH_TIMEOUT(watcher.last("cnc/lathe/status").value_or(QByteArray()),
                              QByteArray(mqtt::kOnline), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(watcher.last("cnc/lathe/port").value_or(QByteArray()),
                              QByteArray(R"({"open": false, "name": "COM4", "baud": 57600})"),
                              5000);
    QCOMPARE(watcher.last("cnc/lathe/state/x/pos").value_or(QByteArray()), QByteArray("0"));
    QByteArray said;
    // Every try adds what has arrived since, because reading takes the text out of the process's
    // buffer and the sentence may come in pieces.
    QTRY_VERIFY_WITH_TIMEOUT(
        (said += program.readAllStandardError()).contains("MQTT: подключено к mqtt://127.0.0.1"),
        5000);

    // Killed, it says no goodbye: the broker publishes the last will.
    program.kill();
    QVERIFY(program.waitForFinished(5000));
    QTRY_COMPARE_WITH_TIMEOUT(watcher.last("cnc/lathe/status").value_or(QByteArray()),
                              QByteArray(mqtt::kOffline), 10000);
    // The link topic's own connection, whose will it is, went the same way.
    QCOMPARE(watcher.last("cnc/lathe/link").value_or(QByteArray()), QByteArray(mqtt::kOffline));
    // mosquitto logs a new client's id after "as", so this shows that a connection with an id
    // starting with cnl was made.
    QVERIFY2(broker.log().contains(" as cnl"), broker.log().constData());
    // Either wording will do: the broker may see the socket close or may give up on a client that
    // has gone silent.
    QVERIFY(broker.log().contains("closed its connection") ||
            broker.log().contains("exceeded timeout"));
    QVERIFY(!QFileInfo::exists(work.filePath(QStringLiteral("log.txt")))); // nothing stored
}

// The refusal must come in the language in force: Russian without an option, English when asked
// for.
void TestMqttBroker::consoleProgramRefusesAnOpenPasswordFile_data() {
    QTest::addColumn<QStringList>("language");
    QTest::addColumn<QString>("says");
    QTest::newRow("in Russian, as every other usage error")
        << QStringList() << QStringLiteral("может читать не только его владелец");
    QTest::newRow("in English with --language en")
        << QStringList{"--language", "en"}
        << QStringLiteral("can be read by others than its owner");
}

void TestMqttBroker::consoleProgramRefusesAnOpenPasswordFile() {
    QFETCH(QStringList, language);
    QFETCH(QString, says);
    QTemporaryDir work;
    const QString password = work.filePath(QStringLiteral("password"));
    // Readable by others on purpose: this one permission bit is what the program has to object to.
    QVERIFY(mqtttest::writeFile(password, "s3cr3t\n",
                                QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(CNC_CONSOLE),
                  language + QStringList{QStringLiteral("--mqtt"),
                                         QStringLiteral("mqtt://alice@127.0.0.1:1"),
                                         QStringLiteral("--mqtt-password-file"), password});
    // The program must end by itself, with the refusal; nothing here stops it, and one that went
    // on to open its window would run into this limit.
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitCode(), 2);
    const QString error = QString::fromLocal8Bit(program.readAllStandardError());
    QVERIFY2(error.contains(says), qPrintable(error));
    // The message may name the problem but must not repeat what the file contains.
    QVERIFY(!error.contains(QStringLiteral("s3cr3t")));
}

QTEST_MAIN(TestMqttBroker)
#include "test_mqtt_broker.moc"
