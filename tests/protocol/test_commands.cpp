// The command catalogue and the routing rules, without a window.
#include "protocol/Commands.h"
#include "protocol/ValueSelectors.h"

#include <QRegularExpression>
#include <QtTest>
#include <algorithm>
#include <vector>

using commands::Destination;
using commands::Refusal;
// Test columns hold their values in a QVariant, so both enums must be known to Qt's meta-type
// system. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(Destination)
Q_DECLARE_METATYPE(Refusal)

class TestCommands : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void composeLine_data();
    void composeLine();
    void everyLineHasItsShape();
    void everyHandlerHasItsRow_data();
    void everyHandlerHasItsRow();
    void routingRules_data();
    void routingRules();
    // Qt Test pairs a data slot with its test by name, so lineCheck_data still feeds lineCheck
    // although the refusedShown pair stands between them.
    void lineCheck_data();
    void refusedShown_data();
    void refusedShown();
    void lineCheck();
    void onePress_data();
    void onePress();
};

void TestCommands::composeLine_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("text"); // the one edit text that differs from "1"
    QTest::addColumn<QString>("line");
    // The row's fixed part already ends in a minus, "g-", and the typed one is kept: "g-" + "-5" +
    // ";0;0". Signs are not merged or cancelled.
    QTest::newRow("negative x jog keeps both minus signs") << "SpeedButton4"
                                                           << "Edit1"
                                                           << "-5"
                                                           << "g--5;0;0";
    // An empty box still leaves its place in the line, so the separators keep their number and
    // later fields would not shift.
    QTest::newRow("empty z value: three empty fields") << "SpeedButton13"
                                                       << "Edit18"
                                                       << ""
                                                       << "G;;";
    QTest::newRow("empty z value, g line") << "SpeedButton6"
                                           << "Edit18"
                                           << ""
                                           << "g0;0;";
    // Nothing in a value is escaped: five boxes give six fields here, and the values after the
    // first move one place along.
    QTest::newRow("a ';' in a value adds a field") << "Button1"
                                                   << "Edit2"
                                                   << "5;5"
                                                   << "G5;5;1;1;1;1";
    QTest::newRow("text passes as typed") << "Button12"
                                          << "Edit43"
                                          << " 7x"
                                          << "T1; 7x";
    QTest::newRow("Cyrillic passes as typed")
        << "SpeedButton19"
        << "Edit34" << QString::fromUtf8("ж") << QString::fromUtf8("G0;0;0;0;ж");
    QTest::newRow("speed set V reads the right boxes") << "Button6"
                                                       << "Edit25"
                                                       << "9"
                                                       << "V1;1;1;1;9";
    // Edit25 is not among the boxes this row reads, so the 9 appears nowhere; the V row above
    // takes it as its fifth value.
    QTest::newRow("speed set v ignores them") << "Button5"
                                              << "Edit25"
                                              << "9"
                                              << "v1;1;1;1;1";
}

void TestCommands::composeLine() {
    QFETCH(QString, button);
    QFETCH(QString, edit);
    QFETCH(QString, text);
    QFETCH(QString, line);
    const commands::CommandRow* row = commands::find(button.toStdString());
    // find() gives null for an unknown button; stopping here keeps the dereference below from
    // running.
    QVERIFY(row);
    // Stands in for the form's edit boxes: the box named in the row holds the special text and the
    // others hold "1", so a value in the wrong place stands out.
    const auto editText = [&](const char* name) {
        return edit == QLatin1String(name) ? text : QStringLiteral("1");
    };
    QCOMPARE(commands::composeLine(*row, editText), line);
}

