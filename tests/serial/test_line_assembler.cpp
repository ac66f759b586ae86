// Receive framing on the window's own accumulator, the way DeliverChunk runs it:
// each row is a run of chunks (and "Очистка" clicks) with the lines that
// reach ExecCmd.
#include "Cp1251.h"
#include "LineAssembler.h"
#include "LogView.h"
#include "TForm1.h"

#include <QPushButton>
#include <QtTest>

namespace {
const QByteArray kClear = QByteArrayLiteral("<Очистка>");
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
    QTest::newRow("LF CR ends once")
        << QList<QByteArray>{"A\n\rB\n\r"} << QList<QByteArray>{"A", "B"} << QByteArray();
    QTest::newRow("lone LF ends nothing")
        << QList<QByteArray>{"A\nB"} << QList<QByteArray>{} << QByteArray("AB");
    QTest::newRow("CR CR gives an empty line")
        << QList<QByteArray>{"A\r\r"} << QList<QByteArray>{"A", ""} << QByteArray();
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
    QTest::newRow("exactly 100 bytes then CR")
        << QList<QByteArray>{a100 + "\r"} << QList<QByteArray>{a100} << QByteArray();
    QTest::newRow("overflow across chunks")
        << QList<QByteArray>{QByteArray(60, 'a'), QByteArray(40, 'a') + "bc"}
        << QList<QByteArray>{a100} << QByteArray("bc");
    QTest::newRow("Очистка mid-line") << QList<QByteArray>{"X_PO", kClear, "Y_POS=3\r"}
                                      << QList<QByteArray>{"Y_POS=3"} << QByteArray();
}

void TestLineAssembler::framing() {
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QList<QByteArray>, lines);
    QFETCH(QByteArray, leftOver);

    TForm1 form;
    form.RichEdit1->clear();
    QList<QByteArray> handed;
    for (const QByteArray& chunk : chunks) {
        if (chunk == kClear) {
            QTest::mouseClick(form.control<QPushButton>("Button3"), Qt::LeftButton);
            continue;
        }
        serial::assembleLines(std::string_view(chunk.constData(), size_t(chunk.size())),
                              form.LineBuf, form.LineLen, [&] {
                                  QVERIFY(form.LineLen <= form.LineBuf.size());
                                  handed.append(QByteArray(form.LineBuf.data(), form.LineLen));
                                  form.ExecCmd();
                              });
    }
    QCOMPARE(handed, lines);
    QCOMPARE(QByteArray(form.LineBuf.data(), form.LineLen), leftOver);
    QCOMPARE(form.RichEdit1->lineCount(), lines.size());
    for (int i = 0; i < lines.size(); ++i)
        QCOMPARE(form.RichEdit1->lineText(i), cp1251::decode(lines.at(i)));
}

QTEST_MAIN(TestLineAssembler)
#include "test_line_assembler.moc"
