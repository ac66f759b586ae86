// What of a watcher's text reaches the log: lines up to 1 KiB, about 4 KiB a
// second, every entry at a cost, the rest counted. Time is given, not waited.
#include "relay/TextBudget.h"

#include <QtTest>

using relay::TextBudget;

// Feeds reads with given times to a TextBudget and checks what is kept of each read and how much
// is dropped in total. One budget serves a whole row, so spent bytes and an unfinished line carry
// over from one read to the next.
class TestTextBudget : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void budget_data();
    void budget();
};

namespace {

// Each line is length bytes including its LF, and the letter changes from line to line so that a
// wrong cut shows.
QByteArray lines(int count, int length) {
    QByteArray out;
    for (int i = 0; i < count; ++i)
        out += QByteArray(length - 1, char('a' + i % 26)) + '\n';
    return out;
}

} // namespace

void TestTextBudget::budget_data() {
    QTest::addColumn<QList<QByteArray>>("reads");
    QTest::addColumn<QList<int>>("atMs");
    QTest::addColumn<QList<QByteArray>>("kept");
    QTest::addColumn<qint64>("dropped");
    using B = QList<QByteArray>;
    using T = QList<int>;
    // The most one read can keep from a full budget, as the entry itself costs too: 4096 - 64 =
    // 4032.
    constexpr int kRoom = int(TextBudget::kBytesPerSecond - TextBudget::kEntryCost);

    QTest::newRow("a short command passes whole")
        << B{"G1;100;0;0;0;0\n"} << T{0} << B{"G1;100;0;0;0;0\n"} << qint64(0);
    QTest::newRow("a line is kept up to 1 KiB and the rest of it dropped")
        << B{QByteArray(2000, 'a') + "\nb"} << T{0} << B{QByteArray(1024, 'a') + "\nb"}
        << qint64(976);
    QTest::newRow("a line goes on across reads")
        << B{QByteArray(1000, 'a'), QByteArray(1000, 'a') + "\n"} << T{0, 0}
        << B{QByteArray(1000, 'a'), QByteArray(24, 'a') + "\n"} << qint64(976);
    QTest::newRow("beyond the budget the rest is dropped")
        << B{lines(100, 100)} << T{0} << B{lines(100, 100).left(kRoom)} << qint64(10000 - kRoom);
    // 41 lines make 4100 bytes, cut here to 4032.
    const QByteArray full = lines(41, 100).left(kRoom); // the whole budget, lines of 100
    // Half a second restores 2048 bytes; the entry takes 64, so 1984 of 3000 are kept.
    QTest::newRow("the budget refills with time")
        << B{full, lines(30, 100)} << T{0, 500} << B{full, lines(30, 100).left(2048 - 64)}
        << qint64(3000 - (2048 - 64));
    QTest::newRow("no more than a second's worth is saved up")
        << B{full, lines(80, 100)} << T{0, 10000} << B{full, lines(80, 100).left(kRoom)}
        << qint64(8000 - kRoom);
    // The LF comes a second later and must still end the dropped line, or "short" would count as
    // part of it.
    QTest::newRow("an overlong line dropped out of budget still ends at its LF")
        << B{full, QByteArray(5000, 'y'), "\nshort\n"} << T{0, 0, 1000}
        << B{full, QByteArray(), "\nshort\n"} << qint64(5000);
    B bytes(100, "z");
    // 63 entries cost 63 * 65 = 4095, and the 1 byte left cannot pay for another.
    B kept(63, "z"); // each costs 1 + 64
    kept += B(37, QByteArray());
    QTest::newRow("one byte at a time costs a whole entry each")
        << bytes << T(100, 0) << kept << qint64(37);
}

void TestTextBudget::budget() {
    QFETCH(QList<QByteArray>, reads);
    QFETCH(QList<int>, atMs);
    QFETCH(QList<QByteArray>, kept);
    QFETCH(qint64, dropped);
    const TextBudget::Clock::time_point start{};
    TextBudget budget(start);
    QList<QByteArray> got;
    for (qsizetype i = 0; i < reads.size(); ++i)
        got << budget.take(reads[i], start + std::chrono::milliseconds(atMs[i]));
    QCOMPARE(got, kept);
    QCOMPARE(budget.takeDropped(), dropped);
    // Reading the count also resets it.
    QCOMPARE(budget.takeDropped(), qint64(0));
}

QTEST_GUILESS_MAIN(TestTextBudget)
#include "test_text_budget.moc"
