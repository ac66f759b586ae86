// What a receive view keeps, without a window: lines in their colours, the
// oldest dropped beyond the count or the bytes, a line too long kept cut.
#include "widgets/LogLines.h"

#include <QtTest>

namespace {
constexpr QRgb kBlack = qRgb(0, 0, 0);
constexpr QRgb kBlue = qRgb(0, 0, 255);
constexpr QRgb kRed = qRgb(255, 0, 0);
} // namespace

// Each test builds its own store or calls wrapRows directly, so the order they run in does not
// matter. Qt Test pairs a slot with the one of the same name ending in _data and runs it once for
// each row of that table.
class TestLogLines : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void keepsColoursInOrder();
    void dropsOldestBeyondCapacity();
    void boundsItsBytesAsWellAsItsLines_data();
    void boundsItsBytesAsWellAsItsLines();
    void cutKeepsCharactersWhole();
    void wrapsToRows_data();
    void wrapsToRows();
};

void TestLogLines::keepsColoursInOrder() {
    LogLines lines;
    lines.add(QStringLiteral("a"), kBlue);
    lines.add(QStringLiteral("b"), kBlue);
    // An empty text still takes a line and keeps its colour.
    lines.add(QString(), kRed);
    QCOMPARE(lines.count(), 3);
    QCOMPARE(lines.at(1).color, kBlue);
    QCOMPARE(lines.at(2).color, kRed);
    QCOMPARE(lines.at(1).text, QStringLiteral("b"));
    QCOMPARE(lines.longest(), 1);
    lines.clear();
    QCOMPARE(lines.count(), 0);
    // Clearing also restarts the running total, which otherwise goes on counting lines already
    // dropped.
    QCOMPARE(lines.totalAdded(), 0);
    QCOMPARE(lines.longest(), 0);
}

void TestLogLines::dropsOldestBeyondCapacity() {
    LogLines lines(100);
    for (int i = 0; i < 1050; ++i)
        lines.add(QString::number(i), kBlack);
    QCOMPARE(lines.count(), 100);
    QCOMPARE(lines.totalAdded(), 1050);
    QCOMPARE(lines.at(0).text, QStringLiteral("950"));
    QCOMPARE(lines.at(lines.count() - 1).text, QStringLiteral("1049"));
    QCOMPARE(lines.firstId(), 950);
}

void TestLogLines::boundsItsBytesAsWellAsItsLines_data() {
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("chars"); // a line's length
    QTest::addColumn<int>("kept");  // lines kept at the end
    constexpr int longest = int(LogLines::kMaxLineChars);
    // A QChar takes two bytes; the division rounds down because a line that fits only in part is
    // not kept.
    constexpr int byBytes = int(LogLines::kDefaultByteCapacity / (longest * 2));
    QTest::newRow("short lines are bounded by their count") << 20000 << 10 << 10000;
    QTest::newRow("long lines are bounded by their bytes") << 3000 << longest << byBytes;
    QTest::newRow("lines past the longest are cut, then bounded by bytes")
        << 2000 << 64 * 1024 << byBytes;
    QTest::newRow("one line as long as the bound is kept cut") << 1 << (4 << 20) << 1;
}

