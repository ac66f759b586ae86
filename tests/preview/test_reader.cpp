/*
 * Feeds byte strings to a Reader one read_command() call at a time and checks what comes out:
 * logged lines with their notes, recorded path steps, redraw count, parser state and status line.
 * The Reader works on a host and a PathStore owned by the test: it takes text from the host,
 * reports back to it, and appends moves to the store. Each call does one small step, so the table
 * rows state how many calls to make as well as the input. The remaining tests cover the byte-level
 * reading beneath the parser, text that arrives late, and a path that is full.
 */
#include "preview/PathGeometry.h"
#include "preview/Reader.h"
#include "protocol/Cp1251.h"

#include <QtTest>

using preview::NoValue;
using preview::PathStore;
using preview::Reader;

namespace {

// The window's side of the reader: the input text, the log and the redraws.
class RecordingHost : public preview::ReaderHost {
public:
    QByteArray input;
    // Grows in step with notes, so the same index in both lists belongs to one report.
    QStringList lines;
    QList<preview::Note> notes;
    int redraws = 0;

    // Returned by reference to the live member, so text a test appends to input later is seen by a
    // Reader that already exists.
    const QByteArray& inputText() override { return input; }
    void readerNote(preview::Note note, const QString& text) override {
        lines << text;
        notes << note;
    }
    void Redraw() override { ++redraws; }
};

// What each line the reader logs is about, read back from its text.
preview::Note noteOf(const QString& line) {
    using preview::Note;
    if (line.startsWith(QStringLiteral("Command=")))
        return Note::Command;
    if (line == QStringLiteral("BadCommand"))
        return Note::BadCommand;
    if (line == QStringLiteral("Go!"))
        return Note::Step;
    if (line == QString::fromUtf8("Путь заполнен"))
        return Note::PathFull;
    return Note::Fields;
}

// Source literals are UTF-8, with two bytes to a Cyrillic letter; the reader works on
// Windows-1251, with one. Rows with Cyrillic have to pass through here, or their positions and
// step counts would be off.
QByteArray cp(const char* utf8) {
    return cp1251::encode(QString::fromUtf8(utf8));
}

QList<QPoint> stepsOf(const PathStore& path) {
    QList<QPoint> steps;
    // PathDX and PathDY have a fixed size; entries from PathCount on are not steps and must not be
    // compared.
    for (int i = 0; i < path.PathCount; ++i)
        steps << QPoint(path.PathDX[size_t(i)], path.PathDY[size_t(i)]);
    return steps;
}

} // namespace

class TestReader : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void serialLine_data();
    void serialLine();
    void commands_data();
    void commands();
    void inputGrowsBehindReader();
    void fullPathRefusesStep();
};

void TestReader::serialLine_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("readPos");
    QTest::addColumn<int>("available");
    QTest::addColumn<int>("peeked");
    QTest::addColumn<int>("readPosAfterRead");

    QTest::newRow("latin letter") << QByteArray("G1") << 0 << 2 << int('G') << 1;
    // Bytes are read as signed: 'Я' is 223 in Windows-1251, and 223 - 256 = -33.
    QTest::newRow("Cyrillic is negative") << cp("Я") << 0 << 1 << -33 << 1;
    // 'я' is byte 255, which reads as -1 like "nothing", yet is consumed.
    QTest::newRow("byte 255 reads as -1") << cp("я") << 0 << 1 << -1 << 1;
    // With nothing left, read() returns -1 and leaves ReadPos where it was, so text added later is
    // picked up from the right place.
    QTest::newRow("at the end") << QByteArray("G1") << 2 << 0 << -1 << 2;
    // The position may lie past the end when the text has become shorter. available() then gives
    // 0, not 1 - 50 = -49, and the position is not pulled back.
    QTest::newRow("beyond a shortened text") << QByteArray("G") << 50 << 0 << -1 << 50;
}

void TestReader::serialLine() {
    QFETCH(QByteArray, input);
    QFETCH(int, readPos);
    QFETCH(int, available);
    QFETCH(int, peeked);
    QFETCH(int, readPosAfterRead);
    RecordingHost host;
    host.input = input;
    PathStore path;
    Reader reader(host, path);
    reader.ReadPos = readPos;
    QCOMPARE(reader.available(), available);
    QCOMPARE(reader.peek(), peeked);
    QCOMPARE(reader.ReadPos, readPos); // peeking consumes nothing
    // -1 alone does not tell byte 255 from the end of the text; available() before the call, or
    // ReadPos after it, does.
    QCOMPARE(reader.read(), peeked);
    QCOMPARE(reader.ReadPos, readPosAfterRead);
}

