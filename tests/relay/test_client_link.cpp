// The client link against a server that the test holds on 127.0.0.1, and two
// consoles in one process: the second watches the first's relay.
#include "Cp1251.h"
#include "FormHelpers.h"
#include "Glyphs.h"
#include "LogView.h"
#include "RelayTestSupport.h"
#include "TForm1.h"
#include "Widgets.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QtTest>

namespace {

// Three separate ports: the test's own server, the relay of the second console, and one where
// nothing listens. The refusal test needs the last, because init has the server listening on the
// first.
constexpr quint16 kPort = 1004;
constexpr quint16 kRelayPort = 1006;
constexpr quint16 kClosedPort = 1009;

// The log holds Windows-1251 bytes, so expected entries are encoded before they are compared.
QByteArray entry(const QString& text) {
    return cp1251::encode(text);
}

} // namespace

// Every test and every data row gets a new form, server connection and work directory from init
// and cleanup. The form keeps a pointer to m_dialogs, which is declared before it and so outlives
// it even if cleanup has not run.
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
    void piecesInterpreted_data();
    void piecesInterpreted();
    void endStopPassesTheLink_data();
    void endStopPassesTheLink();
    void linkEnds_data();
    void linkEnds();
    void refusedConnection();
    void twoConsoles_data();
    void twoConsoles();

private:
    void connectLink();
    void sendPiece(const QByteArray& piece);

    std::unique_ptr<WorkDir> m_dir;
    FakeDialogs m_dialogs;
    QTcpServer m_server;
    QTcpSocket* m_peer = nullptr; // the server's side of the link
    std::unique_ptr<TForm1> m_form;
};

// Runs before each data row too. The server listens before the form exists, so ticking the box can
// connect at once.
void TestClientLink::init() {
    SKIP_WITHOUT_PORT(kPort);
    // Made before the form and dropped after it, so the form's whole life falls within this
    // directory and its log can be read there.
    m_dir = std::make_unique<WorkDir>();
    // Clears the queries, errors and answer left by the row before; the tests count from zero.
    m_dialogs = FakeDialogs();
    QVERIFY(m_server.listen(QHostAddress::LocalHost, kPort));
    m_form = std::make_unique<TForm1>();
    m_form->setDialogs(&m_dialogs);
    // UpDown1 holds the port that the client link connects to.
    m_form->UpDown1->setPosition(kPort);
}

// The form goes first, while its dialogs, the peer and the directory still exist. Tests that never
// connect leave m_peer null, and deleting null does nothing.
void TestClientLink::cleanup() {
    m_form.reset();
    delete m_peer;
    m_peer = nullptr;
    m_server.close();
    m_dir.reset();
}

// Ticking the box asks for the address through the fake dialogs and starts the connection. The
// server's wait works without the event loop; the last wait runs the loop, so that the form can
// learn that its side is up.
void TestClientLink::connectLink() {
    m_form->CheckBox5->setChecked(true);
    QVERIFY(m_server.waitForNewConnection(5000));
    m_peer = m_server.nextPendingConnection();
    // The pending socket is a child of the server. Without a parent it belongs to the test alone,
    // and cleanup can delete it.
    m_peer->setParent(nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(m_form->ClientLinkUp, 5000);
}

// Sends one piece and waits until the form has counted exactly one more report line. Waiting also
// keeps two pieces from running together into one read, which would change where they are cut.
void TestClientLink::sendPiece(const QByteArray& piece) {
    const qint64 before = m_form->reportLines();
    m_peer->write(piece);
    QTRY_COMPARE_WITH_TIMEOUT(m_form->reportLines(), before + 1, 5000);
}

void TestClientLink::queryAndConnect() {
    TForm1& f = *m_form;
    connectLink();
    QCOMPARE(m_dialogs.queries.size(), size_t(1));
    QCOMPARE(m_dialogs.queries[0].caption, QStringLiteral("Computer to connect to"));
    QCOMPARE(m_dialogs.queries[0].prompt, QStringLiteral("Address Name:"));
    QCOMPARE(m_dialogs.queries[0].value, QStringLiteral("127.0.0.1"));
    QVERIFY(!f.SpeedButton1->isEnabled());
    QCOMPARE(m_peer->peerAddress(), QHostAddress(QHostAddress::LocalHost));
    // The same text goes to the second status panel and to the log. With a numeric address, the
    // name and the address in it are the same.
    const QString text = QStringLiteral("Подключен к: 127.0.0.1 (127.0.0.1)");
    QCOMPARE(f.StatusBar1->panelText(1), text);
    QCOMPARE(m_dir->entries(), QList<QByteArray>{entry(text)});
}

void TestClientLink::queryDeclined_data() {
    // No value stands for Cancel; an empty string stands for an accepted box with nothing typed in
    // it. Both must end the same way.
    QTest::addColumn<std::optional<QString>>("answer");
    QTest::newRow("cancel") << std::optional<QString>();
    QTest::newRow("empty address") << std::optional<QString>(QString());
}

void TestClientLink::queryDeclined() {
    QFETCH(std::optional<QString>, answer);
    TForm1& f = *m_form;
    m_dialogs.answer = answer;
    f.CheckBox5->setChecked(true);
    QCOMPARE(m_dialogs.queries.size(), size_t(1));
    // The box stays ticked although no connection was begun, and SpeedButton1 stays disabled until
    // the operator clears it.
    QVERIFY(f.CheckBox5->isChecked());
    QVERIFY(!f.SpeedButton1->isEnabled());
    QCOMPARE(f.clientSocket().state(), QAbstractSocket::UnconnectedState);
    // A wait that must run out: 200 ms with no connection shows that the form did not try one.
    QVERIFY(!m_server.waitForNewConnection(200));

    f.CheckBox5->setChecked(false);
    QVERIFY(f.SpeedButton1->isEnabled());
    QVERIFY(m_dir->entries().isEmpty());
    QVERIFY(m_dialogs.errors.isEmpty());
}

void TestClientLink::commandGoesOverLink_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("wire");
    // The form adds the line feed; the command itself has none.
    QTest::newRow("move") << QStringLiteral("G1;100;0;0;0;0") << QByteArray("G1;100;0;0;0;0\n");
    QTest::newRow("cyrillic one byte each")
        << QStringLiteral("Привет") << QByteArray("\xcf\xf0\xe8\xe2\xe5\xf2\n");
}

