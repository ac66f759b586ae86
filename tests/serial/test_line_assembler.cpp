// Receive framing on a 100-byte accumulator, the way the window's receive
// path runs it: each row is a run of chunks (and clears, as "Очистка" does)
// with the lines handed over.
#include "serial/LineAssembler.h"

#include <QtTest>
#include <array>

namespace {
// Compared with a whole chunk, so a row cannot feed this exact text as received data.
const QByteArray kClear = QByteArrayLiteral("<clear>");
}

class TestLineAssembler : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void framing_data();
    void framing();
};

void TestLineAssembler::framing_data() {
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QList<QByteArray>>("lines");
    QTest::addColumn<QByteArray>("leftOver");

    const QByteArray a100(100, 'a');
    QTest::newRow("A CR B CR in one chunk")
        << QList<QByteArray>{"A\rB\r"} << QList<QByteArray>{"A", "B"} << QByteArray();
    QTest::newRow("A | B CR in two chunks")
        << QList<QByteArray>{"A", "B\r"} << QList<QByteArray>{"AB"} << QByteArray();
    QTest::newRow("CR LF ends once")
        << QList<QByteArray>{"A\r\nB\r\n"} << QList<QByteArray>{"A", "B"} << QByteArray();
    // Only the CR ends a line and the LF is dropped on either side of it, so both orders give the
    // same lines.
    QTest::newRow("LF CR ends once")
        << QList<QByteArray>{"A\n\rB\n\r"} << QList<QByteArray>{"A", "B"} << QByteArray();
    QTest::newRow("lone LF ends nothing")
        << QList<QByteArray>{"A\nB"} << QList<QByteArray>{} << QByteArray("AB");
    QTest::newRow("CR CR gives an empty line")
        << QList<QByteArray>{"A\r\r"} << QList<QByteArray>{"A", ""} << QByteArray();
    // The literal is in two pieces because "\05" would be read as one octal escape. The 9 counts
    // six characters of X_POS=, the NUL, the 5 and the CR.
    QTest::newRow("NUL becomes a space") << QList<QByteArray>{QByteArray("X_POS=\0"
                                                                         "5\r",
                                                                         9)}
                                         << QList<QByteArray>{"X_POS= 5"} << QByteArray();
    QTest::newRow("bytes above 127 unchanged")
        << QList<QByteArray>{"\xC6\xE4\x80\xFF\r"} << QList<QByteArray>{"\xC6\xE4\x80\xFF"}
        << QByteArray();
    QTest::newRow("150 bytes before a CR")
        << QList<QByteArray>{a100 + QByteArray(50, 'b') + "\r"}
        << QList<QByteArray>{a100, QByteArray(50, 'b')} << QByteArray();
    // A full buffer is handed over only when a further byte needs room. If it went at the 100th
    // byte, this CR would add an empty line.
    QTest::newRow("exactly 100 bytes then CR")
        << QList<QByteArray>{a100 + "\r"} << QList<QByteArray>{a100} << QByteArray();
    // 60 and 40 bytes fill the buffer exactly, b then pushes the full line out, and b and c begin
    // the next.
    QTest::newRow("overflow across chunks")
        << QList<QByteArray>{QByteArray(60, 'a'), QByteArray(40, 'a') + "bc"}
        << QList<QByteArray>{a100} << QByteArray("bc");
    QTest::newRow("a clear mid-line drops the part line")
        << QList<QByteArray>{"X_PO", kClear, "Y_POS=3\r"} << QList<QByteArray>{"Y_POS=3"}
        << QByteArray();
}

void TestLineAssembler::framing() {
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QList<QByteArray>, lines);
    QFETCH(QByteArray, leftOver);

    std::array<char, 100> buf{};
    std::uint8_t len = 0;
    QList<QByteArray> handed;
    for (const QByteArray& chunk : chunks) {
        if (chunk == kClear) {
            // Setting the length to zero is the whole clear: the old bytes stay in the buffer but
            // no longer count, and later ones overwrite them.
            len = 0;
            continue;
        }
        serial::assembleLines(std::string_view(chunk.constData(), size_t(chunk.size())), buf, len,
                              [&] {
                                  // Checked before the copy, which would otherwise read past the
                                  // buffer. A failure here leaves only the callback, so the length
                                  // is checked again after the call.
                                  QVERIFY(len <= buf.size());
                                  handed.append(QByteArray(buf.data(), len));
                              });
        QVERIFY(len <= buf.size());
    }
    QCOMPARE(handed, lines);
    // What remains shows that an unfinished line is kept and not handed over early.
    QCOMPARE(QByteArray(buf.data(), len), leftOver);
}

QTEST_GUILESS_MAIN(TestLineAssembler)
#include "test_line_assembler.moc"