// With every box holding "7", a line is a known letter, then digits and ';'
// only, with each value once and no ';' at the end: the fixed parts carry no
// stray separators, spaces or values.
void TestCommands::everyLineHasItsShape() {
    const auto seven = [](const char*) { return QStringLiteral("7"); };
    // The last character must be a digit, which rules out a trailing ';'. A minus is allowed
    // inside because some fixed parts contain one, as in "g-7;0;0".
    const QRegularExpression shape(QStringLiteral("^[GgvVMTD][-0-9;]*[0-9]$"));
    for (const commands::CommandRow& entry : commands::kCommands) {
        const commands::CommandRow* row = &entry;
        const QString line = commands::composeLine(*row, seven);
        // The edits array has a fixed size with null in unused slots, so the values are counted
        // rather than taken from its size.
        const auto values = std::count_if(row->edits.begin(), row->edits.end(),
                                          [](const char* e) { return e != nullptr; });
        QVERIFY2(shape.match(line).hasMatch(), row->button);
        // Holds only while no fixed part contains a 7; a new row with one would need another
        // marker digit here.
        QCOMPARE(line.count(QLatin1Char('7')), values);
        // Compares addresses, not contents. Two rows with the same button name would fail here,
        // since the search could return just one of them.
        QCOMPARE(commands::find(row->button), row);
    }
    // Button2 sends a typed command line and is listed in kCommandLines, so it must not turn up as
    // a catalogue row too.
    QVERIFY(!commands::find("Button2"));
}

// The names are written out by hand, not taken from the tables, so a row dropped from a table
// fails here instead of vanishing from both sides. A new handler on the panel has to be added to
// these lists.
void TestCommands::everyHandlerHasItsRow_data() {
    QTest::addColumn<QString>("handler");
    QStringList names;
    for (int n : {2, 3, 4, 5, 6, 7, 8, 16, 17, 18, 19, 20, 21, 22})
        names << QStringLiteral("SpeedButton%1Click").arg(n);
    for (int n = 9; n <= 14; ++n)
        names << QStringLiteral("SpeedButton%1MouseDown").arg(n);
    for (int n : {5, 6, 7})
        names << QStringLiteral("Button%1Click").arg(n);
    for (int n : {1, 8, 9, 10, 12, 13, 15, 16})
        names << QStringLiteral("Button%1MouseDown").arg(n);
    for (int n = 1; n <= 20; ++n)
        names << QStringLiteral("TrackBar%1Change").arg(n);
    // Two edit lines with three key events each give six handlers, from Edit10KeyDown to
    // Edit10_KeyUp.
    for (const char* line : {"Edit10", "Edit10_"})
        for (const char* event : {"KeyDown", "KeyPress", "KeyUp"})
            names << QLatin1String(line) + QLatin1String(event);
    names << "Button2MouseDown"
          << "Button2_MouseDown"
          << "Button11Click"
          << "Button11_Click";
    for (const QString& name : names)
        QTest::newRow(qPrintable(name)) << name;
}

// The panel's handlers, by the names the layout gives them, are rows of the
// catalogue, the selector table and the command-line table: the control's
// name and its event.
void TestCommands::everyHandlerHasItsRow() {
    QFETCH(QString, handler);
    // Splits a handler name into control and event: "Button11_Click" gives "Button11_" and
    // "Click". The underscore stays with the control, since it tells the second command line's
    // controls from the first's.
    const QRegularExpression shape(
        QStringLiteral("^(.*?)(Click|MouseDown|Change|KeyDown|KeyPress|KeyUp)$"));
    const QRegularExpressionMatch m = shape.match(handler);
    QVERIFY(m.hasMatch());
    const std::string control = m.captured(1).toStdString();
    const QString event = m.captured(2);
    // The catalogue is asked first, and a control found there is judged by its row alone; the
    // other two tables are tried only when it has none.
    if (const commands::CommandRow* row = commands::find(control)) {
        // Compares two truths, so it fails both for a mouse-press row with a Click handler and for
        // a click row with a MouseDown handler.
        QCOMPARE(row->event == commands::Event::MouseDown, event == QLatin1String("MouseDown"));
        // Needed beside the check above, which would let a click row pass with a Change or key
        // handler: both sides would be false.
        QVERIFY(event == QLatin1String("MouseDown") || event == QLatin1String("Click"));
        return;
    }
    if (event == QLatin1String("Change")) {
        QVERIFY(selectors::find(control));
        return;
    }
    const auto lines = commands::kCommandLines;
    // Each event has its own column: MouseDown looks for the send button, Click for the execute
    // button, and the three key events for the edit line. A control in the wrong column is not
    // found.
    const bool found = std::any_of(lines.begin(), lines.end(), [&](const auto& row) {
        if (event == QLatin1String("MouseDown"))
            return control == row.send;
        if (event == QLatin1String("Click"))
            return control == row.execute;
        return control == row.line;
    });
    QVERIFY(found);
}

