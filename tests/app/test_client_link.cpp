// The client link against a server that the test holds on 127.0.0.1, and two
// consoles in one process: the second watches the first's relay, whole line
// by whole line.
#include "app/TForm1.h"
#include "protocol/Cp1251.h"
#include "relay/RelayStatus.h"
#include "tests/support/FakeDialogs.h"
#include "tests/support/GlyphChecks.h"
#include "tests/support/RelayTestSupport.h"
#include "tests/support/TForm1Probe.h"
#include "widgets/Glyphs.h"
#include "widgets/LogView.h"
#include "widgets/Widgets.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QtTest>

using Panel = StatusBar::Panel;

namespace {

// Ports below 1024 normally need privilege to bind on Linux. A test names the port it needs in
// SKIP_WITHOUT_PORT before using it; init does so for kPort, on behalf of the whole class.
constexpr quint16 kPort = 1004;
constexpr quint16 kRelayPort = 1006;
constexpr quint16 kClosedPort = 1009;

// The log is compared as raw bytes, so an expected text has to be in the same one-byte Cyrillic
// encoding.
QByteArray entry(const QString& text) {
    return cp1251::encode(text);
}

} // namespace

// Each test gets a new form, log directory and dialog recorder, with m_server listening on kPort.
// connectUplink brings the form's client link up and leaves the server's end in m_peer; sendPiece
// then plays the remote relay through it. The two-console tests leave m_server idle and point
// m_form at a second form's relay instead. Most checks wait with QTRY macros, because both ends
// live in this thread and move only while the event loop runs.
class TestClientLink : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void queryAndConnect();
    void queryDeclined_data();
    void queryDeclined();
    void commandGoesOverLink_data();
    void commandGoesOverLink();
    void linesInterpreted_data();
    void linesInterpreted();
    void splitLineShownWhole_data();
    void splitLineShownWhole();
    void endStopPassesTheLink_data();
    void endStopPassesTheLink();
    void linkEnds_data();
    void linkEnds();
    void refusedConnection();
    void twoConsoles_data();
    void twoConsoles();
    void burstThroughRelayAndLink();

private:
    void connectUplink();
    void sendPiece(const QByteArray& piece, int lines = 1);

    std::unique_ptr<WorkDir> m_dir;
    FakeDialogs m_dialogs;
    QTcpServer m_server;
    QTcpSocket* m_peer = nullptr; // the server's side of the link
    std::unique_ptr<TForm1> m_form;
    // Refers to *m_form, so it has to go before the form does.
    std::unique_ptr<TForm1Probe> m_ui;
};

void TestClientLink::init() {
    SKIP_WITHOUT_PORT(kPort);
    // The form's log entries are read back through this object, so it exists before the form and
    // is released after it.
    m_dir = std::make_unique<WorkDir>();
    // A fresh recorder sets the counts back to zero; the tests compare the number of queries and
    // errors exactly.
    m_dialogs = FakeDialogs();
    QVERIFY(m_server.listen(QHostAddress::LocalHost, kPort));
    m_form = std::make_unique<TForm1>();
    m_ui = std::make_unique<TForm1Probe>(*m_form);
    // Has to come before a test checks CheckBox5, since that is what asks for the address.
    m_form->setDialogs(&m_dialogs);
    // The port the client link will dial. Tests that need another target move it again before they
    // check the box.
    m_ui->UpDown1->setPosition(kPort);
}

// Takes things down in reverse: the probe before the form it refers to, and the form before the
// server's end of its link. m_peer is null in tests that never called connectUplink, and deleting
// null does nothing. Closing the server lets the next init listen on the same port.
void TestClientLink::cleanup() {
    m_ui.reset();
    m_form.reset();
    delete m_peer;
    m_peer = nullptr;
    m_server.close();
    m_dir.reset();
}

