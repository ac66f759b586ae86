/*
 * Exercises the preview window TForm2 from the operator's side and compares its log, path, picture
 * and timer with values worked out by hand. Command text enters through DrawCmd1 or by typing into
 * Edit2, the reader consumes it at ReadPos on Timer1 ticks or Button9 clicks, and a finished
 * command becomes a step in path(), which PathImage draws. init gives each test row a new window
 * and empty fake dialogs, so no input, log or answer carries over. A new window has "Auto" ticked,
 * so tests that step with readAll untick it first, while tests that rely on ticks wait with
 * timerAsleep or a timed retry.
 */
#include "app/Palette.h"
#include "app/PathPicture.h"
#include "app/TForm2.h"
#include "tests/support/PictureChecks.h"
#include "tests/support/TForm2Probe.h"
#include "widgets/Fonts.h"
#include "widgets/LogView.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QtTest>

namespace {

// Answers the open-file dialog instead of an operator.
class FakeDialogs : public Dialogs {
public:
    // Left empty, this stands for a cancelled dialog; a test that wants a chosen file sets it
    // before the click.
    std::optional<QString> answer;
    // Gains one entry per call, so comparing the whole list checks both the filter text and that
    // the dialog was opened exactly once.
    QStringList filters;
    std::optional<QString> openFile(QWidget*, const QString& filter) override {
        filters << filter;
        return answer;
    }
};

// The log colour of a line echoed when text is routed; kRed below marks the lines the reader
// reports while running a command. Checking the colour tells the two sources apart where the text
// alone might not.
const QColor kPurple(palette::kPreviewRouted);
const QColor kRed(palette::kReader);

// Copies the log into a list so that one comparison covers the number of lines, their order and
// their text.
QStringList logLines(const LogView& log) {
    QStringList lines;
    for (int i = 0; i < log.lineCount(); ++i)
        lines << log.lineText(i);
    return lines;
}

// Paints the widget into an image of its own size, so image coordinates equal widget coordinates
// and no window has to be shown. The grey fill comes first so that a pixel the widget fails to
// paint keeps a known colour instead of leftover memory.
QImage render(QWidget& w) {
    QImage image(w.size(), QImage::Format_RGB32);
    image.fill(Qt::gray);
    w.render(&image);
    return image;
}

} // namespace

// QtTest runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot of the same name. The helpers sit outside the slots section so that they are not run as
// tests.
class TestPreviewWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void layout_data();
    void layout();
    void startState();
    void routedLineSteppedByHand();
    void autoReadsOnTimer();
    void routedLineIsReadOneCharacterATick();
    void sleepingTimerWakesForWork_data();
    void sleepingTimerWakesForWork();
    void editKeys_data();
    void editKeys();
    void escapeKeepsReadPos();
    void heldShiftEnterRoutesOnce_data();
    void heldShiftEnterRoutesOnce();
    void typingTakesEffectAtOnce();
    void inputIsBoundedInBytes_data();
    void inputIsBoundedInBytes();
    void routeCostsTheSameWhateverTheInputHolds_data();
    void routeCostsTheSameWhateverTheInputHolds();
    void operatorEditsTheShownEnd();
    void buttons_data();
    void buttons();
    void trackBarScales_data();
    void trackBarScales();
    void picturePixels_data();
    void picturePixels();
    void openDialog_data();
    void openDialog();
    void closeAndRs();
    void writesScreenshot();

private:
    // Steps the reader by hand until the input is used up.
    void readAll();
    // Waits until Timer1 sleeps with "Auto" ticked: what there was is read.
    bool timerAsleep();
    // Routes `bytes` bytes of "G0;1;0" lines (the last one possibly cut);
    // returns what it routed.
    QString fill(qsizetype bytes);

    // Lives for one test row only: init creates it and cleanup drops it while m_dialogs, whose
    // address it was given, still exists.
    std::unique_ptr<TForm2> m_form;
    FakeDialogs m_dialogs;
};

// Runs before every data row. Assigning a fresh FakeDialogs clears the answer and the recorded
// filters but keeps the object's address, and the form gets that address without owning the
// object.
void TestPreviewWindow::init() {
    m_form = std::make_unique<TForm2>();
    m_dialogs = FakeDialogs{};
    m_form->setDialogs(&m_dialogs);
}

void TestPreviewWindow::cleanup() {
    m_form.reset();
}

// Clicks Button9 until nothing is available. The bound turns a reader that stops advancing into a
// failed comparison instead of an endless loop. It is counted from the text shown in Edit2, not
// from the whole input, so with a long input ReadPos has to be near the end first. A command whose
// end has not arrived stays pending: "G;7" without LF leaves CmdState at 2.
void TestPreviewWindow::readAll() {
    // The reader needs at most two steps per character.
    const int bound = 2 * TForm2Probe(*m_form).Edit2->text().size() + 4;
    for (int i = 0; i < bound && TForm2Probe(*m_form).reader().available() > 0; ++i)
        QTest::mouseClick(TForm2Probe(*m_form).Button9, Qt::LeftButton);
}

// qWait runs the event loop, without which no tick could fire. Five seconds is only a ceiling, and
// the final check reads the timer again, so a timer that stops at the last moment still counts as
// asleep. With "Auto" unticked the timer may be stopped with input left unread, so a true result
// means "all read" only while it is ticked.
bool TestPreviewWindow::timerAsleep() {
    QDeadlineTimer deadline(5000);
    while (TForm2Probe(*m_form).Timer1.isActive() && !deadline.hasExpired())
        QTest::qWait(5);
    return !TForm2Probe(*m_form).Timer1.isActive();
}