// The status string is the state digit, the command letter, the first field, a space and the
// second field. Most step counts leave room for three calls after the last field byte: one sees
// the terminator, one executes, one skips the terminator.
void TestReader::commands_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("steps");
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<QList<QPoint>>("path");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("status");

    const QString go = QStringLiteral("Go!");
    const QString bad = QStringLiteral("BadCommand");
    const QString cmdG = QStringLiteral("Command=G");
    using Steps = QList<QPoint>;

    // Until a command letter is read the fields show 0; the later rows show NoValue, -1999999999,
    // for a field the command left out.
    QTest::newRow("nothing read yet")
        << QByteArray() << 3 << QStringList() << Steps() << 0 << QStringLiteral("00 0");
    // Six calls consume "G10;20"; the seventh only peeks at the LF and moves to state 7. Nothing
    // is logged or recorded until the call after that.
    QTest::newRow("G10;20 LF, step 7 sees the LF") << QByteArray("G10;20\n") << 7 << QStringList()
                                                   << Steps() << 7 << QStringLiteral("7G10 20");
    QTest::newRow("G10;20 LF, executed at step 8")
        << QByteArray("G10;20\n") << 8 << QStringList{cmdG, "X=10 Y=20 ", go} << Steps{{20, 0}} << 0
        << QStringLiteral("0G10 20");
    // The second and third fields become the step's two offsets: Y=20 and Z=30 give {20, 30}. The
    // first field, X, is logged but does not enter the path.
    QTest::newRow("full move") << QByteArray("G10;20;30;0;0\n") << 16
                               << QStringList{cmdG, "X=10 Y=20 Z=30 C=0 E=0 ", go}
                               << Steps{{20, 30}} << 0 << QStringLiteral("0G10 20");
    QTest::newRow("lower-case g is not G")
        << QByteArray("g5\n") << 5 << QStringList{"Command=g", "X=5 ", bad} << Steps() << 0
        << QStringLiteral("0g5 -1999999999");
    QTest::newRow("underscore is silent")
        << QByteArray("_1;2\n") << 8 << QStringList() << Steps() << 0 << QStringLiteral("0_1 2");
    // Six fields are kept, X to T; the seventh, 7, is read past without being logged or spilling
    // into another field.
    QTest::newRow("seven fields") << QByteArray("G1;2;3;4;5;6;7\n") << 20
                                  << QStringList{cmdG, "X=1 Y=2 Z=3 C=4 E=5 T=6 ", go}
                                  << Steps{{2, 3}} << 0 << QStringLiteral("0G1 2");
    // A minus with no digit after it leaves the field at NoValue, so X is missing from the log
    // while Y=5 still counts.
    QTest::newRow("minus without digit")
        << QByteArray("G-;5\n") << 8 << QStringList{cmdG, "Y=5 ", go} << Steps{{5, 0}} << 0
        << QStringLiteral("0G-1999999999 5");
    QTest::newRow("no terminator waits") << QByteArray("G5") << 10 << QStringList() << Steps() << 1
                                         << QStringLiteral("1G5 -1999999999");
    // The second G ends the first command and then starts its own, because a terminator is peeked
    // at and not consumed. Both commands lack Y and Z, and an absent offset is recorded as 0.
    QTest::newRow("a letter ends the command")
        << QByteArray("G5G7\n") << 9 << QStringList{cmdG, "X=5 ", go, cmdG, "X=7 ", go}
        << Steps{{0, 0}, {0, 0}} << 0 << QStringLiteral("0G7 -1999999999");
    QTest::newRow("NoValue written out is absent")
        << QByteArray("G1;-1999999999;-1999999999\n") << 40 << QStringList{cmdG, "X=1 ", go}
        << Steps{{0, 0}} << 0 << QStringLiteral("0G1 -1999999999");
    // A minus makes the whole field negative wherever it stands, and the digits run on: 1, then 2,
    // gives -12.
    QTest::newRow("minus inside the digits")
        << QByteArray("G;1-2\n") << 10 << QStringList{cmdG, "Y=-12 ", go} << Steps{{-12, 0}} << 0
        << QStringLiteral("0G-1999999999 -12");
    // The point is dropped and the digits join, so 1.5 reads as 15, not 1 or 2.
    QTest::newRow("point is skipped")
        << QByteArray("G;;1.5\n") << 10 << QStringList{cmdG, "Z=15 ", go} << Steps{{0, 15}} << 0
        << QStringLiteral("0G-1999999999 -1999999999");
    // Letters outside ASCII neither start a command nor end a field: the ones between the commands
    // are skipped, and "2ж3" reads as 23.
    QTest::newRow("Cyrillic between commands and in a field")
        << cp("G;1\nпривет, Ж! G;2ж3\n") << 40 << QStringList{cmdG, "Y=1 ", go, cmdG, "Y=23 ", go}
        << Steps{{1, 0}, {23, 0}} << 0 << QStringLiteral("0G-1999999999 23");
    // 123456789012 less 28 times 2^32 is 3197704724, which as a signed 32-bit number is
    // -1097262572.
    QTest::newRow("twelve digits wrap in 32 bits")
        << QByteArray("G;123456789012\n") << 20 << QStringList{cmdG, "Y=-1097262572 ", go}
        << Steps{{-1097262572, 0}} << 0 << QStringLiteral("0G-1999999999 -1097262572");
    QTest::newRow("most negative field")
        << QByteArray("G;-2147483648\n") << 20 << QStringList{cmdG, "Y=-2147483648 ", go}
        << Steps{{std::numeric_limits<int>::min(), 0}} << 0
        << QStringLiteral("0G-1999999999 -2147483648");
    QTest::newRow("status while the third field is read")
        << QByteArray("G10;;5") << 6 << QStringList() << Steps() << 3
        << QStringLiteral("3G10 -1999999999");
    // '[' ends the G field as a letter would, then is taken as a command itself and rejected. The
    // rejected command adds no step, so the path holds just the G move.
    QTest::newRow("bracket ends a field and is a command")
        << QByteArray("G1[\n") << 8 << QStringList{cmdG, "X=1 ", go, "Command=[", "", bad}
        << Steps{{0, 0}} << 0 << QStringLiteral("0[-1999999999 -1999999999");
}