// Routed text can be as long as the preview's whole input; report lines are
// short. Either way the text kept stays within the view's byte bound.
void TestLogLines::boundsItsBytesAsWellAsItsLines() {
    QFETCH(int, lines);
    QFETCH(int, chars);
    QFETCH(int, kept);
    LogLines store;
    const QString head = QStringLiteral("G1;2;3 ");
    for (int i = 0; i < lines; ++i)
        store.add(head +
                      QString::number(i).leftJustified(chars - int(head.size()), QLatin1Char('.')),
                  kBlack);
    QCOMPARE(store.count(), kept);
    QCOMPARE(store.totalAdded(), lines);
    // Summed afresh from the lines kept, to check the store's own running count after many drops.
    qint64 bytes = 0;
    for (int i = 0; i < store.count(); ++i) {
        QVERIFY(store.at(i).text.size() <= LogLines::kMaxLineChars);
        bytes += store.at(i).text.size() * 2;
    }
    QVERIFY2(bytes <= LogLines::kDefaultByteCapacity, qPrintable(QString::number(bytes)));
    QCOMPARE(store.textBytes(), bytes);
    // The newest line is kept, cut where it was too long, with a mark.
    QVERIFY(store.at(store.count() - 1).text.startsWith(head + QString::number(lines - 1)));
    // Strictly greater: a line of exactly kMaxLineChars stays whole and gets no mark.
    const bool cut = chars > LogLines::kMaxLineChars;
    QCOMPARE(store.at(store.count() - 1).text.endsWith(QChar(0x2026)), cut);
    // The mark counts towards the limit, so one character fewer of the text itself is kept.
    if (cut)
        QCOMPARE(store.at(store.count() - 1).text.size(), LogLines::kMaxLineChars);
    store.clear();
    QCOMPARE(store.textBytes(), 0);
}

// A line is cut before a character that takes two UTF-16 units, never
// between them.
void TestLogLines::cutKeepsCharactersWhole() {
    LogLines lines;
    const QString pair = QString::fromUcs4(U"\U0001F600");
    // The first pair takes units kMaxLineChars - 2 and - 1. Leaving one unit for the mark would
    // cut right between its halves, so the cut has to step back by one, and the result may be
    // shorter than the limit.
    QString text(LogLines::kMaxLineChars - 2, QLatin1Char('a'));
    text += pair + pair;
    lines.add(text, kBlack);
    const QString kept = lines.at(0).text;
    QVERIFY(kept.endsWith(QChar(0x2026)));
    // chopped(1) takes off the mark to look at the last unit of text kept.
    QVERIFY(!kept.chopped(1).back().isHighSurrogate());
    QVERIFY(kept.size() <= LogLines::kMaxLineChars);
}

void TestLogLines::wrapsToRows_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("columns");
    QTest::addColumn<QStringList>("rows");
    QTest::newRow("a line that fits is one row") << "Порт COM4" << 10 << QStringList{"Порт COM4"};
    // The blank stays at the end of its row: 16 columns reach into "/dev/", so the first row ends
    // after the blank at 11; the second takes 15.
    QTest::newRow("a line breaks after its last blank in the row")
        << "Порт COM4: /dev/pts/0 уже открыт" << 16
        << QStringList{"Порт COM4: ", "/dev/pts/0 уже ", "открыт"};
    // The only blank would leave a row of 2 out of 10, so the row is filled to 10 instead.
    QTest::newRow("a word longer than half a row is cut at the row's end")
        << "a /dev/serial/by-id/usb-FTDI" << 10
        << QStringList{"a /dev/ser", "ial/by-id/", "usb-FTDI"};
    // The fifth unit is the first half of the pair, so the row stops at 4 and the whole pair opens
    // the next.
    QTest::newRow("a character beyond the basic plane is never split")
        << QStringLiteral("abcd\U0001F600ef") << 5
        << QStringList{"abcd", QStringLiteral("\U0001F600ef")};
    QTest::newRow("exactly a row is one row") << "0123456789" << 10 << QStringList{"0123456789"};
    // One row of length 0, not an empty list, so that a blank line still takes up a row.
    QTest::newRow("an empty line is one empty row") << "" << 10 << QStringList{""};
}

void TestLogLines::wrapsToRows() {
    QFETCH(QString, text);
    QFETCH(int, columns);
    QFETCH(QStringList, rows);
    QStringList got;
    qsizetype start = 0;
    // wrapRows gives lengths, not positions: each row starts where the one before ended, so no
    // character, blanks included, is lost between rows.
    for (const qsizetype length : wrapRows(text, columns)) {
        got << text.mid(start, length);
        start += length;
    }
    QCOMPARE(got, rows);
}

// Needs no display: the store and the wrapping work on text alone.
QTEST_GUILESS_MAIN(TestLogLines)
#include "test_loglines.moc"
