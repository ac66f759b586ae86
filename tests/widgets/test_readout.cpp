// The read-out's own paint against QLineEdit's: pixel for pixel the same
// picture for the values the machine reports, and QLineEdit's paint whenever
// the operator focuses or selects.
#include "widgets/Fonts.h"
#include "widgets/Widgets.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QLineEdit>
#include <QStyleOptionFrame>
#include <QtTest>
#include <memory>

namespace {

constexpr QSize kReadoutSize(81, 33);

// A line edit set up as the main window sets up its read-outs.
void setUpLikeAReadout(QLineEdit& edit, const QString& text, const QColor& color,
                       QSize size = kReadoutSize) {
    edit.setReadOnly(true);
    edit.setBackgroundRole(QPalette::Window);
    edit.setAutoFillBackground(true);
    edit.setFont(fonts::sans(21, true));
    edit.resize(size);
    if (color.isValid()) {
        QPalette colored = edit.palette();
        colored.setColor(QPalette::Text, color);
        edit.setPalette(colored);
    }
    edit.setText(text);
    edit.setCursorPosition(0);
}

// Where QLineEdit lays out its text: the contents less the text margins and
// its 2-pixel margin on both sides.
int textWidth(const QLineEdit& edit) {
    QStyleOptionFrame option;
    option.initFrom(&edit);
    option.lineWidth = edit.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &edit);
    return edit.style()
               ->subElementRect(QStyle::SE_LineEditContents, &option, &edit)
               .marginsRemoved(edit.textMargins())
               .width() -
           2 * 2;
}

// Counts differing pixels; on a difference both pictures go to the artifacts.
int differingPixels(const QImage& shown, const QImage& expected, const char* name) {
    if (shown.size() != expected.size())
        return shown.width() * shown.height();
    const QImage a = shown.convertToFormat(QImage::Format_RGB32);
    const QImage b = expected.convertToFormat(QImage::Format_RGB32);
    int differing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            differing += a.pixel(x, y) != b.pixel(x, y);
    if (differing) {
        const QString base = QStringLiteral(CNC_ARTIFACTS "/readout-%1").arg(QLatin1String(name));
        a.save(base + QStringLiteral("-readout.png"));
        b.save(base + QStringLiteral("-lineedit.png"));
    }
    return differing;
}

// A shown window whose focus is on a line edit of its own, not on the boxes
// under test.
struct ShownWindow {
    QWidget window;
    QLineEdit* other = new QLineEdit(&window);

    bool showWithFocusElsewhere() {
        other->move(0, 40);
        window.resize(120, 120);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            return false;
        window.activateWindow();
        other->setFocus();
        return QTest::qWaitFor([this] { return window.isActiveWindow() && other->hasFocus(); },
                               2000);
    }
};

} // namespace

class TestReadout : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void paintsAsTheLineEdit_data();
    void paintsAsTheLineEdit();
    void selectionIsPaintedByTheLineEdit();
    void focusIsPaintedByTheLineEdit();
    void returnsToItsFirstCharacterAfterAClick();
    void plainPaintFollowsThePalette();
    void valueThatDoesNotFitShowsTheMark_data();
    void valueThatDoesNotFitShowsTheMark();
};

