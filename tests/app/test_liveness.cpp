// A value shows whether it is live: the window on a controller's
// pseudo-terminal (and on a client link the test holds), each look by the
// read-out's pixels, the indicator's picture and the tooltip: never reported,
// live, port closed, device lost, link dropped, silent past --stale-after;
// back to live on the first fresh report. A line glued across a close is
// shown and not believed, and the graph leaves a gap where values were not live.
#include "app/GraphWindow.h"
#include "app/Palette.h"
#include "app/TForm1.h"
#include "app/TForm1Layout.h"
#include "protocol/Quantities.h"
#include "tests/support/ConsoleFixture.h"
#include "tests/support/FakeDialogs.h"
#include "tests/support/RelayTestSupport.h"
#include "widgets/Glyphs.h"
#include "widgets/LogView.h"
#include "widgets/Widgets.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineSeries>
#include <QPushButton>
#include <QRegularExpression>
#include <QTcpServer>
#include <QtTest>

using Panel = StatusBar::Panel;

namespace {

// Each test opens the pseudo-terminal under this one name; the device-loss case creates a second
// one with the same name, so that a click on the port button can find it again.
const QString kPortName = QStringLiteral("COM8");
constexpr quint16 kLinkPort = 1007;
// Both prefixes end in a space. saysWhen() puts its own space before the time, so kReported is
// trimmed when the time follows it directly, while kNotLive is followed by a reason and is used as
// it stands.
const QString kNotLive = QStringLiteral("Не обновляется: ");
const QString kReported = QStringLiteral("Последний отчёт: ");

// The read-out's ground as painted, at the right of its box where no value
// of a few digits reaches.
QRgb groundOf(Readout* readout) {
    // Grabbing renders the widget, so the check covers what is painted and not merely what the
    // palette holds. A picture 100 by 24 is sampled at (92, 12).
    const QImage picture = readout->grab().toImage();
    return picture.pixel(picture.width() - 8, picture.height() / 2);
}

// The tooltip says why, and when to the second.
bool saysWhen(const QString& toolTip, const QString& why) {
    // The reason is escaped, so its punctuation matches literally, and the pattern may sit
    // anywhere in the text: "порт закрыт в 12:34:56" passes, the same words without seconds do
    // not.
    return QRegularExpression(QRegularExpression::escape(why) +
                              QStringLiteral(" \\d\\d:\\d\\d:\\d\\d"))
        .match(toolTip)
        .hasMatch();
}

} // namespace

// Each test calls start() for itself, and cleanup() stops the console after every test function
// and every data row. The checks rest on two witnesses, a numeric read-out fed by X_POS and an
// indicator fed by X_MIN, because the two show muting in different ways: one by its ground and
// text colour, the other by a faded picture.
class TestLiveness : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void neverReportedThenLive();
    void endOfTheSourceMutes_data();
    void endOfTheSourceMutes();
    void droppedLinkMutes();
    void lineGluedAcrossACloseIsNotBelieved();
    void graphLeavesTheGap();

private:
    void start(std::chrono::milliseconds staleAfter = std::chrono::milliseconds(0));
    // Writes report lines and waits until the read-outs show them.
    void report(const QByteArray& lines, int count = 1);
    void verifyLive(const char* what);
    void verifyMuted(const char* what);
    Readout* x() const { return m_console.ui->control<Readout>("Edit7"); }
    // Found through the quantity it shows, not by a control name, so the test follows the layout
    // if the indicator moves to another button.
    SpeedButton* xMin() const {
        return m_console.ui->shownBy<SpeedButton>(quantities::find("x_min"));
    }
    // The picture expected while X_MIN is 0, read from the control that the layout row names as
    // its source. The tests therefore make X_MIN=0 the last report before comparing pictures.
    QImage xMinNormal() const {
        const layout::ShownRow& row = layout::kShown[layout::shownRow("x_min")];
        return m_console.ui->control<SpeedButton>(row.normalPicture)->glyph();
    }

    ConsoleFixture m_console;
    // Ground of a live read-out, set anew by start(); verifyLive() depends on it.
    QRgb m_liveGround = 0;
};

