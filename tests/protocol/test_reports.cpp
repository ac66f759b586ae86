/*
 * Feeds raw byte lines to the report reader and the code printer, and text to the cp1251
 * converter, and compares what comes back with table rows. A line yields either nothing or a
 * reading, whose index into quantities::kQuantities names the quantity it changes. That quantity's
 * family then decides whether the value is in the reading's text or in its tripped flag. Texts are
 * expected already decoded from cp1251, a conversion that the encoding tests check separately. The
 * tests share no state and can run in any order.
 */
#include "protocol/Cp1251.h"
#include "protocol/Reports.h"

#include <QtTest>

class TestReports : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void catalogue_data();
    void catalogue();
    void codesLine_data();
    void codesLine();
    void encodingRoundTrip();
    void encodingOfUnicode_data();
    void encodingOfUnicode();
};

void TestReports::catalogue_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("quantity"); // its short name; empty: no effect
    QTest::addColumn<QString>("text");     // the text, or "0"/"1" for an end stop

    // Text families: the value goes in as it stands.
    QTest::newRow("T[0] value") << QByteArray("T[0]=215") << "t"
                                << "215";
    QTest::newRow("T[1] value") << QByteArray("T[1]=-3.5 C") << "t1"
                                << "-3.5 C";
    // A key with nothing after its '=' gives no reading at all, rather than a reading with an
    // empty text.
    QTest::newRow("T[0] key alone") << QByteArray("T[0]=") << ""
                                    << "";
    QTest::newRow("pos_set X") << QByteArray("pos_set[X]=100") << "x_set"
                               << "100";
    QTest::newRow("pos_set E") << QByteArray("pos_set[E]=7") << "e_set"
                               << "7";
    QTest::newRow("pos_set key alone") << QByteArray("pos_set[X]=") << ""
                                       << "";
    // X_POS and X_pos differ only in case and both change x, but by different rules: this one
    // keeps "12.50" to the last zero, while X_pos refuses a decimal point.
    QTest::newRow("X_POS decimal kept") << QByteArray("X_POS=12.50") << "x"
                                        << "12.50";
    QTest::newRow("C_POS") << QByteArray("C_POS=1") << "c"
                           << "1";
    // Nothing is trimmed in a text value: the space on either side of the 4 survives.
    QTest::newRow("E_POS spaces kept") << QByteArray("E_POS= 4 ") << "e"
                                       << " 4 ";
    QTest::newRow("X_POS key alone") << QByteArray("X_POS=") << ""
                                     << "";
    QTest::newRow("Cyrillic value")
        << QByteArray("X_POS=\xc0\xff") << "x" << QString::fromUtf8("Ая");
    // End stops: the seventh character is the state; more characters are ignored.
    QTest::newRow("X_MIN=1") << QByteArray("X_MIN=1") << "x_min"
                             << "1";
    QTest::newRow("X_MIN=0") << QByteArray("X_MIN=0") << "x_min"
                             << "0";
    QTest::newRow("X_MIN=1 and more") << QByteArray("X_MIN=1xyz") << "x_min"
                                      << "1";
    QTest::newRow("X_MAX") << QByteArray("X_MAX=1") << "x_max"
                           << "1";
    QTest::newRow("Y_MIN") << QByteArray("Y_MIN=1") << "y_min"
                           << "1";
    QTest::newRow("Y_MAX") << QByteArray("Y_MAX=0") << "y_max"
                           << "0";
    QTest::newRow("Z_MIN") << QByteArray("Z_MIN=1") << "z_min"
                           << "1";
    QTest::newRow("Z_MAX") << QByteArray("Z_MAX=1") << "z_max"
                           << "1";
    QTest::newRow("X_MIN= no digit") << QByteArray("X_MIN=") << ""
                                     << "";
    // Only '0' and '1' are states. Another digit gives no reading and is not taken as tripped.
    QTest::newRow("X_MIN=2") << QByteArray("X_MIN=2") << ""
                             << "";
    // Number family: normalised decimal from a ten-character window.
    QTest::newRow("X_pos leading zeros") << QByteArray("X_pos=0042") << "x"
                                         << "42";
    QTest::newRow("Y_pos negative") << QByteArray("Y_pos=-17") << "y"
                                    << "-17";
    QTest::newRow("Z_pos plus") << QByteArray("Z_pos=+5") << "z"
                                << "5";
    // The window is cut before the range is checked. The eleventh digit is dropped, and the
    // remaining 1234567890 fits an int32, so the line counts although the whole number would not
    // fit.
    QTest::newRow("X_pos eleven digits") << QByteArray("X_pos=12345678901") << "x"
                                         << "1234567890";
    QTest::newRow("X_pos int32 max") << QByteArray("X_pos=2147483647") << "x"
                                     << "2147483647";
    // The sign takes one of the ten places. "-2147483648" has eleven characters, so its last 8 is
    // lost and -214748364 remains.
    QTest::newRow("X_pos window cuts a sign") << QByteArray("X_pos=-2147483648") << "x"
                                              << "-214748364";
    // The sign, eight zeros and the 1 make exactly ten characters, so the window loses nothing and
    // the zeros are then dropped.
    QTest::newRow("X_pos negative zeros") << QByteArray("X_pos=-000000001") << "x"
                                          << "-1";
    // Ten digits pass the window whole, but the value is one above the int32 maximum. It is
    // refused, neither clamped nor wrapped to a negative.
    QTest::newRow("X_pos out of range") << QByteArray("X_pos=2147483648") << ""
                                        << "";
    QTest::newRow("X_pos window of ten too big") << QByteArray("X_pos=9999999999") << ""
                                                 << "";
    QTest::newRow("X_pos not a number") << QByteArray("X_pos=12a") << ""
                                        << "";
    QTest::newRow("X_pos decimal point") << QByteArray("X_pos=1.5") << ""
                                         << "";
    QTest::newRow("X_pos sign only") << QByteArray("X_pos=-") << ""
                                     << "";
    // One leading sign is allowed, as in "+5", which reads as 5; a second one spoils the number.
    QTest::newRow("X_pos two signs") << QByteArray("X_pos=+-5") << ""
                                     << "";
    // Unlike the text families, a number must fill its window to the end, so a single trailing
    // space makes the line void.
    QTest::newRow("X_pos trailing space") << QByteArray("X_pos=5 ") << ""
                                          << "";
    // A key is the line's first characters with its '=': a line that only
    // looks like one changes nothing, however long.
    QTest::newRow("a space instead of X_POS's '=' is no key") << QByteArray("X_POS 5") << ""
                                                              << "";
    QTest::newRow("a colon instead of X_POS's '=' is no key") << QByteArray("X_POS:5") << ""
                                                              << "";
    QTest::newRow("a colon instead of T[0]'s '=' is no key") << QByteArray("T[0]:5") << ""
                                                             << "";
    QTest::newRow("a colon instead of pos_set[X]'s '=' is no key")
        << QByteArray("pos_set[X]:5") << ""
        << "";
    QTest::newRow("a space instead of X_MIN's '=' is no key") << QByteArray("X_MIN 1") << ""
                                                              << "";
    QTest::newRow("a colon instead of X_pos's '=' is no key") << QByteArray("X_pos:5") << ""
                                                              << "";
    QTest::newRow("a space before X_POS= is no key") << QByteArray(" X_POS=5") << ""
                                                     << "";
    QTest::newRow("X_POS= after an error word is no key") << QByteArray("ERR X_POS=5") << ""
                                                          << "";
    QTest::newRow("X_POS= inside a longer key is no key") << QByteArray("XX_POS=5") << ""
                                                          << "";
    QTest::newRow("X_MIN= after an error word is no key") << QByteArray("ERR X_MIN=1") << ""
                                                          << "";
    QTest::newRow("X_pos= after an error word is no key") << QByteArray("ERR X_pos=5") << ""
                                                          << "";
    // Keys are case-sensitive.
    QTest::newRow("x_pos lower") << QByteArray("x_pos=5") << ""
                                 << "";
    QTest::newRow("X_Pos mixed") << QByteArray("X_Pos=5") << ""
                                 << "";
    QTest::newRow("t[0] lower") << QByteArray("t[0]=5") << ""
                                << "";
    QTest::newRow("unknown") << QByteArray("hello world") << ""
                             << "";
    // The key checks must cope with a line shorter than any key.
    QTest::newRow("empty") << QByteArray() << ""
                           << "";
}

