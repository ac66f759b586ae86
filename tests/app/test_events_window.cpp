// Events in the window, from report lines on the controller's pseudo-terminal:
// a red line in the receive view, the newest in the status bar with the last
// ten in its tooltip, eventRaised for the desktop and the broker, and never a
// box (the fake dialogs would count one).
#include "app/Palette.h"
#include "tests/support/ConsoleFixture.h"
#include "tests/support/FakeDialogs.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

// Plays the controller by writing report lines into a pseudo-terminal and checks what the window
// makes of them. init() starts a fresh console with fake dialogs for each test and cleanup() stops
// it, so no event or note carries over. Most tests follow one path: attach a spy to eventRaised,
// write reports, wait for the expected count of signals, then compare the note, its tooltip and
// the red lines. The spy has to be attached before the write, or an early event could be missed.
// The heater limit usage test instead runs the console program as a separate process and judges
// its exit code and error output.
class TestEventsWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { m_console.useHome(); }
    void init();
    // The console stops before the dialogs are reset, so a box shown during the stop is not
    // counted against the next test.
    void cleanup() {
        m_console.stop();
        m_dialogs = FakeDialogs();
    }
    void eachEventIsARedLineAndTheStatusBarsNewest_data();
    void eachEventIsARedLineAndTheStatusBarsNewest();
    void theTooltipListsTheLastTen();
    void aLostPortIsAnEvent();
    void aSilentControllerIsAnEvent();
    void aChatteringEndStopIsSaidOnceAndThenWithItsCount();
    void theJogKeysNoteAndTheEventShareTheRoomNewestOnTop();
    void aHeaterLimitThatIsNoTemperatureIsAUsageError_data();
    void aHeaterLimitThatIsNoTemperatureIsAUsageError();

private:
    // Looked up on each call rather than kept, because every test has a window of its own.
    QLabel* note() const { return m_console.ui->control<QLabel>("EventNote"); }
    // Collects the lines in the event colour, oldest first. Lines about a command that was sent
    // are left out even when they have that colour, so the result can be compared with the events
    // a test provoked.
    QStringList redLines() const {
        QStringList out;
        const LogView* view = m_console.ui->RichEdit1;
        for (int i = 0; i < view->lineCount(); ++i)
            if (view->lineColor(i) == QColor(palette::kEvent) &&
                !view->lineText(i).startsWith(QStringLiteral("Команда передана")))
                out << view->lineText(i);
        return out;
    }

    ConsoleFixture m_console;
    // The window holds a pointer to this object from init() on, so it must stay in place until
    // cleanup() has stopped the console.
    FakeDialogs m_dialogs;
};

void TestEventsWindow::init() {
    m_console.start(QStringLiteral("COM4"), ConsoleStart{false, {}, true, [this](TForm1Probe& ui) {
                                                             ui.form().setDialogs(&m_dialogs);
                                                         }});
}

void TestEventsWindow::eachEventIsARedLineAndTheStatusBarsNewest_data() {
    QTest::addColumn<double>("limit"); // 0: none
    QTest::addColumn<QByteArray>("reports");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");

    // The first report only sets the state to compare with. Here 0 is the start, the change to 1
    // is the event, and the repeated 1 adds nothing.
    QTest::newRow("an end-stop trips")
        << 0.0 << QByteArray("X_MAX=0\rX_MAX=1\rX_MAX=1\r") << "end_stop_tripped"
        << QString::fromUtf8("Сработал концевик X_MAX");
    // Starting at 1 raises no trip; only the change to 0 counts, so one event is expected, not
    // two.
    QTest::newRow("an end-stop clears")
        << 0.0 << QByteArray("Y_MIN=1\rY_MIN=0\r") << "end_stop_cleared"
        << QString::fromUtf8("Концевик Y_MIN отпущен");
    // 240 is below the limit of 250, 251 crosses it and 252 is still above, so the single event
    // carries 251.0, the reading that crossed.
    QTest::newRow("a heater passes its limit")
        << 250.0 << QByteArray("T[0]=240\rT[0]=251\rT[0]=252\r") << "heater_over_limit"
        << QString::fromUtf8("Нагреватель T[0]: 251.0 °C, выше предела 250.0 °C");
}