QString TestPreviewWindow::fill(qsizetype bytes) {
    // The line is 7 ASCII bytes, so a chunk holds 65536 / 7 = 9362 whole lines, or 65534 bytes.
    // Asking for 64 KiB therefore routes one chunk and then the 2 bytes "G0". Asking for 0 skips
    // the loop and returns an empty string.
    const QString line = QStringLiteral("G0;1;0\n");
    const QString chunk = line.repeated(64 * 1024 / int(line.size()));
    QString routed;
    for (qsizetype left = bytes; left > 0; left -= chunk.size()) {
        routed += chunk.left(left);
        // A refusal returns a 7-character word whose length differs from every size the callers
        // ask for, so comparing the result's size with the wanted size also proves that nothing
        // was refused.
        if (!m_form->DrawCmd1(chunk.left(left)))
            return QStringLiteral("refused");
    }
    return routed;
}

void TestPreviewWindow::layout_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");

    struct Row {
        const char* name;
        QRect geometry;
        const char* text;
    };
    // Each row names a child by its object name and gives its place in pixels within its parent.
    // An empty text means either that the box starts empty or that the widget has no text to
    // compare.
    const Row rows[] = {
        {"ScrollBox1", {16, 8, 609, 489}, ""},       {"Button1", {632, 8, 73, 25}, "Открыть"},
        {"Button2", {744, 384, 75, 25}, "Очистить"}, {"Button3", {632, 40, 153, 25}, "Обновить"},
        {"Edit1", {192, 512, 49, 32}, "5"},          {"TrackBar1", {8, 512, 150, 45}, ""},
        {"Memo1", {632, 80, 185, 33}, "Memo1"},      {"Button4", {712, 8, 75, 25}, "Rs"},
        {"Edit2", {264, 512, 353, 21}, ""},          {"RichEdit1", {632, 120, 185, 257}, ""},
        {"Edit3", {264, 536, 121, 21}, ""},          {"Button5", {392, 536, 75, 25}, "Перерисуй"},
        {"Button8", {472, 536, 75, 25}, "Очистка"},  {"Button9", {632, 408, 75, 25}, "SerialRead"},
        {"Edit4", {264, 560, 353, 21}, ""},          {"CheckBox1", {632, 440, 57, 17}, "Auto"},
    };
    for (const Row& r : rows)
        QTest::newRow(r.name) << QString::fromLatin1(r.name) << r.geometry
                              << QString::fromUtf8(r.text);
}

// Looks the widget up by object name, so a renamed or missing child fails at the QVERIFY before it
// is used. No event loop runs between init and these checks, so Edit4 is still empty here; the
// first tick would fill it.
void TestPreviewWindow::layout() {
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    auto* w = m_form->findChild<QWidget*>(name);
    QVERIFY(w);
    QCOMPARE(w->geometry(), geometry);
    // Stays null for a widget of none of the kinds below, and a null QString equals the empty text
    // in its row. QAbstractButton covers the check box as well as the push buttons.
    QString shown;
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        shown = b->text();
    else if (auto* e = qobject_cast<QLineEdit*>(w))
        shown = e->text();
    else if (auto* m = qobject_cast<QPlainTextEdit*>(w))
        shown = m->toPlainText();
    QCOMPARE(shown, text);
}

