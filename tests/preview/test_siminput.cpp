// The preview's simulated input as plain code: the box shows its end, the
// bytes keep everything, and the bound refuses whole texts.
#include "preview/SimInput.h"
#include "protocol/Cp1251.h"

#include <QtTest>

using preview::SimInput;

class TestSimInput : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void showsTheEndAndKeepsEveryByte_data();
    void showsTheEndAndKeepsEveryByte();
    void editReplacesOnlyTheShownEnd();
    void refusesPastTheBound();
};

// Each row is a list of texts appended in turn. Lengths are built from kShownChars, so the cuts
// fall in the same places if the box size changes.
void TestSimInput::showsTheEndAndKeepsEveryByte_data() {
    QTest::addColumn<QStringList>("texts");
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80"); // two UTF-16 units, one byte
    const QString block = QString(int(SimInput::kShownChars), QLatin1Char('a'));
    QTest::newRow("short lines are shown whole") << QStringList{"G1\n", "G;2\n"};
    // Four characters too many, so the first four 'a's are hidden and the added line is shown in
    // full.
    QTest::newRow("a text longer than the box shows its end") << QStringList{block + "G;5\n"};
    QTest::newRow("many lines past the box") << QStringList(2000, QStringLiteral("G0;1;0\n"));
    // The total is kShownChars + 2 units: x, the two halves of the emoji, then kShownChars - 1
    // letters. A plain cut to the last kShownChars units would start on the second half, so the
    // emoji has to be hidden whole.
    QTest::newRow("a cut at a character outside the BMP takes it whole")
        << QStringList{QStringLiteral("x") + emoji, block.chopped(1)};
    QTest::newRow("Cyrillic is one byte a character")
        << QStringList{QString::fromUtf8("жжж"), block};
}

void TestSimInput::showsTheEndAndKeepsEveryByte() {
    QFETCH(QStringList, texts);
    SimInput input;
    QString all;
    for (const QString& t : texts) {
        QVERIFY(input.append(t));
        all += t;
    }
    QCOMPARE(input.bytes(), cp1251::encode(all));
    QVERIFY(input.shown().size() <= SimInput::kShownChars);
    QVERIFY(all.endsWith(input.shown()));
    // The emptiness check comes first because front() must not be called on an empty string.
    QVERIFY(!input.shown().isEmpty() && !input.shown().front().isLowSurrogate());
    // Hidden and shown parts meet exactly, with no byte lost or counted twice.
    QCOMPARE(input.hiddenBytes() + cp1251::encode(input.shown()).size(), input.bytes().size());
}

void TestSimInput::editReplacesOnlyTheShownEnd() {
    SimInput input;
    const QString head = QString(int(SimInput::kShownChars), QLatin1Char('h'));
    QVERIFY(input.append(head + QStringLiteral("G;1\n")));
    QCOMPARE(input.hiddenBytes(), 4);
    // edit() takes the box's whole new text. Here "G;1\n" loses its last two characters and ends
    // as "G;9\n", while the four hidden bytes stay in front.
    input.edit(input.shown().chopped(2) + QStringLiteral("9\n"));
    QCOMPARE(input.bytes(), QByteArray("hhhh") + head.mid(4).toLatin1() + "G;9\n");
    input.clear();
    QVERIFY(input.bytes().isEmpty() && input.shown().isEmpty());
    QCOMPARE(input.hiddenBytes(), 0);
}

void TestSimInput::refusesPastTheBound() {
    SimInput input;
    QVERIFY(input.append(QString(int(SimInput::kMaxBytes) - 2, QLatin1Char('G'))));
    const QString shown = input.shown();
    // Two bytes are free and four are offered: none go in, not even the two that would fit.
    QVERIFY(!input.append(QStringLiteral("G;1\n")));
    QCOMPARE(input.bytes().size(), SimInput::kMaxBytes - 2);
    QCOMPARE(input.shown(), shown);
    // Exactly filling the bound is allowed.
    QVERIFY(input.append(QStringLiteral("\n\n")));
    QCOMPARE(input.bytes().size(), SimInput::kMaxBytes);
}

QTEST_GUILESS_MAIN(TestSimInput)
#include "test_siminput.moc"