// The mouse rule asks only whether Shift is held. The keyboard rule wants Shift with no other
// modifier, so Ctrl+Shift goes to the preview by mouse but to the controller by keyboard.
void TestCommands::routingRules_data() {
    QTest::addColumn<Qt::KeyboardModifiers>("held");
    QTest::addColumn<Destination>("mouse");
    QTest::addColumn<Destination>("keyboard");
    const auto ctl = Destination::Controller;
    const auto pre = Destination::Preview;
    QTest::newRow("nothing") << Qt::KeyboardModifiers() << ctl << ctl;
    // A single modifier is wrapped because the column holds the flags type, and Qt Test stops on a
    // value of another type. The combinations below already have it, as the result of '|'.
    QTest::newRow("Shift") << Qt::KeyboardModifiers(Qt::ShiftModifier) << pre << pre;
    QTest::newRow("Ctrl") << Qt::KeyboardModifiers(Qt::ControlModifier) << ctl << ctl;
    QTest::newRow("Alt") << Qt::KeyboardModifiers(Qt::AltModifier) << ctl << ctl;
    QTest::newRow("Ctrl+Shift") << (Qt::ControlModifier | Qt::ShiftModifier) << pre << ctl;
    QTest::newRow("Alt+Shift") << (Qt::AltModifier | Qt::ShiftModifier) << pre << ctl;
    QTest::newRow("Ctrl+Alt+Shift")
        << (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier) << pre << ctl;
    QTest::newRow("Meta+Shift") << (Qt::MetaModifier | Qt::ShiftModifier) << pre << ctl;
    // Qt sets the keypad flag for the place of the key, not for something held down, so the
    // keyboard rule must ignore it. Otherwise Shift with the keypad's Enter would go to the
    // controller.
    QTest::newRow("Shift, keypad Enter") << (Qt::KeypadModifier | Qt::ShiftModifier) << pre << pre;
    QTest::newRow("keypad Enter") << Qt::KeyboardModifiers(Qt::KeypadModifier) << ctl << ctl;
}

void TestCommands::routingRules() {
    QFETCH(Qt::KeyboardModifiers, held);
    QFETCH(Destination, mouse);
    QFETCH(Destination, keyboard);
    QCOMPARE(commands::mouseRule(held), mouse);
    QCOMPARE(commands::keyboardRule(held), keyboard);
    // A click-bound catalogue row never routes, whatever is held.
    QCOMPARE(commands::destination(*commands::find("SpeedButton8"), held), Destination::Controller);
    // A row bound to mouse press follows the mouse rule exactly, so its expected value is the
    // mouse column.
    QCOMPARE(commands::destination(*commands::find("SpeedButton9"), held), mouse);
}

