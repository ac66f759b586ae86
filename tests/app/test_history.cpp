// The command lines' history through the real window on a pseudo-terminal:
// Up and Down bring back the lines sent from that line, newest first, into
// the box for editing, and send nothing; Enter sends what the box then
// holds; refused lines are not kept; the newest 100 are; Esc still clears.
#include "app/TForm1.h"
#include "tests/support/ConsoleFixture.h"
#include "tests/support/PtyController.h"
#include "tests/support/TForm1Probe.h"

#include <QLineEdit>
#include <QtTest>

namespace {
const QString kPortName = QStringLiteral("COM9");
}

class TestHistory : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void upAndDownBringLinesBackInOrder_data();
    void upAndDownBringLinesBackInOrder();
    void aRecalledLineIsEditedThenSent();
    void refusedLinesAreNotKept();
    void theNewestHundredAreKept();
    void escStillClears();
    void eachLineHasItsOwnHistory();

private:
    QLineEdit* line(const char* name) const { return m_console.ui->control<QLineEdit>(name); }
    void focus(QLineEdit* edit) {
        m_console.form->activateWindow();
        edit->setFocus(Qt::MouseFocusReason);
        QTRY_VERIFY_WITH_TIMEOUT(edit->hasFocus(), 2000);
    }
    // Replaces whatever the box holds, then sends the text as single key events. Text with an Esc
    // character or letters outside Latin-1 can't go this way, so those tests use setText.
    void type(QLineEdit* edit, const QString& text) {
        edit->clear();
        QTest::keyClicks(edit, text);
    }
    void enter(QLineEdit* edit) { QTest::keyClick(edit, Qt::Key_Return); }
    // Reading uses the bytes up, so each call returns only what has come since the one before. A
    // check for an empty wire therefore needs the earlier lines read first.
    QByteArray wire() { return m_console.pty->readUntilQuiet(200); }

    ConsoleFixture m_console;
};

void TestHistory::initTestCase() {
    m_console.useHome();
}

// Runs before each test function and each data row, with cleanup after it. The tests that step
// back to the oldest line count on no lines being left over from an earlier run.
void TestHistory::init() {
    m_console.start(kPortName, {true, {}, true, {}});
}

void TestHistory::cleanup() {
    m_console.stop();
}

void TestHistory::upAndDownBringLinesBackInOrder_data() {
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("send"); // the send button, or empty for Enter
    QTest::newRow("lines sent with Enter from the first line") << "Edit10"
                                                               << "";
    QTest::newRow("lines sent with Enter from the second line") << "Edit10_"
                                                                << "";
    QTest::newRow("lines sent with the send button") << "Edit10"
                                                     << "Button2";
}

// Three lines are sent, then seven keys browse them. The fourth Up finds nothing older and stays
// on G1, and it isn't counted, so the next Down goes straight to g2;0;0. The last Down passes the
// newest line and gives back the unsent text.
void TestHistory::upAndDownBringLinesBackInOrder() {
    QFETCH(QString, edit);
    QFETCH(QString, send);
    QLineEdit* box = line(qPrintable(edit));
    focus(box);
    for (const char* text : {"G1", "g2;0;0", "T200;0"}) {
        type(box, QString::fromLatin1(text));
        // The button row presses without releasing, so the line must go out on the press itself.
        if (send.isEmpty())
            enter(box);
        else
            QTest::mousePress(m_console.ui->control<QWidget>(qPrintable(send)), Qt::LeftButton);
    }
    QCOMPARE(wire(), QByteArray("G1\ng2;0;0\nT200;0\n"));
    focus(box);
    // Typed but never sent: the draft that the last Down has to restore.
    type(box, QStringLiteral("half"));
    QStringList shown;
    for (int key : {Qt::Key_Up, Qt::Key_Up, Qt::Key_Up, Qt::Key_Up, Qt::Key_Down, Qt::Key_Down,
                    Qt::Key_Down}) {
        QTest::keyClick(box, Qt::Key(key));
        shown << box->text();
    }
    QCOMPARE(shown, (QStringList{"T200;0", "g2;0;0", "G1", "G1", "g2;0;0", "T200;0", "half"}));
    QCOMPARE(wire(), QByteArray()); // browsing sends nothing
}