void TestLiveness::initTestCase() {
    m_console.useHome();
}

void TestLiveness::cleanup() {
    m_console.stop();
}

void TestLiveness::start(std::chrono::milliseconds staleAfter) {
    m_console.start(kPortName, {false, {}, false, [staleAfter](TForm1Probe& ui) {
                                    ui.form().setStaleAfter(staleAfter);
                                }});
    // Asked of the application for this widget's class, not of the widget: the read-out is already
    // muted at this point, so its own palette could give the muted colour.
    m_liveGround = QApplication::palette(x()).color(QPalette::Base).rgb();
    // If the two grounds were equal, the pixel checks could not tell live from muted and would
    // prove nothing.
    QVERIFY(m_liveGround != palette::kMutedGround);
}

// count is the number of lines that the written bytes complete, not the number of writes:
// "X_POS=12\rX_MIN=0\r" needs 2, and a lone "7\r" that finishes an earlier fragment needs 1. The
// running total is read before writing, so a quick arrival isn't missed. Counting alone is not
// enough, as the read-outs change with the frame, hence the second wait.
void TestLiveness::report(const QByteArray& lines, int count) {
    const qint64 before = m_console.ui->reportLines();
    QVERIFY(m_console.pty->write(lines));
    QTRY_COMPARE_WITH_TIMEOUT(m_console.ui->reportLines(), before + count, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!m_console.ui->framePending(), 5000);
}

// Needs both X_POS and X_MIN=0 reported since the source last started; with only one of them
// fresh, the other widget fails the check.
void TestLiveness::verifyLive(const char* what) {
    QVERIFY2(groundOf(x()) == m_liveGround, what);
    QCOMPARE(x()->palette().color(QPalette::Text), QColor(palette::kXReadout));
    QVERIFY2(x()->toolTip().contains(kReported), qPrintable(x()->toolTip()));
    QVERIFY2(!x()->toolTip().contains(kNotLive), qPrintable(x()->toolTip()));
    QCOMPARE(xMin()->glyph(), xMinNormal());
    QVERIFY2(!xMin()->toolTip().contains(kNotLive), qPrintable(xMin()->toolTip()));
}

void TestLiveness::verifyMuted(const char* what) {
    QVERIFY2(groundOf(x()) == palette::kMutedGround, what);
    QCOMPARE(x()->palette().color(QPalette::Text), QColor(palette::kMutedText));
    QVERIFY2(x()->toolTip().contains(kNotLive), qPrintable(x()->toolTip()));
    // The expected picture is faded here from the normal one, so an indicator muted while showing
    // its other picture would not match.
    QCOMPARE(xMin()->glyph(), faded(xMinNormal(), palette::kMutedGround));
    QVERIFY2(xMin()->toolTip().contains(kNotLive), qPrintable(xMin()->toolTip()));
}

void TestLiveness::neverReportedThenLive() {
    start();
    // Before any report, and with the port open but silent: the layout's "0",
    // muted, and nothing is known.
    for (const bool open : {false, true}) {
        // The first pass looks at the window with the port closed, the second after opening it.
        // Both must look the same, since opening alone reports nothing.
        if (open) {
            QTest::mouseClick(m_console.ui->SpeedButton1, Qt::LeftButton);
            QVERIFY(m_console.ui->link().isOpen());
        }
        QCOMPARE(x()->text(), QStringLiteral("0"));
        verifyMuted("never reported");
        // Matching at the end shows that no time follows the reason.
        QVERIFY2(x()->toolTip().endsWith(kNotLive + QStringLiteral("нет данных")),
                 qPrintable(x()->toolTip()));
        QVERIFY(!x()->toolTip().contains(kReported));
    }
    report("X_POS=12\rX_MIN=0\r", 2);
    QCOMPARE(x()->text(), QStringLiteral("12"));
    verifyLive("reported");
    // One quantity's report makes that one live, no other.
    auto* y = m_console.ui->control<Readout>("Edit8");
    QCOMPARE(groundOf(y), palette::kMutedGround);
    QVERIFY(y->toolTip().contains(QStringLiteral("нет данных")));
    // The tooltip's time is the report's, worked out when it is shown.
    QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), x()->mapToGlobal(QPoint(2, 2)));
    // sendEvent() delivers before it returns, so the refreshed text can be read on the next line.
    QCoreApplication::sendEvent(x(), &help);
    QVERIFY2(saysWhen(x()->toolTip(), kReported.trimmed()), qPrintable(x()->toolTip()));
}