// Checks what a new window holds before any event is handled: hidden, with "Auto" ticked and the
// timer running.
void TestPreviewWindow::startState() {
    TForm2& f = *m_form;
    TForm2Probe p(f);
    QVERIFY(!f.isVisible());
    QCOMPARE(f.windowTitle(), QStringLiteral("VedUvaz UDI-3D"));
    QCOMPARE(f.size(), QSize(835, 625));
    QVERIFY(p.Timer1.isActive());
    QCOMPARE(p.Timer1.intervalAsDuration(), TForm2::kReaderTick);
    QCOMPARE(TForm2::kReaderTick.count(), 30);
    QVERIFY(p.CheckBox1->isChecked());
    QCOMPARE(p.TrackBar1->value(), 2);
    QCOMPARE(p.TrackBar1->maximum(), 10);
    QCOMPARE(p.TrackBar1->tickPosition(), QSlider::TicksBelow);
    QVERIFY(p.Edit1->font().bold());
    QCOMPARE(p.Edit1->font().pixelSize(), 19);
    // QFontInfo tells which font is really used, not which was asked for, so this also fails when
    // the wanted family cannot be found and another replaces it.
    QCOMPARE(QFontInfo(p.RichEdit1->font()).family(), QString::fromLatin1(fonts::kMono));
    QVERIFY(p.RichEdit1->font().bold());
    QCOMPARE(p.RichEdit1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(p.ScrollBox1->widget(), p.PathImage);
    // The side is 400 plus twice the scale: slider position 2 means scale 5, and 400 + 2 * 5 =
    // 410.
    QCOMPARE(p.PathImage->size(), QSize(410, 410));
    // An empty path still has its start point, so the number of points is the number of steps plus
    // one.
    QCOMPARE(p.PathImage->points().size(), size_t(1));
    // Tab order follows the window's table.
    const char* order[] = {"ScrollBox1", "Button1", "Button2", "Button3",   "Edit1", "TrackBar1",
                           "Memo1",      "Button4", "Edit2",   "RichEdit1", "Edit3", "Button5",
                           "Button8",    "Button9", "Edit4",   "CheckBox1"};
    QStringList expected;
    for (const char* name : order)
        expected << QString::fromLatin1(name);
    // Walk the focus chain once round; inner widgets (scroll bars, viewports) are skipped.
    QStringList chain;
    QWidget* first = f.findChild<QWidget*>(expected.first());
    QWidget* w = first;
    // The focus chain is a ring, so the walk ends when it returns to the first widget; the guard
    // ends it should the ring never lead back there. A name is noted only the first time it is
    // met.
    for (int guard = 0; guard < 200; ++guard) {
        if (expected.contains(w->objectName()) && !chain.contains(w->objectName()))
            chain << w->objectName();
        w = w->nextInFocusChain();
        if (w == first)
            break;
    }
    QCOMPARE(chain, expected);
}

// Follows one line of 7 characters click by click to pin down when it is executed: not when its
// last character is met but one step later.
void TestPreviewWindow::routedLineSteppedByHand() {
    TForm2& f = *m_form;
    TForm2Probe p(f);
    QTest::mouseClick(p.CheckBox1, Qt::LeftButton); // "Auto" off
    QVERIFY(!p.Timer1.isActive());
    f.DrawCmd1(QStringLiteral("G10;20\n"));
    QCOMPARE(p.Edit2->text(), QStringLiteral("G10;20\n"));
    QCOMPARE(p.Edit3->text(), QStringLiteral("G10;20\n"));
    QCOMPARE(p.RichEdit1->lastLine(), QStringLiteral("G10;20")); // shown without its LF
    QCOMPARE(p.RichEdit1->lineColor(0), kPurple);
    // Six clicks take the characters before the LF and the seventh meets the LF. The status then
    // starts with 7 and no step has been added yet; the eighth click runs the command and the
    // status goes back to 0.
    for (int i = 0; i < 7; ++i)
        QTest::mouseClick(p.Button9, Qt::LeftButton);
    QCOMPARE(p.Edit4->text(), QStringLiteral("7G10 20"));
    QCOMPARE(p.path().PathCount, 0);
    QTest::mouseClick(p.Button9, Qt::LeftButton);
    QCOMPARE(logLines(*p.RichEdit1), (QStringList{"G10;20", "Command=G", "X=10 Y=20 ", "Go!"}));
    for (int i = 1; i < 4; ++i)
        QCOMPARE(p.RichEdit1->lineColor(i), kRed);
    QCOMPARE(p.path().PathCount, 1);
    // The step across is the field after the first semicolon, 20. At scale 5 that is 100 pixels
    // from the centre at 205, so x is 305 and y stays at 205.
    QCOMPARE(p.PathImage->points().back(), (preview::PathPoint{305, 205}));
    QCOMPARE(p.Edit4->text(), QStringLiteral("0G10 20"));
}

void TestPreviewWindow::autoReadsOnTimer() {
    TForm2& f = *m_form;
    TForm2Probe p(f);
    f.DrawCmd1(QStringLiteral("G1;2;3\n"));
    QTRY_COMPARE_WITH_TIMEOUT(p.path().PathCount, 1, 5000);
    QCOMPARE(p.path().PathDY[0], 3);
    // The step is added one tick before the LF is used up, so PathCount can already be 1 while a
    // character is still available. That is why this needs a wait of its own.
    QTRY_COMPARE_WITH_TIMEOUT(p.reader().available(), 0, 5000);
}

// The timer sleeps once the input is used up and the status line shown; a
// routed line wakes it, and each tick takes one character as it always did:
// the line of n characters is run at the (n + 1)th tick and used up at the
// (n + 2)th, after which the timer sleeps again.
void TestPreviewWindow::routedLineIsReadOneCharacterATick() {
    TForm2& f = *m_form;
    TForm2Probe p(f);
    QVERIFY(timerAsleep());
    QCOMPARE(p.Edit4->text(), QStringLiteral("00 0")); // the first tick showed the status
    QList<int> readPos;
    QList<int> pathCount;
    // Connected after the window's own handler, and direct connections run in the order they were
    // made, so each entry shows the state after that tick's work.
    connect(&p.Timer1, &QTimer::timeout, &f, [&] {
        readPos << p.reader().ReadPos;
        pathCount << p.path().PathCount;
    });
    f.DrawCmd1(QStringLiteral("G1;2\n"));
    QVERIFY(p.Timer1.isActive());
    QVERIFY(timerAsleep());
    // "G1;2" goes in ticks 1 to 4, giving ReadPos 1 to 4. The LF at index 4 holds ReadPos there
    // for ticks 5 and 6, the step is added in tick 6, and tick 7 moves past the LF to 5.
    QCOMPARE(readPos, (QList<int>{1, 2, 3, 4, 4, 4, 5}));
    QCOMPARE(pathCount, (QList<int>{0, 0, 0, 0, 0, 1, 1}));
    QCOMPARE(p.Edit4->text(), QStringLiteral("0G1 2"));
    // Long enough for three more ticks of 30 ms, had the timer still been running.
    QTest::qWait(100);
    QCOMPARE(readPos.size(), 7); // asleep: no tick more
    QCOMPARE(p.Timer1.intervalAsDuration(), TForm2::kReaderTick);
}

// The sorting rule is whether the action leaves something to do: unread input or an outdated
// status line wakes the timer, while an action that leaves neither must not.
void TestPreviewWindow::sleepingTimerWakesForWork_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("wakes");
    QTest::newRow("a routed line wakes it") << "route" << true;
    QTest::newRow("typing into the input box wakes it") << "type" << true;
    QTest::newRow("Перерисуй wakes it") << "Button5" << true;
    QTest::newRow("Shift+Enter in Edit3 wakes it") << "Edit3" << true;
    QTest::newRow("Esc in the status line wakes it to rewrite the line") << "Edit4" << true;
    QTest::newRow("Auto ticked again wakes it") << "Auto" << true;
    QTest::newRow("Открыть wakes it") << "Button1" << true;
    QTest::newRow("SerialRead with nothing to read leaves it asleep") << "Button9" << false;
    QTest::newRow("Esc in the input box leaves it asleep") << "Edit2" << false;
    QTest::newRow("Очистить leaves it asleep") << "Button2" << false;
    QTest::newRow("a scale leaves it asleep") << "TrackBar1" << false;
}

