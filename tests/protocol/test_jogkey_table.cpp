// The jog keys' table and rules without a window: which arrow each key
// presses, which keys need the keypad, where a key's line goes with the
// modifiers held, and the one shortcut that arms.
#include "protocol/JogKeys.h"

#include <QtTest>

// Qt Test runs each plain slot once for every row that the _data slot of the same name adds, so a
// new case needs only a new row.
class TestJogKeyTable : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void keyPressesItsArrow_data();
    void keyPressesItsArrow();
    void modifiersDecideTheDestination_data();
    void modifiersDecideTheDestination();
    void onlyCtrlJArms_data();
    void onlyCtrlJArms();
};

void TestJogKeyTable::keyPressesItsArrow_data() {
    // Keys travel as int, so every row casts its Qt::Key. The type named in QFETCH has to match
    // the column's type, or the test aborts.
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("keypad");
    QTest::addColumn<QString>("arrow"); // empty: no jog
    QTest::newRow("Right is x's inner right arrow")
        << int(Qt::Key_Right) << false << "SpeedButton5";
    QTest::newRow("Right on the keypad too") << int(Qt::Key_Right) << true << "SpeedButton5";
    QTest::newRow("keypad 4 is x's inner left arrow") << int(Qt::Key_4) << true << "SpeedButton4";
    // Key_4 is the same key code on both blocks; only the keypad flag tells this row from the one
    // above.
    QTest::newRow("the main block's 4 jogs nothing") << int(Qt::Key_4) << false << "";
    QTest::newRow("PgDn is z's inner down arrow")
        << int(Qt::Key_PageDown) << false << "SpeedButton7";
    QTest::newRow("Home is c's inner up arrow") << int(Qt::Key_Home) << false << "SpeedButton16";
    QTest::newRow("keypad 1 is c's inner down arrow") << int(Qt::Key_1) << true << "SpeedButton17";
    QTest::newRow("Delete is e's inner down arrow")
        << int(Qt::Key_Delete) << false << "SpeedButton21";
    QTest::newRow("the main block's minus jogs nothing") << int(Qt::Key_Minus) << false << "";
    // Being on the keypad is not enough by itself: 5 and 0 have no arrow there.
    QTest::newRow("keypad 5 jogs nothing") << int(Qt::Key_5) << true << "";
    QTest::newRow("keypad 0 jogs nothing") << int(Qt::Key_0) << true << "";
    QTest::newRow("Enter jogs nothing") << int(Qt::Key_Return) << false << "";
    QTest::newRow("Space jogs nothing") << int(Qt::Key_Space) << false << "";
}

void TestJogKeyTable::keyPressesItsArrow() {
    QFETCH(int, key);
    QFETCH(bool, keypad);
    QFETCH(QString, arrow);
    const commands::CommandRow* row =
        jogkeys::rowOf(key, keypad ? Qt::KeypadModifier : Qt::NoModifier);
    // A key that jogs nothing gives a null row, which becomes a null string here. That compares
    // equal to the table's empty one, so keypad 5 passes without the row being dereferenced.
    QCOMPARE(row ? QString::fromLatin1(row->button) : QString(), arrow);
    // What a key presses, it presses with Shift held too.
    QCOMPARE(
        jogkeys::rowOf(key, (keypad ? Qt::KeypadModifier : Qt::NoModifier) | Qt::ShiftModifier),
        row);
}

void TestJogKeyTable::modifiersDecideTheDestination_data() {
    QTest::addColumn<Qt::KeyboardModifiers>("held");
    QTest::addColumn<int>("to"); // -1: nowhere
    const int controller = int(commands::Destination::Controller);
    const int preview = int(commands::Destination::Preview);
    // The column holds the flags type, so a single modifier has to be wrapped; two modifiers
    // joined with | already have that type.
    QTest::newRow("none: the controller") << Qt::KeyboardModifiers() << controller;
    QTest::newRow("the keypad alone: the controller")
        << Qt::KeyboardModifiers(Qt::KeypadModifier) << controller;
    QTest::newRow("Shift: the preview") << Qt::KeyboardModifiers(Qt::ShiftModifier) << preview;
    QTest::newRow("Shift on the keypad: the preview")
        << (Qt::ShiftModifier | Qt::KeypadModifier) << preview;
    QTest::newRow("Ctrl: nowhere") << Qt::KeyboardModifiers(Qt::ControlModifier) << -1;
    QTest::newRow("Alt: nowhere") << Qt::KeyboardModifiers(Qt::AltModifier) << -1;
    QTest::newRow("Meta: nowhere") << Qt::KeyboardModifiers(Qt::MetaModifier) << -1;
    // A modifier that leads nowhere wins over Shift, which alone would choose the preview.
    QTest::newRow("Shift and Alt: nowhere") << (Qt::ShiftModifier | Qt::AltModifier) << -1;
}

void TestJogKeyTable::modifiersDecideTheDestination() {
    QFETCH(Qt::KeyboardModifiers, held);
    QFETCH(int, to);
    const auto got = jogkeys::destinationOf(held);
    // The destination is optional and is read only when set. Ctrl yields none and so compares as
    // -1, which works as long as no Destination has that value.
    QCOMPARE(got ? int(*got) : -1, to);
}

void TestJogKeyTable::onlyCtrlJArms_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("held");
    QTest::addColumn<bool>("arms");
    QTest::newRow("Ctrl+J") << int(Qt::Key_J) << Qt::KeyboardModifiers(Qt::ControlModifier) << true;
    QTest::newRow("J alone") << int(Qt::Key_J) << Qt::KeyboardModifiers() << false;
    // The modifiers must match exactly: Shift on top of Ctrl+J stops it from arming, although both
    // needed keys are down.
    QTest::newRow("Ctrl+Shift+J") << int(Qt::Key_J) << (Qt::ControlModifier | Qt::ShiftModifier)
                                  << false;
    QTest::newRow("Ctrl+K") << int(Qt::Key_K) << Qt::KeyboardModifiers(Qt::ControlModifier)
                            << false;
}

void TestJogKeyTable::onlyCtrlJArms() {
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, held);
    QFETCH(bool, arms);
    QCOMPARE(jogkeys::isArmKey(key, held), arms);
}

// This main creates a QCoreApplication, so the tests run without a display.
QTEST_GUILESS_MAIN(TestJogKeyTable)
#include "test_jogkey_table.moc"