// "end" selects how the source stops and also whether the port must be reopened afterwards; "why"
// is the tooltip wording that comes just before the time.
void TestLiveness::endOfTheSourceMutes_data() {
    QTest::addColumn<QString>("end");
    QTest::addColumn<QString>("why");
    QTest::newRow("the operator closes the port") << "close"
                                                  << "порт закрыт в";
    QTest::newRow("the device goes away") << "loss"
                                          << "связь потеряна в";
    QTest::newRow("the controller is silent past --stale-after") << "silence"
                                                                 << "контроллер молчит с";
}

void TestLiveness::endOfTheSourceMutes() {
    QFETCH(QString, end);
    QFETCH(QString, why);
    // Only the silence row gets a limit. The live check after the report has to finish within
    // those 400 ms, while the wait for muting allows up to 5000.
    start(end == QLatin1String("silence") ? std::chrono::milliseconds(400)
                                          : std::chrono::milliseconds(0));
    QTest::mouseClick(m_console.ui->SpeedButton1, Qt::LeftButton);
    QVERIFY(m_console.ui->link().isOpen());
    // X_MIN goes to 1 and back to 0, so three lines are counted and the indicator ends on its
    // normal picture.
    report("X_POS=12\rX_MIN=1\rX_MIN=0\r", 3);
    verifyLive("reported");

    if (end == QLatin1String("close")) {
        QTest::mouseClick(m_console.ui->SpeedButton1, Qt::LeftButton);
        QVERIFY(!m_console.ui->link().isOpen());
        verifyMuted("closed"); // at once, not a frame later
    } else if (end == QLatin1String("loss")) {
        m_console.pty->closeMaster();
        // The button releasing itself is the sign that the window has noticed the loss; muting is
        // checked only after that.
        QTRY_VERIFY_WITH_TIMEOUT(!m_console.ui->SpeedButton1->isChecked(), 5000);
        verifyMuted("lost");
    } else {
        // Silence changes neither the button nor the link, so the painted ground itself is what is
        // waited for.
        QTRY_VERIFY_WITH_TIMEOUT(groundOf(x()) == palette::kMutedGround, 5000);
        verifyMuted("silent");
        const QString panel = m_console.ui->StatusBar1->panelText(Panel::Port);
        QVERIFY2(saysWhen(panel, QStringLiteral("Контроллер молчит с")), qPrintable(panel));
        QVERIFY(m_console.ui->link().isOpen());
    }
    QCOMPARE(x()->text(), QStringLiteral("12")); // kept, as the layout has it
    QVERIFY2(saysWhen(x()->toolTip(), kNotLive + why), qPrintable(x()->toolTip()));
    // Muting adds a reason but keeps the time of the last report beside it.
    QVERIFY2(saysWhen(x()->toolTip(), kReported.trimmed()), qPrintable(x()->toolTip()));
    QVERIFY2(saysWhen(xMin()->toolTip(), kNotLive + why), qPrintable(xMin()->toolTip()));

    // Back: a fresh start of the source is not yet a report; the first
    // report of each quantity is.
    if (end == QLatin1String("loss"))
        m_console.pty = std::make_unique<PtyController>(m_console.portsDir(), kPortName);
    // After silence the port is still open, and a click would close it; that row goes straight on
    // to the next report.
    if (end != QLatin1String("silence")) {
        QTest::mouseClick(m_console.ui->SpeedButton1, Qt::LeftButton);
        QVERIFY(m_console.ui->link().isOpen());
        verifyMuted("reopened, not yet reported");
    }
    // Only X_POS is sent, to show that each quantity recovers by its own report: the read-out
    // turns live while the indicator stays faded until X_MIN arrives.
    report("X_POS=13\r");
    QCOMPARE(x()->text(), QStringLiteral("13"));
    QCOMPARE(groundOf(x()), m_liveGround);
    QVERIFY(!x()->toolTip().contains(kNotLive));
    QCOMPARE(xMin()->glyph(), faded(xMinNormal(), palette::kMutedGround)); // not reported yet
    report("X_MIN=0\r");
    verifyLive("reported again");
    if (end == QLatin1String("silence")) {
        QVERIFY(!m_console.ui->StatusBar1->panelText(Panel::Port)
                     .contains(QStringLiteral("Контроллер молчит")));
    }
}