// First brings the window to rest with one line read, then does a single action. The tick counter
// is connected only after that, so it counts nothing but ticks the action caused.
void TestPreviewWindow::sleepingTimerWakesForWork() {
    QFETCH(QString, action);
    QFETCH(bool, wakes);
    TForm2& f = *m_form;
    TForm2Probe p(f);
    f.DrawCmd1(QStringLiteral("G;5\n"));
    QVERIFY(timerAsleep());
    QCOMPARE(p.path().PathCount, 1);
    int ticks = 0;
    connect(&p.Timer1, &QTimer::timeout, &f, [&ticks] { ++ticks; });
    if (action == QLatin1String("route")) {
        f.DrawCmd1(QStringLiteral("G;6\n"));
    } else if (action == QLatin1String("type")) {
        p.Edit2->setFocus();
        p.Edit2->end(false);
        QTest::keyClicks(p.Edit2, QStringLiteral("G;7"));
    } else if (action == QLatin1String("Edit3") || action == QLatin1String("Edit4") ||
               action == QLatin1String("Edit2")) {
        auto* edit = f.findChild<QLineEdit*>(action);
        if (action == QLatin1String("Edit3"))
            QTest::keyClick(edit, Qt::Key_Return, Qt::ShiftModifier);
        else
            QTest::keyClick(edit, Qt::Key_Escape);
    } else if (action == QLatin1String("Auto")) {
        // Unticking must keep the timer stopped, and ticking again must start it even though no
        // input is waiting; it then sleeps again after finding nothing to do.
        QTest::mouseClick(p.CheckBox1, Qt::LeftButton);
        QVERIFY(!p.Timer1.isActive());
        QTest::mouseClick(p.CheckBox1, Qt::LeftButton);
    } else if (action == QLatin1String("Button1")) {
        // Without an answer the dialog would count as cancelled, and a cancelled dialog does not
        // start the timer.
        m_dialogs.answer = QStringLiteral("/nonexistent/part.gcod");
        QTest::mouseClick(p.Button1, Qt::LeftButton);
    } else if (action == QLatin1String("TrackBar1")) {
        p.TrackBar1->setValue(5);
    } else {
        QTest::mouseClick(f.findChild<QPushButton*>(action), Qt::LeftButton);
    }
    // Checked straight after the action, before the event loop can run a tick that would put the
    // timer back to sleep.
    QCOMPARE(p.Timer1.isActive(), wakes);
    QVERIFY(timerAsleep());
    QCOMPARE(ticks > 0, wakes);
    QCOMPARE(p.Edit4->text(), p.reader().statusLine()); // each woken timer sleeps on a shown status
}

void TestPreviewWindow::editKeys_data() {
    QTest::addColumn<QString>("edit");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("input");   // Edit2 afterwards
    QTest::addColumn<int>("readPos");     // after the key
    QTest::addColumn<QString>("lastLog"); // the log's last line afterwards
    QTest::addColumn<QColor>("lastColor");

    // Four characters, so a fully read line leaves ReadPos at 4. The modifier sets matter: Shift
    // alone, or Shift with the keypad flag, triggers the action, while Ctrl or Alt added to Shift
    // does not.
    const QString line = QStringLiteral("G;5\n");
    const int shift = int(Qt::ShiftModifier);
    const int ctrlShift = int(Qt::ShiftModifier | Qt::ControlModifier);
    // Before each key: "G;5\n" routed and read through (ReadPos 4, log ends "Go!").
    QTest::newRow("Edit3 Shift+Enter re-reads from the start")
        << "Edit3" << int(Qt::Key_Return) << shift << line + line << 0 << "G;5" << kPurple;
    QTest::newRow("Edit3 keypad Shift+Enter")
        << "Edit3" << int(Qt::Key_Enter) << int(Qt::ShiftModifier | Qt::KeypadModifier)
        << line + line << 0 << "G;5" << kPurple;
    QTest::newRow("Edit3 Enter alone is swallowed")
        << "Edit3" << int(Qt::Key_Return) << 0 << line << 4 << "Go!" << kRed;
    QTest::newRow("Edit3 Ctrl+Shift+Enter does nothing")
        << "Edit3" << int(Qt::Key_Return) << ctrlShift << line << 4 << "Go!" << kRed;
    QTest::newRow("Edit2 Shift+Enter echoes the input")
        << "Edit2" << int(Qt::Key_Return) << shift << line << 4 << "G;5" << kPurple;
    QTest::newRow("Edit2 Alt+Shift+Enter does nothing")
        << "Edit2" << int(Qt::Key_Return) << int(Qt::ShiftModifier | Qt::AltModifier) << line << 4
        << "Go!" << kRed;
    QTest::newRow("Edit4 Esc empties only Edit4")
        << "Edit4" << int(Qt::Key_Escape) << 0 << line << 4 << "Go!" << kRed;
    QTest::newRow("Edit3 Esc empties only Edit3")
        << "Edit3" << int(Qt::Key_Escape) << 0 << line << 4 << "Go!" << kRed;
}

// Brings the reader to the same state for each row, sends one key and checks that only the
// expected parts changed. "Auto" is off so that no tick can move ReadPos between the key and the
// checks.
void TestPreviewWindow::editKeys() {
    QFETCH(QString, edit);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, input);
    QFETCH(int, readPos);
    QFETCH(QString, lastLog);
    QFETCH(QColor, lastColor);
    TForm2& f = *m_form;
    TForm2Probe p(f);
    p.CheckBox1->setChecked(false);
    f.DrawCmd1(QStringLiteral("G;5\n"));
    readAll();
    QCOMPARE(p.reader().ReadPos, 4);
    auto* target = f.findChild<QLineEdit*>(edit);
    const QString before = target->text();
    QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(p.Edit2->text(), input);
    QCOMPARE(p.reader().ReadPos, readPos);
    QCOMPARE(p.RichEdit1->lastLine(), lastLog);
    QCOMPARE(p.RichEdit1->lineColor(p.RichEdit1->lineCount() - 1), lastColor);
    // Esc must empty the box that has the key. For other keys the text must be unchanged, except
    // when Edit3 routes its line again; its text is not compared in that case.
    if (key == Qt::Key_Escape)
        QVERIFY(target->text().isEmpty());
    else if (edit != QLatin1String("Edit3") || readPos != 0)
        QCOMPARE(target->text(), before); // nothing inserted by Enter
    // Only the Shift+Enter rows of Edit3 rewind. The input then holds the line twice and is read
    // from the start, so two steps join the one already there, making 3.
    if (readPos == 0) {
        readAll(); // the whole input again: its G adds its step once more
        QCOMPARE(p.path().PathCount, 3);
    }
}