// Fixes the order of checks as well as their results: line breaks come before control characters
// and length, and control characters before characters that cannot be encoded. Rows with two
// faults show which one wins.
void TestCommands::lineCheck_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("maxLineBytes");
    QTest::addColumn<Refusal>("refusal");
    QTest::addColumn<QString>("told"); // what the operator is told
    const int kLine = 255;
    QTest::newRow("an ordinary line goes") << "G1;2;3" << kLine << Refusal::None << "";
    QTest::newRow("an empty line goes") << "" << kLine << Refusal::None << "";
    QTest::newRow("Cyrillic and the euro sign go")
        << QStringLiteral("Жж€5") << kLine << Refusal::None << "";
    // The LF sent after the text counts towards the limit: 254 + 1 = 255 just fits, and the next
    // row's 255 + 1 = 256 does not.
    QTest::newRow("254 bytes and the LF go")
        << QString(254, QLatin1Char('a')) << kLine << Refusal::None << "";
    QTest::newRow("255 bytes and the LF are too long")
        << QString(255, QLatin1Char('a')) << kLine << Refusal::TooLong
        << QStringLiteral("Команда длиннее 255 байт");
    // Length is measured in the encoded line: one byte a letter, so 255 and the LF make 256.
    QTest::newRow("255 Cyrillic letters are 255 bytes")
        << QString(255, QChar(0x0416)) << kLine << Refusal::TooLong
        << QStringLiteral("Команда длиннее 255 байт");
    // A limit of 0 switches off the length check alone; the CR and tab rows below are refused with
    // the same 0.
    QTest::newRow("without a limit any length goes")
        << QString(5000, QLatin1Char('a')) << 0 << Refusal::None << "";
    QTest::newRow("a LF inside") << "G5\nM1" << kLine << Refusal::LineBreak
                                 << QStringLiteral("Команда содержит перевод строки");
    QTest::newRow("a CR at the end")
        << "G5\r" << 0 << Refusal::LineBreak << QStringLiteral("Команда содержит перевод строки");
    QTest::newRow("a line break counts before the length")
        << QString(300, QLatin1Char('a')) + QLatin1Char('\n') << kLine << Refusal::LineBreak
        << QStringLiteral("Команда содержит перевод строки");
    const QString control = QStringLiteral("Команда содержит управляющий символ %1");
    QTest::newRow("a NUL inside") << QStringLiteral("G1") + QChar(0) + QStringLiteral("G2") << kLine
                                  << Refusal::ControlCharacter
                                  << control.arg(QStringLiteral("<NUL>"));
    // A hex escape in a literal takes in all hex digits that follow it. Here it ends with the
    // text; before a digit or a letter from A to F the literal would have to be split.
    QTest::newRow("an escape is named by its code")
        << QStringLiteral("G1\x1b") << kLine << Refusal::ControlCharacter
        << control.arg(QStringLiteral("<0x1B>"));
    QTest::newRow("a tab is a control character")
        << QStringLiteral("G1\t2") << 0 << Refusal::ControlCharacter
        << control.arg(QStringLiteral("<0x09>"));
    QTest::newRow("the last C0 control")
        << QStringLiteral("\x1f") << kLine << Refusal::ControlCharacter
        << control.arg(QStringLiteral("<0x1F>"));
    QTest::newRow("DEL is refused too")
        << QStringLiteral("G5\x7f") << kLine << Refusal::ControlCharacter
        << control.arg(QStringLiteral("<0x7F>"));
    // The escape stands first in the text, yet the LF decides: the kind of fault counts before its
    // position.
    QTest::newRow("a line break is told as one, before another control")
        << QStringLiteral("\x1bG\n") << kLine << Refusal::LineBreak
        << QStringLiteral("Команда содержит перевод строки");
    // Same order by kind: 'ä' comes first in the text but the control character is reported.
    QTest::newRow("a control counts before a character Windows-1251 lacks")
        << QStringLiteral("ä\x01") << kLine << Refusal::ControlCharacter
        << control.arg(QStringLiteral("<0x01>"));
    QTest::newRow("a space and the last printable ASCII go")
        << QStringLiteral("G 1~") << kLine << Refusal::None << "";
    // Control characters here are those below 0x20, and 0x7F. U+0085 is beyond them, and
    // Windows-1251 uses byte 0x85 for the ellipsis, so the character has no byte of its own.
    QTest::newRow("a C1 control is not a C0 one: Windows-1251 lacks it")
        << QStringLiteral("G\u0085") << kLine << Refusal::NotEncodable
        << QStringLiteral("Символа «U+0085» нет в Windows-1251");
    QTest::newRow("a Latin letter Windows-1251 lacks")
        << QStringLiteral("G1ä2") << kLine << Refusal::NotEncodable
        << QStringLiteral("Символа «ä» нет в Windows-1251");
    // Within one kind, position decides: 'ß' stands before 'ä'.
    QTest::newRow("the first of several is named")
        << QStringLiteral("Gßä") << kLine << Refusal::NotEncodable
        << QStringLiteral("Символа «ß» нет в Windows-1251");
    QTest::newRow("a character that shows nothing is named by its code")
        << QStringLiteral("G1\u200B") << kLine << Refusal::NotEncodable
        << QStringLiteral("Символа «U+200B» нет в Windows-1251");
    // The emoji is two UTF-16 units. Reporting the unit where encoding failed would show half a
    // character, so the message must carry both.
    QTest::newRow("a pair of surrogates is one character")
        << QStringLiteral("G\U0001F600") << kLine << Refusal::NotEncodable
        << QStringLiteral("Символа «\U0001F600» нет в Windows-1251");
    // Half a pair cannot be displayed, so it gets its code, as the zero-width space does above.
    QTest::newRow("half a pair is named by its code")
        << QString(QChar(0xD83D)) << kLine << Refusal::NotEncodable
        << QStringLiteral("Символа «U+D83D» нет в Windows-1251");
}