void TestHistory::aRecalledLineIsEditedThenSent() {
    QLineEdit* box = line("Edit10");
    focus(box);
    type(box, QStringLiteral("G1"));
    enter(box);
    QCOMPARE(wire(), QByteArray("G1\n"));
    QTest::keyClick(box, Qt::Key_Up);
    QCOMPARE(box->text(), QStringLiteral("G1"));
    // Typed straight into the box, since type() would clear the recalled line first. G1 with 0;5
    // added becomes G10;5.
    QTest::keyClicks(box, QStringLiteral("0;5")); // the cursor stands at the end
    QCOMPARE(box->text(), QStringLiteral("G10;5"));
    QCOMPARE(wire(), QByteArray());
    enter(box);
    QCOMPARE(wire(), QByteArray("G10;5\n"));
    // The edited line joins the history as a new entry and leaves the G1 it came from unchanged,
    // one step further back.
    QTest::keyClick(box, Qt::Key_Up);
    QCOMPARE(box->text(), QStringLiteral("G10;5"));
    QTest::keyClick(box, Qt::Key_Up);
    QCOMPARE(box->text(), QStringLiteral("G1")); // the line as it was sent
}

void TestHistory::refusedLinesAreNotKept() {
    QLineEdit* box = line("Edit10");
    focus(box);
    type(box, QStringLiteral("G1"));
    enter(box);
    // Set as text because a typed Esc would act as the key and clear the box.
    box->setText(QStringLiteral("G2\x1b"));
    enter(box);
    box->setText(QStringLiteral("G") + QString(300, QLatin1Char('1'))); // too long for the port
    enter(box);
    box->setText(QStringLiteral("G3\u20ac\u4e2d")); // not in Windows-1251
    QTest::mousePress(m_console.ui->control<QWidget>("Button2"), Qt::LeftButton);
    // One read covers all four attempts: only G1 got through, whether the refusal came by Enter or
    // by the button.
    QCOMPARE(wire(), QByteArray("G1\n"));
    // Emptied so that the G1 seen next can only come from the history.
    box->clear();
    QTest::keyClick(box, Qt::Key_Up);
    QCOMPARE(box->text(), QStringLiteral("G1"));
    QTest::keyClick(box, Qt::Key_Up);
    QCOMPARE(box->text(), QStringLiteral("G1")); // nothing older
}

void TestHistory::theNewestHundredAreKept() {
    QLineEdit* box = line("Edit10");
    focus(box);
    // Sends g0 to g104, all different, so the newest hundred are g5 to g104.
    for (int i = 0; i < 105; ++i) {
        box->setText(QStringLiteral("g%1;0;0").arg(i));
        enter(box);
    }
    QCOMPARE(wire().count('\n'), 105);
    box->clear();
    // A hundred presses reach g5 and the other twenty stay there. The single Down then shows g6,
    // which proves the surplus presses were not counted.
    for (int i = 0; i < 120; ++i)
        QTest::keyClick(box, Qt::Key_Up);
    QCOMPARE(box->text(), QStringLiteral("g5;0;0"));
    QTest::keyClick(box, Qt::Key_Down);
    QCOMPARE(box->text(), QStringLiteral("g6;0;0"));
}

void TestHistory::escStillClears() {
    QLineEdit* box = line("Edit10");
    focus(box);
    type(box, QStringLiteral("G1"));
    enter(box);
    QTest::keyClick(box, Qt::Key_Up);
    QCOMPARE(box->text(), QStringLiteral("G1"));
    QTest::keyClick(box, Qt::Key_Escape);
    QCOMPARE(box->text(), QString());
    QTest::keyClick(box, Qt::Key_Down); // browsing ended with Esc
    QCOMPARE(box->text(), QString());
    // Esc drops the place in the history but not its lines, so Up starts again from the newest.
    QTest::keyClick(box, Qt::Key_Up);
    QCOMPARE(box->text(), QStringLiteral("G1"));
    // Read only at the end, so it also shows that Up, Esc and Down sent nothing.
    QCOMPARE(wire(), QByteArray("G1\n"));
}

void TestHistory::eachLineHasItsOwnHistory() {
    QLineEdit* first = line("Edit10");
    QLineEdit* second = line("Edit10_");
    focus(first);
    type(first, QStringLiteral("G1"));
    enter(first);
    focus(second);
    type(second, QStringLiteral("G2"));
    QTest::keyClick(second, Qt::Key_Return, Qt::ShiftModifier); // to the preview: kept too
    second->clear();
    QTest::keyClick(second, Qt::Key_Up);
    QCOMPARE(second->text(), QStringLiteral("G2"));
    // A second Up stays on G2. With a shared history it would bring back the G1 sent earlier from
    // the other line.
    QTest::keyClick(second, Qt::Key_Up);
    QCOMPARE(second->text(), QStringLiteral("G2"));
    focus(first);
    first->clear();
    QTest::keyClick(first, Qt::Key_Up);
    QCOMPARE(first->text(), QStringLiteral("G1"));
    // G2 is absent here though its box kept it: a line needn't reach the port to be remembered.
    QCOMPARE(wire(), QByteArray("G1\n"));
}

QTEST_MAIN(TestHistory)
#include "test_history.moc"
