// The receive view as a widget: the colour each line is added in, following
// the newest line unless the operator scrolls up, selecting and copying. What
// it keeps is LogLines' test.
#include "LogView.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QtTest>

class TestLogView : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void keepsColoursInOrder();
    void followsTheEndUnlessScrolledUp();
    void selectsAndCopiesLines();
    void fillingViewMovesItsBarAFewTimesASecond();
    void barCatchingUpRepaintsTheBarAlone();
};

namespace {

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

} // namespace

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

// Lines shown every refresh, but the scroll bar, which moves by less than a
// pixel a refresh while the view fills, is brought up to date a few times a
// second, and to the very end once the lines stop.
void TestLogView::fillingViewMovesItsBarAFewTimesASecond() {
    LogView view(nullptr, 100000);
    view.resize(300, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QScrollBar* bar = view.verticalScrollBar();
    PaintCounter barPaints(bar);
    PaintCounter linePaints(view.viewport());
    QElapsedTimer clock;
    clock.start();
    int added = 0;
    while (!clock.hasExpired(1000)) {
        for (int i = 0; i < 10; ++i)
            view.addLine(QString::number(added++));
        QTest::qWait(10);
    }
    const qint64 seconds = (clock.elapsed() + 999) / 1000;
    QVERIFY2(linePaints.paints > barPaints.paints,
             qPrintable(QStringLiteral("%1 %2").arg(linePaints.paints).arg(barPaints.paints)));
    QVERIFY2(barPaints.paints <= seconds * (1000 / 250 + 2),
             qPrintable(QString::number(barPaints.paints)));
    // Once the lines stop, the bar catches up with the last of them.
    QTRY_COMPARE_WITH_TIMEOUT(view.lineText(bar->value() + bar->pageStep() - 1),
                              QString::number(added - 1), 2000);
    QCOMPARE(bar->value(), bar->maximum());
}

// Once the lines stop, the bar held back catches up on its own: that repaints
// the bar, not the lines, which already show where it ends.
void TestLogView::barCatchingUpRepaintsTheBarAlone() {
    LogView view(nullptr, 100000);
    view.resize(300, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QScrollBar* bar = view.verticalScrollBar();
    int added = 0;
    // The first refresh brings the bar up to date; the next, this soon after,
    // hold it back.
    for (int refresh = 0; refresh < 3; ++refresh) {
        for (int i = 0; i < 50; ++i)
            view.addLine(QString::number(added++));
        view.flush();
    }
    QCoreApplication::processEvents();
    QVERIFY(bar->value() < bar->maximum() || bar->maximum() < added - 50);
    PaintCounter barPaints(bar);
    PaintCounter linePaints(view.viewport());
    QTRY_COMPARE_WITH_TIMEOUT(view.lineText(bar->value() + bar->pageStep() - 1),
                              QString::number(added - 1), 2000);
    QCoreApplication::processEvents();
    QVERIFY(barPaints.paints > 0);
    QCOMPARE(linePaints.paints, 0);
}

QTEST_MAIN(TestLogView)
#include "test_logview.moc"
