// The client link's read path as plain code: one read -> the line for ExecCmd.
#include "LinkPiece.h"

#include <QtTest>

// Runs relay::takePiece over a table: each row gives the bytes of one read and the piece expected
// back, which is at most the first 9 bytes.
class TestLinkPiece : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void piece_data();
    void piece();
};

void TestLinkPiece::piece_data() {
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("nine") << QByteArray("X_POS=123") << QByteArray("X_POS=123");
    QTest::newRow("fourteen cut") << QByteArray("pos_set[X]=123") << QByteArray("pos_set[X");
    QTest::newRow("seven end stop") << QByteArray("X_MIN=1") << QByteArray("X_MIN=1");
    QTest::newRow("one") << QByteArray("X") << QByteArray("X");
    QTest::newRow("empty") << QByteArray() << QByteArray();
    // The explicit length 5 matters: without it QByteArray would stop at the first zero byte and
    // hold only "A".
    QTest::newRow("zero bytes kept") << QByteArray("A\0B\0C", 5) << QByteArray("A\0B\0C", 5);
    QTest::newRow("a long burst") << QByteArray(5000, 'z') << QByteArray(9, 'z');
}

void TestLinkPiece::piece() {
    QFETCH(QByteArray, received);
    QFETCH(QByteArray, line);
    std::array<char, 100> buf;
    // The filler makes a stray write visible: in the 14-byte row len is 9, so buf[9] must still be
    // '#'.
    buf.fill('#');
    const std::uint8_t len =
        relay::takePiece(std::string_view(received.constData(), size_t(received.size())), buf);
    QCOMPARE(QByteArray(buf.data(), len), line);
    QCOMPARE(buf[len], '#'); // nothing written past the line
}

QTEST_GUILESS_MAIN(TestLinkPiece)
#include "test_link_piece.moc"