void TestReadout::paintsAsTheLineEdit_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QColor>("color");
    QTest::addColumn<bool>("whole");
    QTest::addColumn<QSize>("size");
    QTest::newRow("a zero") << QStringLiteral("0") << QColor() << true << kReadoutSize;
    QTest::newRow("a negative value with three decimals")
        << QStringLiteral("-999.125") << QColor() << true << kReadoutSize;
    QTest::newRow("the widest position shows whole")
        << QStringLiteral("-1000.50") << QColor() << true << kReadoutSize;
    QTest::newRow("a value too long for the box shows its sign, first digits and the mark")
        << QStringLiteral("-123456789.125") << QColor() << false << kReadoutSize;
    QTest::newRow("an empty read-out shows its frame alone")
        << QString() << QColor() << true << kReadoutSize;
    QTest::newRow("a navy x position")
        << QStringLiteral("-12.5") << QColor(0, 0, 128) << true << kReadoutSize;
    QTest::newRow("a Cyrillic word") << QStringLiteral("Нет") << QColor() << true << kReadoutSize;
    QTest::newRow("a sign from a fallback font")
        << QStringLiteral("✓ 25") << QColor() << true << kReadoutSize;
    // QLineEdit centres on the text's bounding box, a pixel taller than the
    // font's height here; an even box shows the difference.
    QTest::newRow("a box of even height centres as the line edit")
        << QStringLiteral("-999.125") << QColor() << true << QSize(81, 34);
    QTest::newRow("a glyph taller than the font's line centres as the line edit")
        << QStringLiteral("Ǻ5") << QColor() << true << kReadoutSize;
    QTest::newRow("a glyph taller than the font's line in a box of even height")
        << QStringLiteral("Ǻ5") << QColor() << true << QSize(81, 34);
    QTest::newRow("spaces around a value")
        << QStringLiteral(" 5 ") << QColor() << true << kReadoutSize;
}

void TestReadout::paintsAsTheLineEdit() {
    QFETCH(QString, text);
    QFETCH(QColor, color);
    QFETCH(bool, whole);
    QFETCH(QSize, size);
    Readout readout(QString(), nullptr);
    setUpLikeAReadout(readout, text, color, size);
    // The line edit shows what the read-out shows: the value, or the part
    // of it that fits and the mark.
    QLineEdit plain;
    setUpLikeAReadout(plain, readout.shownText(), color, size);

    QVERIFY(readout.paintsPlainly());
    const bool fits = readout.fontMetrics().horizontalAdvance(text) + 1 <= textWidth(readout);
    QCOMPARE(fits, whole);
    QCOMPARE(readout.shownText() == text, whole);
    // Twice: the first paint draws the frame's picture, the second reuses it.
    for (int round = 0; round < 2; ++round)
        QCOMPARE(differingPixels(readout.grab().toImage(), plain.grab().toImage(),
                                 QTest::currentDataTag()),
                 0);
    QVERIFY(readout.paintsPlainly());
    QCOMPARE(readout.text(), text);

    // A new value paints as a new line edit with that value.
    const QString next = text + QStringLiteral("7");
    readout.setText(next);
    plain.setText(readout.shownText());
    plain.setCursorPosition(0);
    QVERIFY(readout.paintsPlainly());
    QCOMPARE(
        differingPixels(readout.grab().toImage(), plain.grab().toImage(), QTest::currentDataTag()),
        0);
}

// A selection is drawn by QLineEdit, highlighted; copying takes it.
void TestReadout::selectionIsPaintedByTheLineEdit() {
    Readout readout(QString(), nullptr);
    setUpLikeAReadout(readout, QStringLiteral("-999.125"), QColor());
    QLineEdit plain;
    setUpLikeAReadout(plain, QStringLiteral("-999.125"), QColor());
    readout.setSelection(0, 4);
    plain.setSelection(0, 4);
    QVERIFY(!readout.paintsPlainly());
    const QImage shown = readout.grab().toImage();
    QCOMPARE(differingPixels(shown, plain.grab().toImage(), "selection"), 0);
    const QRgb highlight = readout.palette().color(QPalette::Highlight).rgb();
    bool highlighted = false;
    for (int y = 0; y < shown.height() && !highlighted; ++y)
        for (int x = 0; x < shown.width() && !highlighted; ++x)
            highlighted = shown.pixel(x, y) == highlight;
    QVERIFY(highlighted);
    readout.copy();
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("-999"));
    QApplication::clipboard()->clear();

    // Without the selection, and once a new value comes, the plain paint again.
    readout.deselect();
    plain.deselect();
    QCOMPARE(differingPixels(readout.grab().toImage(), plain.grab().toImage(), "deselected"), 0);
    readout.setText(QStringLiteral("-999.25"));
    plain.setText(QStringLiteral("-999.25"));
    plain.setCursorPosition(0);
    QVERIFY(readout.paintsPlainly());
    QCOMPARE(differingPixels(readout.grab().toImage(), plain.grab().toImage(), "next value"), 0);
}