void TestPreviewWindow::heldShiftEnterRoutesOnce_data() {
    QTest::addColumn<QString>("edit");
    QTest::addColumn<bool>("flagged"); // Qt flags the repeats, or (split reads) not
    QTest::newRow("the input line, repeats flagged") << "Edit2" << true;
    QTest::newRow("the input line, repeats unflagged at the release's timestamp")
        << "Edit2" << false;
    QTest::newRow("the log line, repeats flagged") << "Edit3" << true;
    QTest::newRow("the log line, repeats unflagged at the release's timestamp") << "Edit3" << false;
}

// A held Shift+Enter routes once, as in the main window's command lines.
void TestPreviewWindow::heldShiftEnterRoutesOnce() {
    QFETCH(QString, edit);
    QFETCH(bool, flagged);
    TForm2& f = *m_form;
    TForm2Probe p(f);
    p.CheckBox1->setChecked(false);
    auto* target = f.findChild<QLineEdit*>(edit);
    target->setText(QStringLiteral("G;5"));
    const qint64 logged = p.RichEdit1->totalAdded();
    // Builds the events by hand because QTest's key helpers do not let a test choose the
    // auto-repeat flag together with the timestamp, and both matter here.
    const auto send = [&](QEvent::Type type, bool repeat, quint64 at) {
        QKeyEvent event(type, Qt::Key_Return, Qt::ShiftModifier, QStringLiteral("\r"), repeat);
        event.setTimestamp(at);
        QApplication::sendEvent(target, &event);
    };
    send(QEvent::KeyPress, false, 1000);
    // Sends 13 release and press pairs, at 1500, 1540 and so on to 1980. Both halves of a pair
    // carry the same timestamp, which is the only sign of a repeat when the flag is missing.
    for (quint64 at = 1500; at < 2000; at += 40) {
        send(QEvent::KeyRelease, flagged, at);
        send(QEvent::KeyPress, flagged, at);
    }
    send(QEvent::KeyRelease, false, 2100);
    // totalAdded is compared as a difference from before the first press, so only lines added by
    // these key events count. The first press adds one line and the 13 repeats add none.
    QCOMPARE(p.RichEdit1->totalAdded() - logged, qint64(1));
    // Let go and pressed again: routed again.
    send(QEvent::KeyPress, false, 2400);
    QCOMPARE(p.RichEdit1->totalAdded() - logged, qint64(2));
}

// Esc empties the text but not the position in it. New text shorter than ReadPos is therefore
// skipped, and reading goes on only once the input has grown past that index.
void TestPreviewWindow::escapeKeepsReadPos() {
    TForm2& f = *m_form;
    TForm2Probe p(f);
    p.CheckBox1->setChecked(false);
    f.DrawCmd1(QStringLiteral("G;1\nG;2\n"));
    readAll();
    QCOMPARE(p.reader().ReadPos, 8);
    QTest::keyClick(p.Edit2, Qt::Key_Escape);
    QVERIFY(p.Edit2->text().isEmpty());
    QCOMPARE(p.reader().ReadPos, 8);
    f.DrawCmd1(QStringLiteral("G;3\n")); // 4 characters: still behind ReadPos
    QCOMPARE(p.reader().available(), 0);
    QTest::mouseClick(p.Button9, Qt::LeftButton);
    QCOMPARE(p.reader().ReadPos, 8);
    f.DrawCmd1(QStringLiteral("G;4\nG;5\n")); // reading resumes at index 8, the second G
    readAll();
    // The steps are 1, 2 and 5. "G;3" and "G;4" fill indexes 0 to 7, behind ReadPos 8, and are
    // never read, so the third step comes from "G;5" at indexes 8 to 11.
    QCOMPARE(p.path().PathCount, 3);
    QCOMPARE(p.path().PathDX[2], 5);
    QCOMPARE(p.reader().ReadPos, 12);
    QCOMPARE(p.RichEdit1->lastLine(), QStringLiteral("Go!"));
}

// Typing continues a command that is already half read: "G;1" leaves the reader inside a field
// with nothing available, and each typed character must be readable at once without a route.
void TestPreviewWindow::typingTakesEffectAtOnce() {
    TForm2& f = *m_form;
    TForm2Probe p(f);
    p.CheckBox1->setChecked(false);
    f.DrawCmd1(QStringLiteral("G;1"));
    readAll();
    QCOMPARE(p.reader().CmdState, 2);
    QCOMPARE(p.reader().available(), 0);
    p.Edit2->setFocus();
    // Typed as the keyboard would; one Windows-1251 byte, skipped inside a field.
    QTest::sendKeyEvent(QTest::Click, p.Edit2, Qt::Key_unknown, QString::fromUtf8("ж"),
                        Qt::NoModifier);
    QCOMPARE(p.reader().available(), 1);
    // The letter is byte 0xE6, or 230, in Windows-1251. Read as a signed 8-bit character it is 230
    // - 256 = -26.
    QCOMPARE(p.reader().peek(), -26);
    QTest::keyClicks(p.Edit2, QStringLiteral("2G"));
    readAll();
    QCOMPARE(p.RichEdit1->lastLine(), QStringLiteral("Go!"));
    // The field was "1", the letter is skipped and "2" is appended, giving 12. The typed G both
    // ends the old command and opens the next one.
    QCOMPARE(p.path().PathDX[0], 12);
    QCOMPARE(p.reader().CmdState, 1); // the typed G is the next command
}