void TestEventsWindow::eachEventIsARedLineAndTheStatusBarsNewest() {
    QFETCH(double, limit);
    QFETCH(QByteArray, reports);
    QFETCH(QString, kind);
    QFETCH(QString, text);
    if (limit > 0)
        m_console.form->setHeaterLimit(limit);
    QSignalSpy raised(m_console.form.get(), &TForm1::eventRaised);
    QVERIFY(m_console.pty->write(reports));
    QTRY_COMPARE_WITH_TIMEOUT(raised.size(), 1, 5000);
    const auto event = raised[0][0].value<events::Event>();
    QCOMPARE(QString::fromLatin1(events::name(event.kind)), kind);
    QCOMPARE(event.text, text);
    QCOMPARE(redLines(), QStringList{text});
    QVERIFY(note()->isVisible());
    QCOMPARE(note()->text(), text);
    QCOMPARE(note()->palette().color(QPalette::WindowText), QColor(palette::kEvent));
    QVERIFY(note()->toolTip().endsWith(text));
    // The wait above ends at the first signal, so this pause gives a repeated event time to show
    // up before the count is checked again.
    QTest::qWait(300);
    QCOMPARE(raised.size(), 1); // once for the condition
    QVERIFY(m_dialogs.errors.isEmpty() && m_dialogs.messages.empty());
}

void TestEventsWindow::theTooltipListsTheLastTen() {
    // Each end-stop is its own condition: twelve events in a moment.
    QByteArray reports;
    // Each stop goes from 0 to 1, which makes six trips; the second loop takes them back to 0 for
    // six clears.
    for (const char* stop : {"X_MIN", "X_MAX", "Y_MIN", "Y_MAX", "Z_MIN", "Z_MAX"})
        reports += QByteArray(stop) + "=0\r" + stop + "=1\r";
    for (const char* stop : {"X_MIN", "X_MAX", "Y_MIN", "Y_MAX", "Z_MIN", "Z_MAX"})
        reports += QByteArray(stop) + "=0\r";
    QSignalSpy raised(m_console.form.get(), &TForm1::eventRaised);
    QVERIFY(m_console.pty->write(reports));
    QTRY_COMPARE_WITH_TIMEOUT(raised.size(), 6, 5000); // the clears are held: said at once before
    QTRY_COMPARE_WITH_TIMEOUT(raised.size(), 12, 10000);
    const QStringList tip = note()->toolTip().split(QLatin1Char('\n'));
    // Twelve events leave ten lines, newest first: the clear of Z_MAX is on top, and the trips of
    // X_MIN and X_MAX have dropped out, so the trip of Y_MIN is last. The receive view still has
    // all twelve.
    QCOMPARE(tip.size(), 10);
    QVERIFY2(tip.first().contains(QStringLiteral("Z_MAX")), qPrintable(tip.first()));
    QVERIFY2(tip.last().contains(QStringLiteral("Y_MIN")), qPrintable(tip.last()));
    QCOMPARE(redLines().size(), 12);
}

void TestEventsWindow::aLostPortIsAnEvent() {
    QSignalSpy raised(m_console.form.get(), &TForm1::eventRaised);
    // Closing the controller's side is the loss itself; the event names the port that init()
    // opened.
    m_console.pty->closeMaster();
    QTRY_COMPARE_WITH_TIMEOUT(raised.size(), 1, 5000);
    const auto event = raised[0][0].value<events::Event>();
    QCOMPARE(event.kind, events::Kind::PortLost);
    QCOMPARE(note()->text(), QString::fromUtf8("Порт COM4 потерян"));
    QVERIFY(m_dialogs.errors.isEmpty() && m_dialogs.messages.empty());
}

void TestEventsWindow::aSilentControllerIsAnEvent() {
    m_console.form->setStaleAfter(std::chrono::milliseconds(300));
    QSignalSpy raised(m_console.form.get(), &TForm1::eventRaised);
    QVERIFY(m_console.pty->write("X_POS=1\r"));
    QTRY_COMPARE_WITH_TIMEOUT(raised.size(), 1, 5000);
    QCOMPARE(raised[0][0].value<events::Event>().kind, events::Kind::ControllerSilent);
    QCOMPARE(note()->text(), QString::fromUtf8("Контроллер молчит дольше 0.3 с"));
    QTest::qWait(600);
    QCOMPARE(raised.size(), 1); // once while it lasts
    QVERIFY(m_console.pty->write("X_POS=2\r"));
    // The 100 ms stay well within the 300 ms limit, so a second silence, which would be a new
    // event, cannot yet be due.
    QTest::qWait(100);
    QCOMPARE(raised.size(), 1); // a report is no event
}