// The focused frame is the style's, drawn by QLineEdit.
void TestReadout::focusIsPaintedByTheLineEdit() {
    ShownWindow shown;
    auto* readout = new Readout(QString(), &shown.window);
    setUpLikeAReadout(*readout, QStringLiteral("-1000.50"), QColor());
    auto* plain = new QLineEdit(&shown.window);
    setUpLikeAReadout(*plain, QStringLiteral("-1000.50"), QColor());
    plain->move(0, 80);
    QVERIFY(shown.showWithFocusElsewhere());
    QVERIFY(readout->paintsPlainly());
    const QImage unfocused = readout->grab().toImage();
    QCOMPARE(differingPixels(unfocused, plain->grab().toImage(), "unfocused"), 0);

    readout->setFocus();
    QTRY_VERIFY_WITH_TIMEOUT(readout->hasFocus(), 2000);
    QVERIFY(!readout->paintsPlainly());
    const QImage focused = readout->grab().toImage();
    plain->setFocus();
    QTRY_VERIFY_WITH_TIMEOUT(plain->hasFocus(), 2000);
    QCOMPARE(differingPixels(focused, plain->grab().toImage(), "focused"), 0);
    // Not the unfocused frame's picture.
    QVERIFY(differingPixels(focused, unfocused, "focused-against-unfocused") > 0);

    QVERIFY(readout->paintsPlainly());
    QCOMPARE(differingPixels(readout->grab().toImage(), unfocused, "focus-left"), 0);
}

// A click puts the cursor into a long value and QLineEdit scrolls to it;
// when the focus leaves, the value shows from its sign again, and the mouse
// maps from there.
void TestReadout::returnsToItsFirstCharacterAfterAClick() {
    ShownWindow shown;
    auto* readout = new Readout(QString(), &shown.window);
    setUpLikeAReadout(*readout, QStringLiteral("-123456789.125"), QColor());
    QVERIFY(shown.showWithFocusElsewhere());
    const QImage fresh = readout->grab().toImage();

    QTest::mouseClick(readout, Qt::LeftButton, {}, QPoint(readout->width() - 4, 16));
    QTRY_VERIFY_WITH_TIMEOUT(readout->hasFocus(), 2000);
    QTest::keyClick(readout, Qt::Key_End);
    QCOMPARE(readout->cursorPosition(), readout->text().size());
    QVERIFY(differingPixels(readout->grab().toImage(), fresh, "scrolled") > 0);

    shown.other->setFocus();
    QTRY_VERIFY_WITH_TIMEOUT(!readout->hasFocus(), 2000);
    QCOMPARE(readout->cursorPosition(), 0);
    // QLineEdit settles its scroll with one more paint of its own.
    QCOMPARE(differingPixels(readout->grab().toImage(), fresh, "focus-left"), 0);
    QVERIFY(readout->paintsPlainly());
    QCOMPARE(differingPixels(readout->grab().toImage(), fresh, "plain-again"), 0);
    QCOMPARE(readout->cursorPositionAt(QPoint(4, 16)), 0);
}