void TestPreviewWindow::inputIsBoundedInBytes_data() {
    QTest::addColumn<qsizetype>("filled"); // bytes routed before
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("taken");
    // The limit itself is allowed. The line has 4 bytes, so filling bound - 4 ends exactly at the
    // bound and is taken, while bound - 3 would end at bound + 1 and is refused.
    constexpr qsizetype bound = preview::SimInput::kMaxBytes;
    const QString line = QStringLiteral("G;1\n");
    QTest::newRow("a line into a small input is taken") << qsizetype(100) << line << true;
    QTest::newRow("a line that ends at the bound is taken") << bound - 4 << line << true;
    QTest::newRow("a line one byte past the bound is refused") << bound - 3 << line << false;
    QTest::newRow("a text longer than the bound is refused whole")
        << qsizetype(0) << QString(int(bound) + 1, QLatin1Char('G')) << false;
}

// "Перерисуй" reads the whole input again, so it stays bounded: what would
// take it past its bound is refused with a red line, and nothing changes.
void TestPreviewWindow::inputIsBoundedInBytes() {
    QFETCH(qsizetype, filled);
    QFETCH(QString, line);
    QFETCH(bool, taken);
    TForm2& f = *m_form;
    TForm2Probe p(f);
    p.CheckBox1->setChecked(false);
    QVERIFY(fill(filled).size() == filled);
    // Nothing has been read yet, so ReadPos is 0 and available() equals the size of the whole
    // input.
    const int before = p.reader().available();
    QCOMPARE(before, filled);
    const QString shown = p.Edit2->text();
    const QString last = p.Edit3->text();
    QCOMPARE(f.DrawCmd1(line), taken);
    QCOMPARE(p.reader().available(), taken ? before + line.size() : before);
    if (taken) {
        QCOMPARE(p.RichEdit1->lastLine(), line.chopped(1));
        QCOMPARE(p.RichEdit1->lineColor(p.RichEdit1->lineCount() - 1), kPurple);
        QVERIFY(p.Edit2->text().endsWith(line));
        return;
    }
    QCOMPARE(p.RichEdit1->lastLine(), QStringLiteral("Ввод заполнен"));
    QCOMPARE(p.RichEdit1->lineColor(p.RichEdit1->lineCount() - 1), QColor(palette::kRefused));
    QCOMPARE(p.Edit2->text(), shown);
    QCOMPARE(p.Edit3->text(), last);
    // Routing the last line again from Edit3 is refused too, and rewinds nothing.
    p.reader().ReadPos = 8;
    QTest::keyClick(p.Edit3, Qt::Key_Return, Qt::ShiftModifier);
    // ReadPos was set to 8 so that a rewind would show. If Edit3's text would overrun the bound,
    // the route is refused and 8 stays. In the row that filled nothing Edit3 is empty, there is
    // nothing to overrun, and ReadPos goes to 0.
    QCOMPARE(p.reader().ReadPos, last.size() + before > preview::SimInput::kMaxBytes ? 8 : 0);
}

void TestPreviewWindow::routeCostsTheSameWhateverTheInputHolds_data() {
    QTest::addColumn<qsizetype>("filled");
    QTest::newRow("empty") << qsizetype(0);
    QTest::newRow("less than the box shows") << qsizetype(2000);
    QTest::newRow("64 KiB") << qsizetype(64 * 1024);
    // Leaves 64 bytes free, so the 6-byte line routed by the test still fits.
    QTest::newRow("at the bound but for one line") << preview::SimInput::kMaxBytes - 64;
}

// A route costs the routed line plus a box of bounded size, not the input:
// the box shows the input's last characters, at most kShownChars of them,
// while the reader still has every byte from the first.
void TestPreviewWindow::routeCostsTheSameWhateverTheInputHolds() {
    QFETCH(qsizetype, filled);
    TForm2& f = *m_form;
    TForm2Probe p(f);
    p.CheckBox1->setChecked(false);
    const QString input = fill(filled) + QStringLiteral("G;7;3\n");
    QVERIFY(f.DrawCmd1(QStringLiteral("G;7;3\n")));
    const qsizetype total = filled + 6;
    QCOMPARE(p.reader().available(), total);
    const QString shown = p.Edit2->text();
    // Below the limit the box shows everything, for instance all 2006 characters of the second
    // row; above it, only the last kShownChars.
    QCOMPARE(shown.size(), std::min(total, preview::SimInput::kShownChars));
    QCOMPARE(shown, input.right(shown.size()));
    // The reader goes on to the routed line and takes it.
    p.reader().ReadPos = int(total - 6);
    // Starting at the routed line keeps the filler's "G0;1;0" lines out of the path, so PathCount
    // is 1 and the step across is 7. It also keeps the number of steps within the bound readAll
    // takes from the shown text.
    readAll();
    QCOMPARE(p.path().PathCount, 1);
    QCOMPARE(p.path().PathDX[0], 7);
    // "Перерисуй" starts again from the first byte, beyond what the box shows.
    QTest::mouseClick(p.Button5, Qt::LeftButton);
    QCOMPARE(p.reader().available(), total);
    QCOMPARE(p.reader().peek(), int('G'));
}