void TestReports::catalogue() {
    QFETCH(QByteArray, line);
    QFETCH(QString, quantity);
    QFETCH(QString, text);
    // The view only borrows the bytes of line, which lives until the test returns. Its length is
    // passed along, so the end does not depend on a terminating zero.
    const auto reading =
        reports::interpret(std::string_view(line.constData(), size_t(line.size())));
    // An empty name in the row means that no reading may come back, and then there is nothing
    // below to dereference.
    if (quantity.isEmpty()) {
        QVERIFY(!reading);
        return;
    }
    QVERIFY(reading);
    // QVERIFY returns from the test when it fails, so the table below is not indexed with a number
    // past its end.
    QVERIFY(reading->quantity < quantities::kCount);
    const quantities::Quantity& q = quantities::kQuantities[reading->quantity];
    QCOMPARE(QString::fromLatin1(q.name), quantity);
    if (q.family() == quantities::Family::Text) {
        QCOMPARE(reading->text, text);
    } else {
        // An end stop carries its value in the flag alone: "X_MIN=0" must give a reading with
        // tripped false and no text.
        QCOMPARE(reading->tripped, text == QLatin1String("1"));
        QVERIFY(reading->text.isEmpty());
    }
}

void TestReports::codesLine_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("codes");
    // Each byte is written as its decimal value, joined by underscores: X is 88, the underscore
    // itself 95 and the final 5 is 53.
    QTest::newRow("X_POS=5") << QByteArray("X_POS=5") << "88_95_80_79_83_61_53";
    QTest::newRow("empty") << QByteArray() << "";
    QTest::newRow("one byte") << QByteArray("A") << "65";
    // Bytes have to be taken as unsigned. Read as a signed char, \xc0 would come out as -64
    // instead of 192.
    QTest::newRow("above 127") << QByteArray("\xc0\xff\x80") << "192_255_128";
}