void TestLiveness::droppedLinkMutes() {
    SKIP_WITHOUT_PORT(kLinkPort);
    QTcpServer relay;
    QVERIFY(relay.listen(QHostAddress::LocalHost, kLinkPort));
    FakeDialogs boxes;
    start();
    m_console.form->setDialogs(&boxes);
    m_console.ui->UpDown1->setPosition(kLinkPort);
    m_console.ui->CheckBox5->setChecked(true);
    QVERIFY(relay.waitForNewConnection(5000));
    std::unique_ptr<QTcpSocket> peer(relay.nextPendingConnection());
    // The server is the parent of the sockets it hands out. Detaching leaves the unique_ptr as
    // sole owner.
    peer->setParent(nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(m_console.ui->UplinkUp(), 5000);

    // The counterpart of report() for the link. A line ending in "\r\n" counts once, so two such
    // lines raise the total by 2. The frame is drawn directly instead of being waited for.
    const auto send = [&](const QByteArray& lines, int count) {
        const qint64 before = m_console.ui->reportLines();
        peer->write(lines);
        QVERIFY(peer->waitForBytesWritten(5000));
        QTRY_COMPARE_WITH_TIMEOUT(m_console.ui->reportLines(), before + count, 5000);
        m_console.ui->drawFrame();
    };
    send("X_POS=21\r\nX_MIN=0\r\n", 2);
    verifyLive("reported over the link");
    peer->disconnectFromHost();
    QTRY_VERIFY_WITH_TIMEOUT(!m_console.ui->UplinkUp(), 5000);
    // The box must have cleared itself before it is ticked again below: setChecked(true) on a
    // ticked box changes nothing and would start no new connection.
    QTRY_VERIFY_WITH_TIMEOUT(!m_console.ui->CheckBox5->isChecked(), 5000);
    verifyMuted("link dropped");
    QCOMPARE(x()->text(), QStringLiteral("21"));
    QVERIFY2(
        saysWhen(x()->toolTip(), kNotLive + QStringLiteral("связь с другим пультом прервана в")),
        qPrintable(x()->toolTip()));

    m_console.ui->CheckBox5->setChecked(true);
    QVERIFY(relay.waitForNewConnection(5000));
    peer.reset(relay.nextPendingConnection());
    peer->setParent(nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(m_console.ui->UplinkUp(), 5000);
    verifyMuted("linked again, not yet reported");
    send("X_POS=22\r\nX_MIN=0\r\n", 2);
    verifyLive("reported over the link again");
    m_console.ui->CheckBox5->setChecked(false);
    // The fake dialogs end with this function, while the console is stopped only in cleanup(), so
    // the form's pointer to them is cleared first.
    m_console.form->setDialogs(nullptr);
}

void TestLiveness::lineGluedAcrossACloseIsNotBelieved() {
    start();
    QTest::mouseClick(m_console.ui->SpeedButton1, Qt::LeftButton);
    report("X_POS=5\r");
    QVERIFY(m_console.pty->write("X_POS=77"));
    // "X_POS=77" has 8 characters and no line end. Waiting until all 8 are held makes sure the
    // fragment arrived before the close, not after the reopening.
    QTRY_COMPARE_WITH_TIMEOUT(m_console.ui->LineLen(), 8, 5000);
    QTest::mouseClick(m_console.ui->SpeedButton1, Qt::LeftButton);
    QTest::mouseClick(m_console.ui->SpeedButton1, Qt::LeftButton);
    QVERIFY(m_console.ui->link().isOpen());
    // Completes the held fragment to "X_POS=777", which counts as one line although its start came
    // from the previous opening.
    report("7\r");
    // The view shows the line as it came; no read-out takes it.
    QCOMPARE(m_console.ui->RichEdit1->lastLine(), QStringLiteral("X_POS=777"));
    QCOMPARE(x()->text(), QStringLiteral("5"));
    QCOMPARE(groundOf(x()), palette::kMutedGround);
    // The graph must not take 777 either: its last sample is absent or still the 5 from before the
    // close.
    QVERIFY(!m_console.ui->graphData().trace(quantities::find("x")).last() ||
            m_console.ui->graphData().trace(quantities::find("x")).last()->value == 5);
    // The next line is this opening's own.
    report("X_POS=8\r");
    QCOMPARE(x()->text(), QStringLiteral("8"));
    QCOMPARE(groundOf(x()), m_liveGround);

    // "Очистка" drops a glued start with the rest: what follows is believed.
    QVERIFY(m_console.pty->write("X_POS=66"));
    QTRY_COMPARE_WITH_TIMEOUT(m_console.ui->LineLen(), 8, 5000);
    QTest::mouseClick(m_console.ui->SpeedButton1, Qt::LeftButton);
    QTest::mouseClick(m_console.ui->SpeedButton1, Qt::LeftButton);
    // Without this click the held "X_POS=66" would be joined to the next line, giving
    // "X_POS=66X_POS=9".
    QTest::mouseClick(m_console.ui->control<QPushButton>("Button3"), Qt::LeftButton);
    report("X_POS=9\r");
    QCOMPARE(x()->text(), QStringLiteral("9"));
}

void TestLiveness::graphLeavesTheGap() {
    start();
    const std::size_t t = quantities::find("t");
    QTest::mouseClick(m_console.ui->SpeedButton1, Qt::LeftButton);
    report("T[0]=100\r");
    report("T[0]=101\r");
    QTest::mouseClick(m_console.ui->SpeedButton1, Qt::LeftButton);
    QTest::qWait(20);
    QTest::mouseClick(m_console.ui->SpeedButton1, Qt::LeftButton);
    report("T[0]=110\r");
    report("T[0]=111\r");
    const TimeSeries& trace = m_console.ui->graphData().trace(t);
    // One close and reopening between the samples 101 and 110 makes exactly one gap.
    QCOMPARE(trace.gaps().size(), std::size_t(1));

    m_console.ui->showGraph(GraphTab::Heaters);
    GraphWindow* graph = m_console.ui->graphWindow();
    QVERIFY(graph);
    graph->redraw();
    // Two pieces: before the close, and from the first fresh sample on; no
    // series joins 101 to 110.
    const std::vector<QLineSeries*>& earlier = graph->earlierPieces(t);
    // One gap splits the trace in two: one earlier piece, and the current series that
    // traceSeries() returns.
    QCOMPARE(earlier.size(), std::size_t(1));
    QVERIFY(earlier[0]->isVisible());
    QList<qreal> before, after;
    for (const QPointF& p : earlier[0]->points())
        before << p.y();
    for (const QPointF& p : graph->traceSeries(t)->points())
        after << p.y();
    // Whole lists are compared, so an extra, repeated or misplaced point at the break fails as
    // well as a missing one.
    QCOMPARE(before, (QList<qreal>{100, 101}));
    QCOMPARE(after, (QList<qreal>{110, 111}));
    graph->close();
}

// Supplies main() with a QApplication, which the widgets need, and runs the private slots. The
// class is declared in a .cpp file, so its moc output is included below.
QTEST_MAIN(TestLiveness)
#include "test_liveness.moc"