// One press, one whole line or none.
void TestCommands::lineCheck() {
    QFETCH(QString, text);
    QFETCH(int, maxLineBytes);
    QFETCH(Refusal, refusal);
    QFETCH(QString, told);
    const commands::LineCheck check = commands::checkLine(text, maxLineBytes);
    QCOMPARE(check.refusal, refusal);
    // The limit is passed again because the length message quotes it; it must be the one the line
    // was checked with.
    QCOMPARE(commands::refusalText(check, maxLineBytes), told);
}

void TestCommands::refusedShown_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("a plain line shows as it is") << "G1;2"
                                                 << "G1;2";
    // CR and LF are replaced one by one, so a Windows line ending shows as two marks and their
    // order can be seen.
    QTest::newRow("line breaks by name") << "G1\r\nG2"
                                         << "G1<CR><LF>G2";
    QTest::newRow("a NUL by name") << QStringLiteral("G1") + QChar(0) << "G1<NUL>";
    // Codes are padded to two digits: 1 shows as <0x01>, not <0x1>.
    QTest::newRow("other controls and DEL by their code, two digits")
        << QStringLiteral("\x01\x1b\x7f") << "<0x01><0x1B><0x7F>";
    QTest::newRow("Cyrillic stays") << QStringLiteral("Ж\x1b") << QStringLiteral("Ж<0x1B>");
}

// The red echo shows every character the line held, none of them acting.
void TestCommands::refusedShown() {
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(commands::shownRefused(text), shown);
}