// The box shows the input's end; the operator's edits there reach the reader
// at once, and Esc empties the whole input.
void TestPreviewWindow::operatorEditsTheShownEnd() {
    TForm2& f = *m_form;
    TForm2Probe p(f);
    p.CheckBox1->setChecked(false);
    QVERIFY(fill(64 * 1024).size() == 64 * 1024);
    const int total = p.reader().available();
    p.Edit2->setFocus();
    p.Edit2->end(false);
    QTest::keyClick(p.Edit2, Qt::Key_Backspace); // the last LF
    QTest::keyClicks(p.Edit2, QStringLiteral("5"));
    // One character removed and one typed leave the total unchanged, so the new "5" sits at index
    // total - 1.
    QCOMPARE(p.reader().available(), total);
    p.reader().ReadPos = total - 1;
    QCOMPARE(p.reader().peek(), int('5'));
    QTest::keyClicks(p.Edit2, QStringLiteral(";1")); // a full box still takes typing
    // ReadPos still points at the "5", so "5", ";" and "1" are available.
    QCOMPARE(p.reader().available(), 3);
    QTest::keyClick(p.Edit2, Qt::Key_Escape);
    QVERIFY(p.Edit2->text().isEmpty());
    QCOMPARE(p.reader().ReadPos, total - 1);
    // With ReadPos near the old end, available() would be 0 for a shortened input too. Going back
    // to 0 shows that nothing is left at all, hidden part included.
    p.reader().ReadPos = 0;
    QCOMPARE(p.reader().available(), 0);
}

void TestPreviewWindow::buttons_data() {
    // The columns after the button are the values expected after its click. drawnPoints counts
    // what the picture shows, which may differ from the path: a button that clears the path
    // without redrawing leaves both old points on show.
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("pathCount");
    QTest::addColumn<int>("readPos");
    QTest::addColumn<int>("logLines");
    QTest::addColumn<size_t>("drawnPoints");

    // Before each click: "G;5\nG;7" routed and read through (one G executed,
    // the second waiting in state 2, four log lines, one step drawn).
    QTest::newRow("Очистить empties the log and Memo1") << "Button2" << 1 << 7 << 0 << size_t(2);
    QTest::newRow("Перерисуй rewinds without drawing") << "Button5" << 0 << 0 << 5 << size_t(2);
    QTest::newRow("Очистка clears the path") << "Button8" << 0 << 7 << 5 << size_t(1);
    QTest::newRow("Обновить does nothing") << "Button3" << 1 << 7 << 5 << size_t(2);
}

// Starts from a state in which every checked value differs from that of a new window, so a button
// that clears too much or too little shows up.
void TestPreviewWindow::buttons() {
    QFETCH(QString, button);
    QFETCH(int, pathCount);
    QFETCH(int, readPos);
    QFETCH(int, logLines);
    QFETCH(size_t, drawnPoints);
    TForm2& f = *m_form;
    TForm2Probe p(f);
    p.CheckBox1->setChecked(false);
    f.DrawCmd1(QStringLiteral("G;5\nG;7"));
    readAll();
    QCOMPARE(p.reader().CmdState, 2);
    QTest::mouseClick(f.findChild<QPushButton*>(button), Qt::LeftButton);
    // "Перерисуй" and "Очистка" both set the path back to 0, but the first also rewinds ReadPos
    // and leaves the picture alone, while the second redraws and keeps ReadPos at 7.
    QCOMPARE(p.path().PathCount, pathCount);
    QCOMPARE(p.reader().ReadPos, readPos);
    QCOMPARE(p.RichEdit1->lineCount(), logLines);
    QCOMPARE(p.PathImage->points().size(), drawnPoints);
    QCOMPARE(p.reader().CmdState, 2); // no button resets the reader itself
    QCOMPARE(p.Memo1->toPlainText().isEmpty(), button == QLatin1String("Button2"));
}

void TestPreviewWindow::trackBarScales_data() {
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("scrolls");

    // The slider position picks a scale, shown in Edit1, and the side is 400 + 2 * scale: 402 for
    // 1, 420 for 10 and 4400 for 2000. Only the last is larger than the 609 by 489 scroll box, so
    // only it scrolls.
    QTest::newRow("0") << 0 << "1" << QSize(402, 402) << false;
    QTest::newRow("3") << 3 << "10" << QSize(420, 420) << false;
    QTest::newRow("10") << 10 << "2000" << QSize(4400, 4400) << true;
}

void TestPreviewWindow::trackBarScales() {
    QFETCH(int, position);
    QFETCH(QString, shown);
    QFETCH(QSize, size);
    QFETCH(bool, scrolls);
    TForm2& f = *m_form;
    TForm2Probe p(f);
    p.CheckBox1->setChecked(false);
    // One step of 10 to the right, added directly to the path, gives the scale something to
    // multiply.
    p.path().add(10, 0);
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    p.TrackBar1->setValue(position);
    QCOMPARE(p.Edit1->text(), shown);
    QCOMPARE(p.PathImage->size(), size);
    // The start point stays in the middle of the picture at every scale, for instance 210 for side
    // 420.
    const preview::PathPoint start{size.width() / 2, size.height() / 2};
    QCOMPARE(p.PathImage->points().front(), start);
    // The same path at the new scale.
    QCOMPARE(p.PathImage->points().back().x - start.x, 10 * shown.toLongLong());
    // The scroll range is worked out when the layout is updated, which may need the event loop, so
    // this waits instead of comparing once.
    QTRY_COMPARE_WITH_TIMEOUT(p.ScrollBox1->horizontalScrollBar()->maximum() > 0, scrolls, 2000);
}

void TestPreviewWindow::picturePixels_data() {
    QTest::addColumn<QPoint>("step");
    QTest::addColumn<QPoint>("onLine");
    QTest::addColumn<QPoint>("end");

    // At scale 5 a step of 10 is 50 pixels from the centre at 205. To the right it ends at x 255;
    // upwards it ends at y 155, because a positive step goes up while picture rows count down.
    // onLine lies halfway, clear of both discs.
    QTest::newRow("right 10") << QPoint(10, 0) << QPoint(230, 205) << QPoint(255, 205);
    // The huge step times 5 does not fit in 32 bits, so a wrapped product could send the line the
    // wrong way; the pixel at x 400 proves that it runs right. Its end is outside the picture, and
    // -1 marks that there is no end pixel to check.
    QTest::newRow("up 10") << QPoint(0, 10) << QPoint(205, 180) << QPoint(205, 155);
    QTest::newRow("huge step leaves the picture")
        << QPoint(std::numeric_limits<int>::max(), 0) << QPoint(400, 205) << QPoint(-1, -1);
}