// A new palette, a disabled box: each paints as QLineEdit paints it.
void TestReadout::plainPaintFollowsThePalette() {
    Readout readout(QString(), nullptr);
    setUpLikeAReadout(readout, QStringLiteral("42"), QColor());
    QLineEdit plain;
    setUpLikeAReadout(plain, QStringLiteral("42"), QColor());
    (void)readout.grab();
    QPalette changed = readout.palette();
    changed.setColor(QPalette::Window, QColor(200, 230, 200));
    changed.setColor(QPalette::Base, QColor(255, 255, 210));
    changed.setColor(QPalette::Text, QColor(128, 0, 0));
    readout.setPalette(changed);
    plain.setPalette(changed);
    QVERIFY(readout.paintsPlainly());
    QCOMPARE(differingPixels(readout.grab().toImage(), plain.grab().toImage(), "palette"), 0);

    readout.setEnabled(false);
    plain.setEnabled(false);
    QCOMPARE(differingPixels(readout.grab().toImage(), plain.grab().toImage(), "disabled"), 0);
    readout.setEnabled(true);
    plain.setEnabled(true);
    QCOMPARE(differingPixels(readout.grab().toImage(), plain.grab().toImage(), "enabled"), 0);
}

void TestReadout::valueThatDoesNotFitShowsTheMark_data() {
    QTest::addColumn<QString>("value");
    const QString digits = QStringLiteral("1234567890123");
    for (int length = 1; length <= 14; ++length) {
        const QString positive = QStringLiteral("9") + digits.left(length - 1);
        const QString negative = QStringLiteral("-") + digits.left(length - 1);
        QTest::addRow("%d characters, positive", length) << positive;
        QTest::addRow("%d characters, negative", length) << negative;
        if (length >= 4) {
            const QString decimal = negative.left(length - 2) + QStringLiteral(".5");
            QTest::addRow("%d characters, negative with a decimal", length) << decimal;
        }
    }
    // The longest a report line gives: the cut is made once, not a pixel at a
    // time over the whole value.
    QTest::newRow("a whole report line of 99 characters") << QString(99, QLatin1Char('8'));
    QTest::newRow("a report line ending in a wide letter")
        << QString(98, QLatin1Char('1')) + QStringLiteral("W");
}

// What a read-out shows is its whole value when that fits the box in its
// font, else a prefix from the sign ending in the mark that fits; the
// tooltip and a copy give the whole value.
void TestReadout::valueThatDoesNotFitShowsTheMark() {
    QFETCH(QString, value);
    ShownWindow shown;
    auto* readout = new Readout(QString(), &shown.window);
    setUpLikeAReadout(*readout, value, QColor());
    QVERIFY(shown.showWithFocusElsewhere());
    const QFontMetrics metrics(readout->font());
    const auto needs = [&metrics](const QString& text) {
        return std::max(metrics.horizontalAdvance(text), metrics.boundingRect(text).right() + 1) +
               1;
    };
    const int width = textWidth(*readout);
    const QString painted = readout->shownText();
    if (needs(value) <= width) {
        QCOMPARE(painted, value);
        QCOMPARE(readout->toolTip(), QString());
    } else {
        QVERIFY2(painted.endsWith(QChar(0x2026)), qPrintable(painted));
        QVERIFY2(value.startsWith(painted.chopped(1)), qPrintable(painted));
        QVERIFY(painted.size() >= 2);
        QVERIFY2(needs(painted) <= width, qPrintable(QStringLiteral("%1 needs %2 px of %3")
                                                         .arg(painted)
                                                         .arg(needs(painted))
                                                         .arg(width)));
        QCOMPARE(readout->toolTip(), value);
    }
    // The picture is a line edit's showing just that.
    QLineEdit plain(&shown.window);
    setUpLikeAReadout(plain, painted, QColor());
    QVERIFY(readout->paintsPlainly());
    QCOMPARE(
        differingPixels(readout->grab().toImage(), plain.grab().toImage(), QTest::currentDataTag()),
        0);
    QCOMPARE(readout->text(), value);
    readout->selectAll();
    readout->copy();
    QCOMPARE(QApplication::clipboard()->text(), value);
    // What the read-out shows stays in its tooltip, below a cut value.
    const QString base = QStringLiteral("x: position");
    readout->setBaseToolTip(base);
    QCOMPARE(readout->toolTip(), needs(value) <= width ? base : value + QLatin1Char('\n') + base);
    QApplication::clipboard()->clear();
}

QTEST_MAIN(TestReadout)
#include "test_readout.moc"