void TestClientLink::commandGoesOverLink() {
    QFETCH(QString, command);
    QFETCH(QByteArray, wire);
    TForm1& f = *m_form;
    connectLink();
    // A marker text. If it is still there after the command, sending over the link left the first
    // panel alone.
    f.StatusBar1->setPanelText(0, QStringLiteral("before"));
    f.SendCmd0(command); // the port is closed
    // TCP may deliver the command in parts, so the full length is awaited before the single
    // readAll.
    QTRY_COMPARE_WITH_TIMEOUT(m_peer->bytesAvailable(), qint64(wire.size()), 5000);
    QCOMPARE(m_peer->readAll(), wire);
    QCOMPARE(f.StatusBar1->panelText(0), QStringLiteral("before"));
}

// The pieces carry no line end, and the form takes at most their first nine characters as one
// report.
void TestClientLink::piecesInterpreted_data() {
    QTest::addColumn<QByteArray>("piece");
    QTest::addColumn<QString>("shown"); // the green line
    QTest::addColumn<QString>("readout");
    QTest::addColumn<QString>("text");
    QTest::newRow("nine characters") << QByteArray("X_POS=123") << "X_POS=123"
                                     << "Edit7"
                                     << "123";
    // Eighteen characters arrive together. The first nine make Y_POS=456, and the second report is
    // dropped, not kept for the next read.
    QTest::newRow("two lines in one read keep the first nine")
        << QByteArray("Y_POS=456Z_POS=789") << "Y_POS=456"
        << "Edit8"
        << "456";
    // The cut leaves pos_set[X, without the closing bracket and equals sign, so no key matches and
    // the field keeps its 0. The cut text is still shown as a line.
    QTest::newRow("fourteen cut to nine, no key") << QByteArray("pos_set[X]=123") << "pos_set[X"
                                                  << "Edit56"
                                                  << "0";
    QTest::newRow("shorter piece as it stands") << QByteArray("Z_POS=5") << "Z_POS=5"
                                                << "Edit9"
                                                << "5";
}

void TestClientLink::piecesInterpreted() {
    QFETCH(QByteArray, piece);
    QFETCH(QString, shown);
    QFETCH(QString, readout);
    QFETCH(QString, text);
    TForm1& f = *m_form;
    connectLink();
    sendPiece(piece);
    QCOMPARE(f.RichEdit1->lastLine(), shown);
    QCOMPARE(f.control<QLineEdit>(readout.toLatin1().constData())->text(), text);
    // Nothing of the piece may wait in the line buffer, or it would be joined to the next one.
    QCOMPARE(f.LineLen, 0);
    QVERIFY(m_dialogs.errors.isEmpty());
}

void TestClientLink::endStopPassesTheLink_data() {
    QTest::addColumn<QByteArray>("report");
    // The state digit is added by the test. With it the report has seven characters, so the cut at
    // nine does not touch it.
    QTest::addColumn<QString>("indicator");
    QTest::newRow("X_MIN") << QByteArray("X_MIN=") << "SpeedButton11";
    QTest::newRow("Y_MIN") << QByteArray("Y_MIN=") << "SpeedButton9";
}

void TestClientLink::endStopPassesTheLink() {
    QFETCH(QByteArray, report);
    QFETCH(QString, indicator);
    TForm1& f = *m_form;
    const auto* button = f.control<SpeedButton>(indicator.toLatin1().constData());
    QVERIFY(button);
    // The glyph must start in colour, or the change to monochrome below would prove nothing.
    QVERIFY(!isMonochrome(button->glyph()));
    connectLink();
    sendPiece(report + "1");
    QVERIFY(isMonochrome(button->glyph()));
    // The second report has to undo the first, so the glyph follows the state and does not latch.
    sendPiece(report + "0");
    QVERIFY(!isMonochrome(button->glyph()));
}