void TestReader::commands() {
    QFETCH(QByteArray, input);
    QFETCH(int, steps);
    QFETCH(QStringList, log);
    QFETCH(QList<QPoint>, path);
    QFETCH(int, state);
    QFETCH(QString, status);
    RecordingHost host;
    host.input = input;
    PathStore store;
    Reader reader(host, store);
    for (int i = 0; i < steps; ++i)
        reader.read_command();
    QCOMPARE(host.lines, log);
    // Expected notes come from the expected lines, so a right text sent with the wrong note fails
    // here.
    QList<preview::Note> notes;
    for (const QString& line : log)
        notes << noteOf(line);
    QCOMPARE(host.notes, notes);
    QCOMPARE(stepsOf(store), path);
    // One redraw for each recorded step; a rejected or silent command causes none.
    QCOMPARE(host.redraws, int(path.size()));
    QCOMPARE(reader.CmdState, state);
    QCOMPARE(reader.statusLine(), status);
}

void TestReader::inputGrowsBehindReader() {
    RecordingHost host;
    host.input = "G5";
    PathStore store;
    Reader reader(host, store);
    // Two calls consume "G5"; the other three find nothing and must change nothing.
    for (int i = 0; i < 5; ++i)
        reader.read_command();
    QCOMPARE(reader.CmdState, 1);
    QVERIFY(host.lines.isEmpty());
    host.input += "G"; // the next command's letter ends the waiting one
    reader.read_command();
    reader.read_command();
    QCOMPARE(host.lines, (QStringList{"Command=G", "X=5 ", "Go!"}));
    // Still 2 after execution: the new G ended the old command but remains unread for the next
    // one.
    QCOMPARE(reader.ReadPos, 2);
}

void TestReader::fullPathRefusesStep() {
    RecordingHost host;
    // One command more than the path holds. Each carries its own index as the first offset, so the
    // checks below can tell which steps were kept.
    for (int i = 0; i < preview::kPathCapacity + 1; ++i)
        host.input += "G;" + QByteArray::number(i) + ";1\n";
    PathStore store;
    Reader reader(host, store);
    // The last LF stays unread until its command has executed, so available() cannot reach 0 with
    // a command still pending.
    while (reader.available() > 0)
        reader.read_command();
    QCOMPARE(store.PathCount, preview::kPathCapacity);
    // The last slot holds the last step that fitted: the extra one neither overwrote it nor pushed
    // out the first.
    QCOMPARE(store.PathDX.back(), preview::kPathCapacity - 1);
    QCOMPARE(store.PathDX.front(), 0);
    QCOMPARE(host.redraws, preview::kPathCapacity);
    QCOMPARE(host.lines.count(QStringLiteral("Go!")), preview::kPathCapacity);
    QCOMPARE(host.lines.last(), QString::fromUtf8("Путь заполнен"));
    QCOMPARE(reader.CmdState, 0);
}

QTEST_GUILESS_MAIN(TestReader)
#include "test_reader.moc"
