#include "LogView.h"

#include <QApplication>
#include <QClipboard>
#include <QScrollBar>
#include <QtTest>

class TestLogView : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void keepsColoursInOrder();
    void dropsOldestBeyondCapacity();
    void boundsItsBytesAsWellAsItsLines_data();
    void boundsItsBytesAsWellAsItsLines();
    void followsTheEndUnlessScrolledUp();
    void selectsAndCopiesLines();
};

void TestLogView::keepsColoursInOrder() {
    LogView view;
    view.setColor(Qt::blue);
    view.addLine(QStringLiteral("a"));
    view.addLine(QStringLiteral("b"));
    view.setColor(Qt::red);
    view.addLine(QString());
    QCOMPARE(view.lineCount(), 3);
    QCOMPARE(view.lineColor(1), QColor(Qt::blue));
    QCOMPARE(view.lineColor(2), QColor(Qt::red));
    QCOMPARE(view.lineText(1), QStringLiteral("b"));
    view.clear();
    QCOMPARE(view.lineCount(), 0);
    QCOMPARE(view.totalAdded(), 0);
}

void TestLogView::dropsOldestBeyondCapacity() {
    LogView view(nullptr, 100);
    for (int i = 0; i < 1050; ++i)
        view.addLine(QString::number(i));
    QCOMPARE(view.lineCount(), 100);
    QCOMPARE(view.totalAdded(), 1050);
    QCOMPARE(view.lineText(0), QStringLiteral("950"));
    QCOMPARE(view.lastLine(), QStringLiteral("1049"));
}

void TestLogView::boundsItsBytesAsWellAsItsLines_data() {
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("chars"); // a line's length
    QTest::addColumn<int>("kept");  // lines kept at the end
    constexpr int longest = int(LogView::kMaxLineChars);
    constexpr int byBytes = int(LogView::kDefaultByteCapacity / (longest * 2));
    QTest::newRow("short lines are bounded by their count") << 20000 << 10 << 10000;
    QTest::newRow("long lines are bounded by their bytes") << 3000 << longest << byBytes;
    QTest::newRow("lines past the longest are cut, then bounded by bytes")
        << 2000 << 64 * 1024 << byBytes;
    QTest::newRow("one line as long as the bound is kept cut") << 1 << (4 << 20) << 1;
}

// Routed text can be as long as the preview's whole input; report lines are
// short. Either way the text kept stays within the view's byte bound.
void TestLogView::boundsItsBytesAsWellAsItsLines() {
    QFETCH(int, lines);
    QFETCH(int, chars);
    QFETCH(int, kept);
    LogView view;
    const QString head = QStringLiteral("G1;2;3 ");
    for (int i = 0; i < lines; ++i)
        view.addLine(head +
                     QString::number(i).leftJustified(chars - int(head.size()), QLatin1Char('.')));
    QCOMPARE(view.lineCount(), kept);
    QCOMPARE(view.totalAdded(), lines);
    qint64 bytes = 0;
    for (int i = 0; i < view.lineCount(); ++i) {
        QVERIFY(view.lineText(i).size() <= LogView::kMaxLineChars);
        bytes += view.lineText(i).size() * 2;
    }
    QVERIFY2(bytes <= LogView::kDefaultByteCapacity, qPrintable(QString::number(bytes)));
    QCOMPARE(view.textBytes(), bytes);
    // The newest line is kept, cut where it was too long, with a mark.
    QVERIFY(view.lastLine().startsWith(head + QString::number(lines - 1)));
    const bool cut = chars > LogView::kMaxLineChars;
    QCOMPARE(view.lastLine().endsWith(QChar(0x2026)), cut);
    if (cut)
        QCOMPARE(view.lastLine().size(), LogView::kMaxLineChars);
    view.clear();
    QCOMPARE(view.textBytes(), 0);
}

void TestLogView::followsTheEndUnlessScrolledUp() {
    LogView view(nullptr, 500);
    view.resize(200, 120);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    for (int i = 0; i < 200; ++i)
        view.addLine(QString::number(i));
    QScrollBar* bar = view.verticalScrollBar();
    QTRY_VERIFY_WITH_TIMEOUT(bar->maximum() > 0 && bar->value() == bar->maximum(), 2000);

    bar->setValue(100); // the operator scrolls up
    QVERIFY(!view.atBottom());
    for (int i = 200; i < 250; ++i)
        view.addLine(QString::number(i));
    QTest::qWait(100);
    QCOMPARE(bar->value(), 100);

    // Lines dropping out at the top keep the operator on the same lines.
    for (int i = 250; i < 520; ++i)
        view.addLine(QString::number(i));
    QTest::qWait(100);
    QCOMPARE(view.lineText(bar->value()), QStringLiteral("100"));
    QVERIFY(!view.atBottom());

    bar->setValue(bar->maximum());
    QVERIFY(view.atBottom());
    view.addLine(QStringLiteral("last"));
    QTRY_COMPARE_WITH_TIMEOUT(bar->value(), bar->maximum(), 2000);
}

void TestLogView::selectsAndCopiesLines() {
    LogView view;
    view.resize(300, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    for (const char* s : {"one", "two", "three"})
        view.addLine(QString::fromLatin1(s));
    QTest::qWait(60);
    const int row = view.fontMetrics().height();
    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, QPoint(5, row / 2));
    QTest::mouseMove(view.viewport(), QPoint(5, row + row / 2));
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, QPoint(5, row + row / 2));
    QCOMPARE(view.selectedText(), QStringLiteral("one\ntwo"));
    QTest::keySequence(&view, QKeySequence::SelectAll);
    QCOMPARE(view.selectedText(), QStringLiteral("one\ntwo\nthree"));
    QTest::keySequence(&view, QKeySequence::Copy);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("one\ntwo\nthree"));
}

QTEST_MAIN(TestLogView)
#include "test_logview.moc"