// The fields are listed in the order of the row's edits, and the expected bytes include the
// closing LF. A refused press still has its text and destination, so it can be shown, but no
// bytes.
void TestCommands::onePress_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<bool>("shift");
    QTest::addColumn<QString>("text");
    QTest::addColumn<Destination>("to");
    QTest::addColumn<Refusal>("refusal");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("a heater press goes out in Windows-1251 with its LF")
        << "Button12" << QStringList{"200", "60"} << false << "T200;60" << Destination::Controller
        << Refusal::None << QByteArray("T200;60\n");
    // 'Ж' is 0xC6 in Windows-1251; in UTF-8 it would take two bytes.
    QTest::newRow("Cyrillic is one byte a character")
        << "Button12" << QStringList{QStringLiteral("Ж"), "1"} << false << QStringLiteral("TЖ;1")
        << Destination::Controller << Refusal::None << QByteArray("T\xc6;1\n");
    QTest::newRow("Shift on a mouse-press button routes to the preview")
        << "Button12" << QStringList{"1", "2"} << true << "T1;2" << Destination::Preview
        << Refusal::None << QByteArray("T1;2\n");
    // SpeedButton4 is bound to click, so Shift does not reroute it: only rows bound to mouse press
    // follow the modifiers.
    QTest::newRow("Shift on a click button still goes to the controller")
        << "SpeedButton4" << QStringList{"5"} << true << "g-5;0;0" << Destination::Controller
        << Refusal::None << QByteArray("g-5;0;0\n");
    QTest::newRow("a control character refuses the line, no bytes")
        << "Button12" << QStringList{"1\x1b", "2"} << false << "T1\x1b;2" << Destination::Controller
        << Refusal::ControlCharacter << QByteArray();
    // "g-", 300 digits and ";0;0" make 306 bytes before the LF, over the limit of 255 that the
    // test passes for every row.
    QTest::newRow("a line too long for the controller is refused")
        << "SpeedButton4" << QStringList{QString(300, QLatin1Char('9'))} << false
        << "g-" + QString(300, QLatin1Char('9')) + ";0;0" << Destination::Controller
        << Refusal::TooLong << QByteArray();
    // The same 255 is passed here, but the length limit applies only to the controller: 303
    // characters and the LF go through because the destination is the preview. Destination must
    // therefore be settled before the line is checked.
    QTest::newRow("the preview takes a line of any length")
        << "Button12" << QStringList{QString(300, QLatin1Char('9')), "1"} << true
        << "T" + QString(300, QLatin1Char('9')) + ";1" << Destination::Preview << Refusal::None
        << "T" + QByteArray(300, '9') + ";1\n";
}

// One call gives a press all it needs: the text, where it goes, the refusal
// and the bytes, with the fields as typed.
void TestCommands::onePress() {
    QFETCH(QString, button);
    QFETCH(QStringList, fields);
    QFETCH(bool, shift);
    QFETCH(QString, text);
    QFETCH(Destination, to);
    QFETCH(Refusal, refusal);
    QFETCH(QByteArray, bytes);
    const commands::CommandRow* row = commands::find(button.toLatin1().constData());
    QVERIFY(row);
    // Finds the asked name's index among the row's edits and returns the field typed at that
    // index. The scan ends at the first empty slot or at the end of the array, whichever comes
    // first, so a null name never reaches qstrcmp.
    const auto editText = [&](const char* edit) {
        for (std::size_t i = 0; i < row->edits.size() && row->edits[i]; ++i)
            if (qstrcmp(row->edits[i], edit) == 0)
                return fields.value(qsizetype(i));
        return QString();
    };
    const commands::Press p =
        commands::press(*row, editText, shift ? Qt::ShiftModifier : Qt::NoModifier, 255);
    QCOMPARE(p.text, text);
    QCOMPARE(p.to, to);
    QCOMPARE(p.check.refusal, refusal);
    QCOMPARE(p.refused(), refusal != Refusal::None);
    QCOMPARE(p.bytes, bytes);
    // The press points at the catalogue's own row and not at a copy, so the addresses must match.
    QCOMPARE(p.row, row);
    // Fields keep the order of the row's edits and hold the text as typed, before encoding, even
    // when the line is refused.
    for (qsizetype i = 0; i < fields.size(); ++i)
        QCOMPARE(p.fields[std::size_t(i)], fields.at(i));
    // A typed line of the same text is checked and encoded the same way.
    const commands::Press typed = commands::typed(text, to, 255);
    // Button presses and typed lines must agree on refusal and bytes for the same text and
    // destination, so a rule added to one path alone fails here.
    QCOMPARE(typed.check.refusal, refusal);
    QCOMPARE(typed.bytes, bytes);
    // A null row marks a line that no button composed; code that uses row has to allow for it.
    QVERIFY(!typed.row);
}

// Runs without a GUI application, so these tests need no display. The modifier flags they use
// belong to Qt Core.
QTEST_GUILESS_MAIN(TestCommands)
#include "test_commands.moc"