// Checking the box raises the address query, which the fake dialogs answer at once. The server
// accepts first; the client's own side is then awaited separately, as it learns of the connection
// only through the event loop.
void TestClientLink::connectUplink() {
    m_ui->CheckBox5->setChecked(true);
    QVERIFY(m_server.waitForNewConnection(5000));
    m_peer = m_server.nextPendingConnection();
    // The socket arrives as a child of m_server. Without a parent it belongs to the test, and
    // cleanup deletes it.
    m_peer->setParent(nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(m_ui->UplinkUp(), 5000);
}

// Sends bytes as the remote relay and waits until the form has counted exactly `lines` more report
// lines. The count is relative, so calls can follow one another; a piece holding two lines needs 2
// here, or the comparison fails.
void TestClientLink::sendPiece(const QByteArray& piece, int lines) {
    const qint64 before = m_ui->reportLines();
    m_peer->write(piece);
    QTRY_COMPARE_WITH_TIMEOUT(m_ui->reportLines(), before + lines, 5000);
}

void TestClientLink::queryAndConnect() {
    TForm1Probe f(*m_form);
    connectUplink();
    QCOMPARE(m_dialogs.queries.size(), size_t(1));
    QCOMPARE(m_dialogs.queries[0].caption, QStringLiteral("Computer to connect to"));
    QCOMPARE(m_dialogs.queries[0].prompt, QStringLiteral("Address Name:"));
    QCOMPARE(m_dialogs.queries[0].value, QStringLiteral("127.0.0.1"));
    QVERIFY(!f.SpeedButton1->isEnabled());
    QCOMPARE(m_peer->peerAddress(), QHostAddress(QHostAddress::LocalHost));
    const relay::Peer peer{QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.1")};
    QCOMPARE(f.StatusBar1->panelText(Panel::Uplink), relay::status::linkedTo(peer));
    // Comparing the whole list also proves that connecting logs one entry and nothing besides.
    QCOMPARE(m_dir->entries(), QList<QByteArray>{entry(relay::status::linkedToEntry(peer))});
}

// An answer without a value stands for a cancelled dialog, and an empty string for one accepted
// with nothing typed. Both must lead to the same state.
void TestClientLink::queryDeclined_data() {
    QTest::addColumn<std::optional<QString>>("answer");
    QTest::newRow("cancel") << std::optional<QString>();
    QTest::newRow("empty address") << std::optional<QString>(QString());
}

void TestClientLink::queryDeclined() {
    QFETCH(std::optional<QString>, answer);
    TForm1Probe f(*m_form);
    m_dialogs.answer = answer;
    f.CheckBox5->setChecked(true);
    QCOMPARE(m_dialogs.queries.size(), size_t(1));
    // Declining does not clear the box: it stays checked and SpeedButton1 stays disabled, though
    // no link exists, until the operator clears it below.
    QVERIFY(f.CheckBox5->isChecked());
    QVERIFY(!f.SpeedButton1->isEnabled());
    QCOMPARE(f.clientSocket().state(), QAbstractSocket::UnconnectedState);
    // Here the wait has to run out: a connection within 200 ms would mean that the form dialled
    // without an address.
    QVERIFY(!m_server.waitForNewConnection(200));

    f.CheckBox5->setChecked(false);
    QVERIFY(f.SpeedButton1->isEnabled());
    QVERIFY(m_dir->entries().isEmpty());
    QVERIFY(m_dialogs.errors.isEmpty());
}

// The wire form is the command in one-byte Cyrillic plus a line feed. The six letters of the
// second row make 7 bytes; UTF-8 would make 13.
void TestClientLink::commandGoesOverLink_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("wire");
    QTest::newRow("move") << QStringLiteral("G1;100;0;0;0;0") << QByteArray("G1;100;0;0;0;0\n");
    QTest::newRow("cyrillic one byte each")
        << QStringLiteral("Привет") << QByteArray("\xcf\xf0\xe8\xe2\xe5\xf2\n");
}

void TestClientLink::commandGoesOverLink() {
    QFETCH(QString, command);
    QFETCH(QByteArray, wire);
    TForm1Probe f(*m_form);
    connectUplink();
    // A marker text: if sending over the link touched the port's panel, the last comparison would
    // no longer find it.
    f.StatusBar1->setPanelText(Panel::Port, QStringLiteral("before"));
    f.SendCmd0(command); // the port is closed
    // Waits for the full length first, because readAll would return just the part that had
    // arrived.
    QTRY_COMPARE_WITH_TIMEOUT(m_peer->bytesAvailable(), qint64(wire.size()), 5000);
    QCOMPARE(m_peer->readAll(), wire);
    QCOMPARE(f.StatusBar1->panelText(Panel::Port), QStringLiteral("before"));
}

void TestClientLink::linesInterpreted_data() {
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<int>("lines");
    QTest::addColumn<QString>("shown");        // the last green line
    QTest::addColumn<QStringList>("readouts"); // "name=text"
    QTest::newRow("a whole line") << QByteArray("X_POS=123\r\n") << 1 << "X_POS=123"
                                  << QStringList{"Edit7=123"};
    QTest::newRow("two lines in one read are both interpreted")
        << QByteArray("Y_POS=456\r\nZ_POS=789\r\n") << 2 << "Z_POS=789"
        << QStringList{"Edit8=456", "Edit9=789"};
    QTest::newRow("a line of more than nine characters, whole")
        << QByteArray("pos_set[X]=123\r\n") << 1 << "pos_set[X]=123" << QStringList{"Edit56=123"};
    // With no line end seen on this link yet, the text counts as a line at once.
    // splitLineShownWhole covers the opposite case by sending a terminated line first.
    QTest::newRow("a bare line before any line end, as it stands")
        << QByteArray("Z_POS=5") << 1 << "Z_POS=5" << QStringList{"Edit9=5"};
}

void TestClientLink::linesInterpreted() {
    QFETCH(QByteArray, received);
    QFETCH(int, lines);
    QFETCH(QString, shown);
    QFETCH(QStringList, readouts);
    TForm1Probe f(*m_form);
    connectUplink();
    sendPiece(received, lines);
    QCOMPARE(f.RichEdit1->lastLine(), shown);
    // An entry such as "Edit8=456" splits into the control's name and the text expected in it.
    for (const QString& readout : readouts) {
        const QStringList nameText = readout.split(QLatin1Char('='));
        // Read-outs follow on the next frame.
        QTRY_COMPARE_WITH_TIMEOUT(f.control<QLineEdit>(nameText[0].toLatin1().constData())->text(),
                                  nameText[1], 5000);
    }
    QCOMPARE(f.LineLen(), 0);
    QVERIFY(m_dialogs.errors.isEmpty());
}

// Each list element is written separately. The cuts fall inside the value, inside the key and just
// before the line end.
void TestClientLink::splitLineShownWhole_data() {
    QTest::addColumn<QList<QByteArray>>("reads");
    QTest::addColumn<QString>("x"); // what Edit7 shows at the end, and only ever
    QTest::newRow("a value split") << QList<QByteArray>{"X_POS=12", "34\r\n"} << "1234";
    QTest::newRow("a key split") << QList<QByteArray>{"X_PO", "S=77\r\n"} << "77";
    QTest::newRow("a split before the line end") << QList<QByteArray>{"X_POS=42", "\r\n"} << "42";
}

// Shows that an unfinished line is held back. For "X_POS=12" followed by "34\r\n", the read-out
// must go straight to 1234 and never show 12.
void TestClientLink::splitLineShownWhole() {
    QFETCH(QList<QByteArray>, reads);
    QFETCH(QString, x);
    TForm1Probe f(*m_form);
    connectUplink();
    sendPiece("Y_POS=1\r\n"); // the relay has shown that it ends its lines
    auto* readout = f.control<QLineEdit>("Edit7");
    QStringList seen;
    // Records every change, as a look at the final text alone would miss a wrong value that was
    // soon replaced.
    connect(readout, &QLineEdit::textChanged, this, [&](const QString& text) { seen << text; });
    const qint64 before = f.reportLines();
    for (const QByteArray& read : reads.mid(0, reads.size() - 1)) {
        m_peer->write(read);
        // The count can also be zero because the piece has not arrived yet, so the pause after it
        // gives the piece time to come in and be read before the next one is written.
        QTRY_COMPARE_WITH_TIMEOUT(f.clientSocket().bytesAvailable(), qint64(0), 5000);
        QTest::qWait(50); // a read of its own
    }
    QCOMPARE(f.reportLines(), before);
    QVERIFY(seen.isEmpty());
    m_peer->write(reads.last());
    // The pieces together add one line, not one for each read.
    QTRY_COMPARE_WITH_TIMEOUT(f.reportLines(), before + 1, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(seen, QStringList{x}, 5000);
    // Chopping two bytes takes the "\r\n" off the joined pieces, leaving for example X_POS=1234.
    QCOMPARE(f.RichEdit1->lastLine(), QString::fromLatin1(reads.join().chopped(2)).remove('\r'));
}

void TestClientLink::endStopPassesTheLink_data() {
    QTest::addColumn<QByteArray>("report");
    QTest::addColumn<QString>("indicator");
    QTest::newRow("X_MIN") << QByteArray("X_MIN=") << "SpeedButton11";
    QTest::newRow("Y_MIN") << QByteArray("Y_MIN=") << "SpeedButton9";
}

// A glyph in colour means the stop is open and a monochrome one that it is reported as 1. The test
// goes from colour to monochrome and back, so an indicator that merely latches would fail.
void TestClientLink::endStopPassesTheLink() {
    QFETCH(QByteArray, report);
    QFETCH(QString, indicator);
    TForm1Probe f(*m_form);
    const auto* button = f.control<SpeedButton>(indicator.toLatin1().constData());
    QVERIFY(button);
    QVERIFY(!isMonochrome(button->glyph()));
    connectUplink();
    // Sent without a line end, which works because this link has not carried one yet. The glyph
    // may change later than the line is counted, hence the second wait.
    sendPiece(report + "1");
    QTRY_VERIFY_WITH_TIMEOUT(isMonochrome(button->glyph()), 5000);
    sendPiece(report + "0");
    QTRY_VERIFY_WITH_TIMEOUT(!isMonochrome(button->glyph()), 5000);
}

void TestClientLink::linkEnds_data() {
    QTest::addColumn<bool>("serverCloses");
    QTest::newRow("the server closes") << true;
    QTest::newRow("the operator clears the box") << false;
}

// Whichever side ends the link, the form has to arrive at the same state: box cleared,
// SpeedButton1 enabled, panel reset and one closing entry in the log.
void TestClientLink::linkEnds() {
    QFETCH(bool, serverCloses);
    TForm1Probe f(*m_form);
    connectUplink();
    if (serverCloses)
        m_peer->disconnectFromHost();
    else
        f.CheckBox5->setChecked(false);
    QTRY_COMPARE_WITH_TIMEOUT(f.clientSocket().state(), QAbstractSocket::UnconnectedState, 5000);
    QVERIFY(!f.CheckBox5->isChecked());
    QVERIFY(f.SpeedButton1->isEnabled());
    QVERIFY(!f.UplinkUp());
    QCOMPARE(f.StatusBar1->panelText(Panel::Uplink), relay::status::disconnected());
    // Connecting has already logged an entry, so the closing one is looked for at the end of the
    // list.
    QCOMPARE(m_dir->entries().last(),
             entry(QStringLiteral("Отключился от: 127.0.0.1 (127.0.0.1)")));
    QVERIFY(m_dialogs.errors.isEmpty());

    // Commands no longer go over the link, and none is kept for later.
    if (!serverCloses) {
        // Once the peer has seen the close, a command sent now must not make the form dial again;
        // the server would notice a new connection within the 100 ms.
        QTRY_COMPARE_WITH_TIMEOUT(m_peer->state(), QAbstractSocket::UnconnectedState, 5000);
        f.SendCmd0(QStringLiteral("G1;1;1;1;1;1"));
        QVERIFY(!m_server.waitForNewConnection(100));
    }
}

void TestClientLink::refusedConnection() {
    SKIP_WITHOUT_PORT(kClosedPort);
    TForm1Probe f(*m_form);
    // init's server listens on kPort alone, so moving the target is enough to get the refusal.
    f.UpDown1->setPosition(kClosedPort); // nothing listens there
    f.CheckBox5->setChecked(true);
    // The refusal comes in through the event loop, after the box was checked. It must give one
    // error, not a series of retries.
    QTRY_COMPARE_WITH_TIMEOUT(m_dialogs.errors.size(), 1, 5000);
    QVERIFY(!m_dialogs.errors[0].isEmpty());
    QVERIFY(!f.UplinkUp());
    QVERIFY(f.CheckBox5->isChecked()); // until the operator clears it
    // The link never came up, so neither a connect nor a disconnect entry is due.
    QVERIFY(m_dir->entries().isEmpty());
    f.CheckBox5->setChecked(false);
    QVERIFY(f.SpeedButton1->isEnabled());
}

void TestClientLink::twoConsoles_data() {
    QTest::addColumn<QByteArray>("report");
    QTest::addColumn<QString>("readout");
    QTest::addColumn<QString>("text");
    QTest::newRow("x position") << QByteArray("X_POS=321") << "Edit7"
                                << "321";
    QTest::newRow("set position") << QByteArray("pos_set[X]=55") << "Edit56"
                                  << "55";
    QTest::newRow("heater") << QByteArray("T[0]=215") << "Edit30"
                            << "215";
}

// The local form is the watched console with its relay on, and m_form is the watcher that dials
// it. A report fed to the first must show up in the second, while a command from the second must
// end in the log.
void TestClientLink::twoConsoles() {
    QFETCH(QByteArray, report);
    QFETCH(QString, readout);
    QFETCH(QString, text);
    SKIP_WITHOUT_PORT(kRelayPort);
    TForm1 watchedWindow;
    TForm1Probe watched(watchedWindow);
    watched.form().setDialogs(&m_dialogs);
    watched.UpDown2->setPosition(kRelayPort);
    watched.CheckBox6->setChecked(true);
    TForm1Probe watcher(*m_form);
    watcher.UpDown1->setPosition(kRelayPort);
    watcher.CheckBox5->setChecked(true);
    // Both ends must be ready before the report is fed, or there might be no watcher for the relay
    // to pass it to.
    QTRY_VERIFY_WITH_TIMEOUT(watcher.UplinkUp() && watched.ServerRelayOn(), 5000);

    watched.feedReport(report);
    QTRY_COMPARE_WITH_TIMEOUT(watcher.reportLines(), 1, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(watcher.control<QLineEdit>(readout.toLatin1().constData())->text(),
                              text, 5000);
    QCOMPARE(watcher.RichEdit1->lastLine(), QString::fromLatin1(report));

    // The watcher's command reaches the watched console's log only.
    watcher.SendCmd0(QStringLiteral("G1;1;2;3;4;5"));
    const QByteArray logged = "[127.0.0.1] G1;1;2;3;4;5";
    // Both consoles log to the same directory, so the command's entry is searched for among the
    // connection entries rather than expected at a fixed place.
    QTRY_VERIFY_WITH_TIMEOUT(m_dir->entries().contains(logged), 5000);
    // Still the one line fed above: the watcher's command was not taken for a report.
    QCOMPARE(watched.reportLines(), 1);
}

// The report lines a controller sends for one set of its state, varied by `i`.
static QList<QByteArray> reportSet(int i) {
    const auto n = [](int v) { return QByteArray::number(v); };
    // For i = 999 this gives X_POS=999.5, T[0]=249 (200 + 49) and T[1]=5.
    QList<QByteArray> set{
        "X_POS=" + n(i) + ".5",   "Y_POS=-" + n(i),          "Z_POS=" + n(2 * i),
        "C_POS=" + n(3 * i),      "E_POS=" + n(4 * i),       "pos_set[X]=" + n(i + 1),
        "pos_set[Y]=" + n(i + 2), "pos_set[Z]=" + n(i + 3),  "pos_set[C]=" + n(i + 4),
        "pos_set[E]=" + n(i + 5), "T[0]=" + n(200 + i % 50), "T[1]=" + n(i % 7),
    };
    // Each of these names is six characters long, so the value is (i + 6) % 2 and all six stops
    // flip together: 0 in even sets, 1 in odd ones.
    for (const char* stop : {"X_MIN=", "X_MAX=", "Y_MIN=", "Y_MAX=", "Z_MIN=", "Z_MAX="})
        set << stop + n((i + int(qstrlen(stop))) % 2);
    // Closes the set, so after the burst it is the last line in both logs: Y_pos=0006993 for i =
    // 999.
    set << "Y_pos=000" + n(i * 7);
    return set;
}

// Pushes 19,000 lines, 1000 sets of 19, through the relay and the link, then compares the two
// consoles control by control. A line lost, joined or cut on the way would show as a wrong count
// or a differing read-out.
void TestClientLink::burstThroughRelayAndLink() {
    SKIP_WITHOUT_PORT(kRelayPort);
    TForm1 watchedWindow;
    TForm1Probe watched(watchedWindow);
    watched.form().setDialogs(&m_dialogs);
    watched.UpDown2->setPosition(kRelayPort);
    watched.CheckBox6->setChecked(true);
    TForm1Probe linked(*m_form);
    linked.UpDown1->setPosition(kRelayPort);
    linked.CheckBox5->setChecked(true);
    QTRY_VERIFY_WITH_TIMEOUT(linked.UplinkUp() && watched.ServerRelayOn(), 5000);

    // One burst, as a busy controller sends it: many lines share every read,
    // and reads cut lines anywhere.
    constexpr int kSets = 1000;
    for (int i = 0; i < kSets; ++i) {
        for (const QByteArray& line : reportSet(i))
            watched.feedReport(line);
    }
    QTRY_COMPARE_WITH_TIMEOUT(linked.reportLines(), watched.reportLines(), 30000);
    // Equal counts alone could hide lines lost before the relay, so the watched side is also
    // checked against the number fed.
    QCOMPARE(watched.reportLines(), qint64(kSets) * reportSet(0).size());
    // The read-outs follow the display: draw the frames the last lines left pending.
    linked.drawFrame();
    watched.drawFrame();

    for (const char* name : {"Edit7", "Edit8", "Edit9", "Edit28", "Edit29", "Edit56", "Edit57",
                             "Edit58", "Edit59", "Edit60", "Edit30", "Edit63"})
        QCOMPARE(linked.control<QLineEdit>(name)->text(), watched.control<QLineEdit>(name)->text());
    for (const char* name : {"SpeedButton9", "SpeedButton10", "SpeedButton11", "SpeedButton12",
                             "SpeedButton13", "SpeedButton14"})
        QCOMPARE(isMonochrome(linked.control<SpeedButton>(name)->glyph()),
                 isMonochrome(watched.control<SpeedButton>(name)->glyph()));
    // Agreement could still mean that both are wrong, so one value is pinned to the last set, i =
    // 999.
    QCOMPARE(linked.control<QLineEdit>("Edit7")->text(), QStringLiteral("999.5"));
    QCOMPARE(linked.RichEdit1->lastLine(), watched.RichEdit1->lastLine());
    // Both forms report to the same fake dialogs, so this covers errors from either of them.
    QVERIFY(m_dialogs.errors.isEmpty());
}

// Supplies main with the application object that the widgets need. The moc output is included
// after it because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestClientLink)
#include "test_client_link.moc"