void TestPreviewWindow::picturePixels() {
    QFETCH(QPoint, step);
    QFETCH(QPoint, onLine);
    QFETCH(QPoint, end);
    TForm2& f = *m_form;
    TForm2Probe p(f);
    p.path().add(step.x(), step.y());
    p.Redraw();
    const QImage image = render(*p.PathImage);
    QCOMPARE(image.size(), QSize(410, 410));
    QCOMPARE(image.pixelColor(202, 205), QColor(palette::kPathStart)); // start disc, off the line
    QCOMPARE(image.pixelColor(onLine), QColor(palette::kPathLine));
    if (end.x() >= 0)
        QCOMPARE(image.pixelColor(end), QColor(palette::kPathEnd));
    // A pixel near the lower left corner, away from each row's line, must show the background.
    QCOMPARE(image.pixelColor(5, 400), QColor(palette::kPathGround));
}

void TestPreviewWindow::openDialog_data() {
    QTest::addColumn<bool>("chosen");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("running");

    QTest::newRow("file chosen") << true << QSize(10, 10) << true;
    QTest::newRow("cancelled") << false << QSize(410, 410) << false;
}

// Unticks "Auto" first so that a running timer afterwards can only come from the chosen file, and
// so that the cancelled row can show that the timer stays stopped.
void TestPreviewWindow::openDialog() {
    QFETCH(bool, chosen);
    QFETCH(QSize, size);
    QFETCH(bool, running);
    TForm2& f = *m_form;
    TForm2Probe p(f);
    QTest::mouseClick(p.CheckBox1, Qt::LeftButton); // "Auto" off
    if (chosen)
        m_dialogs.answer = QStringLiteral("/nonexistent/part.gcod"); // never read
    QTest::mouseClick(p.Button1, Qt::LeftButton);
    QCOMPARE(m_dialogs.filters, QStringList{QStringLiteral("G cod(*.gcod)")});
    QCOMPARE(p.PathImage->size(), QSize(410, 410)); // nothing redrawn at once
    QCOMPARE(p.Timer1.isActive(), running);
    QVERIFY(!p.CheckBox1->isChecked());
    // The choice changes the picture only at the next redraw, so "Очистка" is clicked to force
    // one. After a chosen file the side is 10 and the start point is at 5, 5; after a cancelled
    // dialog they stay 410 and 205, 205.
    QTest::mouseClick(p.Button8, Qt::LeftButton);
    QCOMPARE(p.PathImage->size(), size);
    QCOMPARE(p.PathImage->points().front(),
             (preview::PathPoint{size.width() / 2, size.height() / 2}));
    // The timer started by the choice must really read input although the box is still unticked.
    if (running) {
        f.DrawCmd1(QStringLiteral("G;1\n"));
        QTRY_COMPARE_WITH_TIMEOUT(p.path().PathCount, 1, 5000);
    }
}

// Button4 only asks for the main window through a signal and leaves this one open. Closing hides
// the window and emits closed once, without destroying the form, so the path is there when it is
// shown again.
void TestPreviewWindow::closeAndRs() {
    TForm2& f = *m_form;
    TForm2Probe p(f);
    QSignalSpy closed(&f, &TForm2::closed);
    QSignalSpy rs(&f, &TForm2::mainWindowRequested);
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    QTest::mouseClick(p.Button4, Qt::LeftButton);
    QCOMPARE(rs.count(), 1);
    QVERIFY(f.isVisible());
    p.path().add(3, 4);
    QVERIFY(f.close());
    QCOMPARE(closed.count(), 1);
    QVERIFY(!f.isVisible());
    f.show(); // the path is still there
    QCOMPARE(p.path().PathCount, 1);
}

// The picture shows the path drawn: its lines, its start and its end.
void TestPreviewWindow::writesScreenshot() {
    TForm2& f = *m_form;
    TForm2Probe p(f);
    p.CheckBox1->setChecked(false);
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    const QRect drawing = regionIn(f, *p.PathImage);
    // Counted before anything is drawn, so pixels that already come near the line colour are not
    // mistaken for the path later.
    const int emptyLine = pixelsNear(f.grab().toImage(), drawing, palette::kPathLine);
    // The four G0 lines add up to 0 across and 5 down, so at scale 5 the path ends 25 pixels below
    // its start and the two discs do not share a centre. The last line adds no step, which is why
    // PathCount is 4.
    for (const char* line : {"G0;20;0\n", "G0;0;-15\n", "G0;-10;-10\n", "G0;-10;20\n", "g1\n"})
        f.DrawCmd1(QString::fromLatin1(line));
    readAll();
    QCOMPARE(p.path().PathCount, 4);
    QTest::qWait(60); // let the log repaint
    const QImage picture = f.grab().toImage();
    // The first step alone is 20 * 5 = 100 pixels long and the second 75, so a fully drawn path
    // clears this margin even where the discs cover part of it.
    QVERIFY(pixelsNear(picture, drawing, palette::kPathLine) > emptyLine + 100);
    QVERIFY(pixelsNear(picture, drawing, palette::kPathStart) > 0);
    QVERIFY(pixelsNear(picture, drawing, palette::kPathEnd) > 0);
    // CNC_ARTIFACTS must be defined by the build as a string literal, since it is joined to the
    // file name when compiled. The directory has to exist, because save does not create it and
    // returns false.
    const QString path = QStringLiteral(CNC_ARTIFACTS "/preview-window.png");
    QVERIFY(picture.save(path));
}

QTEST_MAIN(TestPreviewWindow)
#include "test_previewwindow.moc"