void TestReports::codesLine() {
    QFETCH(QByteArray, line);
    QFETCH(QString, codes);
    QCOMPARE(reports::codesText(std::string_view(line.constData(), size_t(line.size()))), codes);
}

void TestReports::encodingRoundTrip() {
    QByteArray all;
    // Every byte value is tried, including 0x98, to which cp1251 assigns no character. It too must
    // decode to something that encode turns back into the same byte.
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    const QString text = cp1251::decode(all);
    // One character per byte is also what lets the checks below use a byte's value as its position
    // in the text.
    QCOMPARE(text.size(), 256);
    QCOMPARE(cp1251::encode(text), all);
    QCOMPARE(text.at(0xC0), QChar(0x0410)); // А
    QCOMPARE(text.at(0xA8), QChar(0x0401)); // Ё
}

void TestReports::encodingOfUnicode_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("ascii") << "G1;2" << QByteArray("G1;2");
    QTest::newRow("cyrillic one byte each")
        << QString::fromUtf8("Пуск") << QByteArray("\xcf\xf3\xf1\xea");
    // A character without a cp1251 byte becomes '?' instead of vanishing, so its neighbours keep
    // their places.
    QTest::newRow("no cp1251 byte") << QString::fromUtf8("a\u4e2db") << QByteArray("a?b");
    // QString holds U+1F600 as two UTF-16 units. The pair must be taken together, or two question
    // marks would come out.
    QTest::newRow("outside the BMP is one char")
        << QString::fromUtf8("x\U0001F600y") << QByteArray("x?y");
    // Half of a surrogate pair at the end of the text has no partner to read, and still gives one
    // '?'.
    QTest::newRow("lone surrogate") << QString(QChar(0xD800)) << QByteArray("?");
}

void TestReports::encodingOfUnicode() {
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(cp1251::encode(text), bytes);
}

QTEST_GUILESS_MAIN(TestReports)
#include "test_reports.moc"