void TestClientLink::linkEnds_data() {
    QTest::addColumn<bool>("serverCloses");
    QTest::newRow("the server closes") << true;
    QTest::newRow("the operator clears the box") << false;
}

void TestClientLink::linkEnds() {
    QFETCH(bool, serverCloses);
    TForm1& f = *m_form;
    connectLink();
    if (serverCloses)
        m_peer->disconnectFromHost();
    else
        f.CheckBox5->setChecked(false);
    // Closing takes a few turns of the event loop whichever side began it, so the state is awaited
    // before the window is checked.
    QTRY_COMPARE_WITH_TIMEOUT(f.clientSocket().state(), QAbstractSocket::UnconnectedState, 5000);
    // On the row where the server closes, the form must untick the box by itself.
    QVERIFY(!f.CheckBox5->isChecked());
    QVERIFY(f.SpeedButton1->isEnabled());
    QVERIFY(!f.ClientLinkUp);
    QCOMPARE(f.StatusBar1->panelText(1), QStringLiteral("Отключен"));
    // The last entry is taken because the connection was logged before it. The log names the peer;
    // the panel does not.
    QCOMPARE(m_dir->entries().last(),
             entry(QStringLiteral("Отключился от: 127.0.0.1 (127.0.0.1)")));
    QVERIFY(m_dialogs.errors.isEmpty());

    // Commands no longer go over the link, and none is kept for later.
    if (!serverCloses) {
        // The peer must have seen the close first, so the command below is sent with both ends
        // down. It must not open a new connection either.
        QTRY_COMPARE_WITH_TIMEOUT(m_peer->state(), QAbstractSocket::UnconnectedState, 5000);
        f.SendCmd0(QStringLiteral("G1;1;1;1;1;1"));
        QVERIFY(!m_server.waitForNewConnection(100));
    }
}

void TestClientLink::refusedConnection() {
    SKIP_WITHOUT_PORT(kClosedPort);
    TForm1& f = *m_form;
    // Overrides the port set by init; the test's server goes on listening on the other one.
    f.UpDown1->setPosition(kClosedPort); // nothing listens there
    f.CheckBox5->setChecked(true);
    QTRY_COMPARE_WITH_TIMEOUT(m_dialogs.errors.size(), 1, 5000);
    QVERIFY(!m_dialogs.errors[0].isEmpty());
    QVERIFY(!f.ClientLinkUp);
    QVERIFY(f.CheckBox5->isChecked()); // until the operator clears it
    // A connection that never came up leaves no entry, neither for a start nor for an end.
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
    // Thirteen characters are cut to pos_set[X, so the watcher's field keeps its 0 even though the
    // watched console had the whole report.
    QTest::newRow("set position") << QByteArray("pos_set[X]=55") << "Edit56"
                                  << "0"; // cut to nine
    QTest::newRow("heater") << QByteArray("T[0]=215") << "Edit30"
                            << "215";
}

void TestClientLink::twoConsoles() {
    QFETCH(QByteArray, report);
    QFETCH(QString, readout);
    QFETCH(QString, text);
    SKIP_WITHOUT_PORT(kRelayPort);
    // Both consoles use the same dialogs and the same work directory, so entries of either one
    // land in the one log.
    TForm1 watched;
    watched.setDialogs(&m_dialogs);
    // The relay has to be listening before the watcher ticks its own box, or the connection would
    // be refused.
    watched.UpDown2->setPosition(kRelayPort);
    watched.CheckBox6->setChecked(true);
    TForm1& watcher = *m_form;
    watcher.UpDown1->setPosition(kRelayPort);
    watcher.CheckBox5->setChecked(true);
    // The two sides notice the connection at different moments. A report fed in before both flags
    // are up might reach nobody.
    QTRY_VERIFY_WITH_TIMEOUT(watcher.ClientLinkUp && watched.ServerRelayOn, 5000);

    feedReport(watched, report);
    QTRY_COMPARE_WITH_TIMEOUT(watcher.reportLines(), 1, 5000);
    QCOMPARE(watcher.control<QLineEdit>(readout.toLatin1().constData())->text(), text);
    QCOMPARE(watcher.RichEdit1->lastLine(), QString::fromLatin1(report.left(9)));

    // The watcher's command reaches the watched console's log only.
    watcher.SendCmd0(QStringLiteral("G1;1;2;3;4;5"));
    const QByteArray logged = "[127.0.0.1] G1;1;2;3;4;5";
    QTRY_VERIFY_WITH_TIMEOUT(m_dir->entries().contains(logged), 5000);
    // The count is still the one report fed in above: a watcher's text is not taken as a report
    // from the machine.
    QCOMPARE(watched.reportLines(), 1);
}

// The forms are widgets, so this test needs the full application and not the guiless one.
QTEST_MAIN(TestClientLink)
#include "test_client_link.moc"