void TestEventsWindow::aChatteringEndStopIsSaidOnceAndThenWithItsCount() {
    QSignalSpy raised(m_console.form.get(), &TForm1::eventRaised);
    QVERIFY(m_console.pty->write("Z_MIN=0\r"));
    // Five changes follow the starting 0. The first trip is said at once and the other four are
    // held, hence a count of 4 in the summary, whose kind is that of the last state, tripped.
    QVERIFY(m_console.pty->write("Z_MIN=1\rZ_MIN=0\rZ_MIN=1\rZ_MIN=0\rZ_MIN=1\r"));
    QTRY_COMPARE_WITH_TIMEOUT(raised.size(), 1, 5000);
    QTest::qWait(1000);
    QCOMPARE(raised.size(), 1);
    // The window's timer says the held ones when the quiet is over.
    QTRY_COMPARE_WITH_TIMEOUT(raised.size(), 2, 10000);
    const auto summary = raised[1][0].value<events::Event>();
    QCOMPARE(summary.kind, events::Kind::EndStopTripped);
    QCOMPARE(summary.count, 4);
    QVERIFY2(note()->text().startsWith(QString::fromUtf8("Сработал концевик Z_MIN (")),
             qPrintable(note()->text()));
}

void TestEventsWindow::theJogKeysNoteAndTheEventShareTheRoomNewestOnTop() {
    auto* jog = m_console.ui->control<QLabel>("JogNote");
    QVERIFY(jog);
    QVERIFY(m_console.pty->write("X_MIN=0\rX_MIN=1\r"));
    QTRY_VERIFY_WITH_TIMEOUT(note()->isVisible(), 5000);
    // childAt() returns the topmost visible child at that point, so it tells which of two
    // overlapping labels the operator sees.
    const auto onTop = [this] { return m_console.ui->StatusBar1->childAt(700, 5); };
    QCOMPARE(onTop(), note());
    m_console.form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_console.form.get()));
    m_console.form->setFocus();
    QTRY_VERIFY_WITH_TIMEOUT(m_console.form->hasFocus(), 2000);
    for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
        QKeyEvent key(type, Qt::Key_J, Qt::ControlModifier);
        // The timestamps are set by hand, making the key press 80 ms long however slowly the test
        // runs.
        key.setTimestamp(type == QEvent::KeyPress ? 1000 : 1080);
        QApplication::sendEvent(m_console.form.get(), &key);
    }
    QTRY_COMPARE_WITH_TIMEOUT(onTop(), jog, 2000);
    // A different end-stop from the first one, since another change of X_MIN so soon could be held
    // back instead of said at once.
    QVERIFY(m_console.pty->write("X_MAX=0\rX_MAX=1\r"));
    QTRY_COMPARE_WITH_TIMEOUT(onTop(), note(), 5000);
}

void TestEventsWindow::aHeaterLimitThatIsNoTemperatureIsAUsageError_data() {
    QTest::addColumn<QString>("limit");
    QTest::addColumn<int>("status");
    QTest::newRow("a word") << "hot" << 2;
    QTest::newRow("zero") << "0" << 2;
    QTest::newRow("below zero") << "-5" << 2;
    QTest::newRow("past any heater") << "5000" << 2;
    QTest::newRow("a temperature, with --version to end at once") << "250.5" << 0;
}

void TestEventsWindow::aHeaterLimitThatIsNoTemperatureIsAUsageError() {
    QFETCH(QString, limit);
    QFETCH(int, status);
    QProcess program;
    QStringList arguments{QStringLiteral("--heater-limit"), limit};
    // An accepted limit would let the program go on running, so this row needs --version to make
    // it exit; the refused values must end it on their own.
    if (status == 0)
        arguments << QStringLiteral("--version");
    program.start(QStringLiteral(CNC_CONSOLE), arguments);
    QVERIFY(program.waitForFinished(20000));
    QCOMPARE(program.exitCode(), status);
    const QString said = QString::fromLocal8Bit(program.readAllStandardError());
    QCOMPARE(said.contains(QStringLiteral("--heater-limit")), status != 0);
}

QTEST_MAIN(TestEventsWindow)
#include "test_events_window.moc"
