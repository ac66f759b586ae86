// The client link's read path as plain code: the reads of one connection ->
// the whole lines handed to ExecCmd, and what is still pending.
#include "relay/UplinkFraming.h"

#include <QtTest>

class TestUplinkFraming : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row gives the reads in arrival order, the lines they must produce, and the bytes left
    // in the buffer after the last read.
    void framing_data();
    void framing();
    void newConnectionStartsUnframed();
};

void TestUplinkFraming::framing_data() {
    QTest::addColumn<QList<QByteArray>>("reads");
    QTest::addColumn<QList<QByteArray>>("lines");
    QTest::addColumn<QByteArray>("pending");
    using L = QList<QByteArray>;
    QTest::newRow("a line ended by CR LF") << L{"X_POS=123\r\n"} << L{"X_POS=123"} << QByteArray();
    QTest::newRow("two lines in one read are two lines")
        << L{"Y_POS=456\r\nZ_POS=789\r\n"} << L{"Y_POS=456", "Z_POS=789"} << QByteArray();
    // The buffer outlives a read: "X_POS=12" waits there and "34" is added, giving X_POS=1234. The
    // first read must carry a line end, because before one is seen each read counts as a line of
    // its own.
    QTest::newRow("a line that TCP splits is handed over whole")
        << L{"Y_POS=1\r\n", "X_POS=12", "34\r\n"} << L{"Y_POS=1", "X_POS=1234"} << QByteArray();
    // The CR already hands over X_POS=5, so the LF that opens the next read must vanish without
    // giving an empty line.
    QTest::newRow("a split between CR and LF")
        << L{"X_POS=5\r", "\nY_POS=6\r\n"} << L{"X_POS=5", "Y_POS=6"} << QByteArray();
    QTest::newRow("a long line over 100 bytes goes on as the next line")
        << L{QByteArray(150, 'a') + "\r\n"} << L{QByteArray(100, 'a'), QByteArray(50, 'a')}
        << QByteArray();
    // Each CR hands over what is gathered, even nothing, so two CRs give two empty lines.
    QTest::newRow("empty lines") << L{"\r\n\r\n"} << L{"", ""} << QByteArray();
    // The length 5 is given because a QByteArray made from a plain C string would stop at the NUL.
    QTest::newRow("NUL becomes a space")
        << L{QByteArray("A\0B\r\n", 5)} << L{"A B"} << QByteArray();
    QTest::newRow("a bare relay's lines, one a read, as they stand")
        << L{"X_POS=123", "X_MIN=1", "pos_set[X]=55"} << L{"X_POS=123", "X_MIN=1", "pos_set[X]=55"}
        << QByteArray();
    QTest::newRow("a bare read of two lines is one line as it stands")
        << L{"Y_POS=456Z_POS=789"} << L{"Y_POS=456Z_POS=789"} << QByteArray();
    QTest::newRow("a bare read over 100 bytes keeps the 100-byte rule")
        << L{QByteArray(150, 'z')} << L{QByteArray(100, 'z'), QByteArray(50, 'z')} << QByteArray();
    QTest::newRow("after the first line end a read without one waits for its end")
        << L{"X_MIN=1\r\n", "X_POS=12"} << L{"X_MIN=1"} << QByteArray("X_POS=12");
    // The first read has no line end and is handed over whole. The second has one, so it is split
    // at its CR and its tail, X_PO, stays pending.
    QTest::newRow("the first line end late in a read frames the rest")
        << L{"X_POS=1", "X_POS=2\r\nX_PO"} << L{"X_POS=1", "X_POS=2"} << QByteArray("X_PO");
    // The LF switches the connection to framed lines but is dropped itself. With no CR to end a
    // line, the two reads run together in the buffer.
    QTest::newRow("LF counts as a line end but only CR ends a line")
        << L{"X_POS=1\n", "X_POS=2"} << L{} << QByteArray("X_POS=1X_POS=2");
    QTest::newRow("an empty read does nothing") << L{QByteArray()} << L{} << QByteArray();
}

void TestUplinkFraming::framing() {
    QFETCH(QList<QByteArray>, reads);
    QFETCH(QList<QByteArray>, lines);
    QFETCH(QByteArray, pending);
    // The buffer and its length belong to the caller, and the framing object keeps only what it
    // has learned about line ends. Both must last across the reads of a row.
    std::array<char, 100> buf{};
    std::uint8_t len = 0;
    relay::UplinkFraming framing;
    QList<QByteArray> handed;
    // The callback takes no argument: the line is the first len bytes of buf at that moment. It is
    // copied at once, since later bytes reuse the buffer.
    for (const QByteArray& read : reads)
        framing.take(std::string_view(read.constData(), size_t(read.size())), buf, len,
                     [&] { handed << QByteArray(buf.data(), len); });
    QCOMPARE(handed, lines);
    QCOMPARE(QByteArray(buf.data(), len), pending);
}

void TestUplinkFraming::newConnectionStartsUnframed() {
    std::array<char, 100> buf{};
    std::uint8_t len = 0;
    relay::UplinkFraming framing;
    QList<QByteArray> handed;
    const auto take = [&](std::string_view read) {
        framing.take(read, buf, len, [&] { handed << QByteArray(buf.data(), len); });
    };
    take("X_POS=1\r\n");
    QVERIFY(framing.lineEnds());
    take("X_POS=2");
    QCOMPARE(handed, QList<QByteArray>{"X_POS=1"});

    // The window drops the unfinished line with the old connection.
    framing.reset();
    // reset() is not given the length, so the caller must clear it too. Otherwise the next bare
    // read would come out as X_POS=2X_POS=3.
    len = 0;
    QVERIFY(!framing.lineEnds());
    take("X_POS=3");
    // The extra parentheses keep the comma in the braces from splitting the macro's arguments.
    QCOMPARE(handed, (QList<QByteArray>{"X_POS=1", "X_POS=3"}));
}

QTEST_GUILESS_MAIN(TestUplinkFraming)
#include "test_uplink_framing.moc"
