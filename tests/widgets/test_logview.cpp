// The receive view as a widget: the colour each line is added in, following
// the newest line unless the operator scrolls up, selecting and copying. What
// it keeps is LogLines' test.
#include "protocol/Timings.h"
#include "widgets/LogView.h"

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
    void redLinesWrapToBeReadWhole();
    void fillingViewMovesItsBarAFewTimesASecond();
    void barCatchingUpRepaintsTheBarAlone();
    void tallBarLooksAsTheStylesBar();
    void floodOfLinesRefreshesAFewTimesASecond_data();
    void floodOfLinesRefreshesAFewTimesASecond();
    void scrolledPictureEqualsARepaint_data();
    void scrolledPictureEqualsARepaint();
};

namespace {

// The periods the windows give their views.
const LogView::Periods kPeriods{timing::kViewRefresh, timing::kViewFlood};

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

// Adds up the height of what the widget's paints cover.
class PaintArea : public QObject {
public:
    explicit PaintArea(QWidget* widget) { widget->installEventFilter(this); }
    int rows(int rowHeight) const { return (m_height + rowHeight - 1) / rowHeight; }
    void reset() { m_height = 0; }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            m_height += static_cast<QPaintEvent*>(event)->region().boundingRect().height();
        return false;
    }

private:
    int m_height = 0;
};

// The pixels on screen, as the window's backing store holds them.
QImage onScreen(QWidget& widget) {
    QWidget* window = widget.window();
    const QPoint at = widget.mapTo(window, QPoint(0, 0));
    return window->screen()
        ->grabWindow(window->winId(), at.x(), at.y(), widget.width(), widget.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// The same widget painted whole, afresh.
QImage repainted(QWidget& widget) {
    return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace

void TestLogView::keepsColoursInOrder() {
    LogView view(nullptr, kPeriods);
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
    LogView view(nullptr, kPeriods, 500);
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
    LogView view(nullptr, kPeriods);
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

// A refusal's reason in red is read whole without scrolling sideways: its
// rows each fit the view and its end (who holds the port) is on screen; it
// is copied as the one line it is. A report line of the same length keeps
// its one row.
void TestLogView::redLinesWrapToBeReadWhole() {
    LogView view(nullptr, kPeriods);
    view.resize(241, 400); // the main window's receive view
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const QString refusal = QStringLiteral(
        "Порт COM4: /dev/pts/0 уже открыт процессом 4242 (picocom); закройте его и нажмите "
        "«Открыть» снова");
    QVERIFY(view.fontMetrics().horizontalAdvance(refusal) > view.viewport()->width());
    view.setColor(QColor(0, 128, 0));
    view.addLine(QStringLiteral("X_POS=100"));
    view.setColor(QColor(LogView::kWrapColor));
    view.addLine(refusal);
    view.setColor(QColor(0, 128, 0));
    const QString report = QStringLiteral("T[0]=") + QString(refusal.size() - 5, QLatin1Char('7'));
    view.addLine(report);
    QTest::qWait(int(kPeriods.refresh.count()) * 2);
    QCOMPARE(view.lineCount(), 3);
    QCOMPARE(view.lineText(1), refusal);
    QCOMPARE(view.lastLine(), report);
    QVERIFY(view.rowCount() > 3);
    const int reportRow = view.rowCount() - 1;
    QCOMPARE(view.rowText(reportRow), report); // one row, however long
    QString joined;
    for (int i = 1; i < reportRow; ++i) {
        QCOMPARE(view.rowColor(i), QColor(LogView::kWrapColor));
        QVERIFY2(view.fontMetrics().horizontalAdvance(view.rowText(i)) + 8 <=
                     view.viewport()->width(),
                 qPrintable(view.rowText(i)));
        joined += view.rowText(i);
    }
    QCOMPARE(joined, refusal);
    QVERIFY(view.rowText(reportRow - 1).endsWith(QStringLiteral("снова")));
    QTest::keySequence(&view, QKeySequence::SelectAll);
    QCOMPARE(view.selectedText(),
             QStringLiteral("X_POS=100\n") + refusal + QLatin1Char('\n') + report);
}

// Lines shown every refresh, but the scroll bar, which moves by less than a
// pixel a refresh while the view fills, is brought up to date a few times a
// second, and to the very end once the lines stop.
void TestLogView::fillingViewMovesItsBarAFewTimesASecond() {
    LogView view(nullptr, kPeriods, 100000);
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
    LogView view(nullptr, kPeriods, 100000);
    view.resize(300, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QScrollBar* bar = view.verticalScrollBar();
    int added = 0;
    // The first refresh brings the bar up to date; the next, this soon after,
    // hold it back. A page at once first waits out the flood period.
    for (int i = 0; i < 50; ++i)
        view.addLine(QString::number(added++));
    QTest::qWait(int(kPeriods.flood.count()));
    view.flush();
    for (int refresh = 0; refresh < 2; ++refresh) {
        for (int i = 0; i < 5; ++i)
            view.addLine(QString::number(added++));
        view.flush();
    }
    QCoreApplication::processEvents();
    QVERIFY(bar->maximum() + bar->pageStep() < view.lineCount());
    PaintCounter barPaints(bar);
    PaintCounter linePaints(view.viewport());
    QTRY_COMPARE_WITH_TIMEOUT(view.lineText(bar->value() + bar->pageStep() - 1),
                              QString::number(added - 1), 2000);
    QCoreApplication::processEvents();
    QVERIFY(barPaints.paints > 0);
    QCOMPARE(linePaints.paints, 0);
}

void TestLogView::floodOfLinesRefreshesAFewTimesASecond_data() {
    QTest::addColumn<bool>("frames"); // the window flushes the view every 33 ms, as its frame does
    QTest::newRow("frames flush the view") << true;
    QTest::newRow("the view's own timer alone") << false;
}

// More than a page of lines a refresh replaces every row each time: the view
// then refreshes a few times a second, and shows the last line once they stop.
void TestLogView::floodOfLinesRefreshesAFewTimesASecond() {
    QFETCH(bool, frames);
    LogView view(nullptr, kPeriods, 100000);
    view.resize(300, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    PaintCounter linePaints(view.viewport());
    const int page = view.viewport()->height() / view.fontMetrics().height();
    QElapsedTimer clock;
    clock.start();
    int added = 0;
    while (!clock.hasExpired(1000)) {
        for (int i = 0; i < page + 5; ++i)
            view.addLine(QString::number(added++));
        if (frames) {
            view.flush();
            // Held back, the view leaves its refresh to a later frame: its
            // own timer would wake the window only to find it held back.
            const auto due = view.refreshDue();
            QVERIFY2(!due || *due > timing::kFrame, qPrintable(QString::number(due->count())));
        }
        QTest::qWait(int(timing::kFrame.count()));
    }
    const qint64 periods = clock.elapsed() / kPeriods.flood.count() + 2;
    QVERIFY2(linePaints.paints <= periods, qPrintable(QString::number(linePaints.paints)));
    QVERIFY(linePaints.paints > 0);
    QScrollBar* bar = view.verticalScrollBar();
    QTRY_COMPARE_WITH_TIMEOUT(view.lineText(bar->value() + bar->pageStep() - 1),
                              QString::number(added - 1), 2000);
    // A line or two a frame scroll at every flush again.
    QTest::qWait(int(kPeriods.flood.count()));
    const int before = linePaints.paints;
    for (int frame = 0; frame < 5; ++frame) {
        view.addLine(QString::number(added++));
        view.flush();
        QCoreApplication::processEvents();
    }
    QCOMPARE(linePaints.paints, before + 5);
}

// The bar of a tall view is drawn in bands; the picture is the style's own.
void TestLogView::tallBarLooksAsTheStylesBar() {
    LogView view(nullptr, kPeriods, 100000);
    view.resize(300, 700);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    for (int i = 0; i < 5000; ++i)
        view.addLine(QString::number(i));
    view.flush();
    QScrollBar* bar = view.verticalScrollBar();
    QTRY_COMPARE_WITH_TIMEOUT(bar->value(), bar->maximum(), 2000);
    QVERIFY(bar->height() > 400);
    for (const int value : {bar->maximum(), bar->maximum() / 3, 0}) {
        bar->setValue(value);
        QScrollBar plain(Qt::Vertical);
        plain.resize(bar->size());
        plain.setRange(bar->minimum(), bar->maximum());
        plain.setPageStep(bar->pageStep());
        plain.setValue(bar->value());
        QCOMPARE(repainted(*bar), repainted(plain));
        QTRY_COMPARE_WITH_TIMEOUT(onScreen(*bar), repainted(plain), 2000);
    }
}

void TestLogView::scrolledPictureEqualsARepaint_data() {
    QTest::addColumn<int>("capacity");
    QTest::addColumn<QList<int>>("batches"); // lines added before each refresh
    QTest::addColumn<int>("selectAfter");    // batch after which lines 3 to 6 are selected; -1 none
    QTest::addColumn<bool>("exposed");       // the window repaints a band of rows between refreshes
    QTest::newRow("one line a refresh fills the view and moves it")
        << 1000 << QList<int>(40, 1) << -1 << false;
    QTest::newRow("a few lines a refresh into a full view")
        << 1000 << QList<int>{30, 2, 3, 1, 5, 2, 7} << -1 << false;
    QTest::newRow("more lines a refresh than the view shows")
        << 1000 << QList<int>{30, 40, 2, 25, 1} << -1 << false;
    QTest::newRow("lines dropping past the bound")
        << 30 << QList<int>{30, 3, 3, 10, 1, 29} << -1 << false;
    QTest::newRow("a bound smaller than the view") << 8 << QList<int>{5, 2, 3, 1, 9} << -1 << false;
    QTest::newRow("a selection moves with its lines")
        << 1000 << QList<int>{12, 2, 3, 1, 1, 4, 2} << 0 << false;
    QTest::newRow("a selection moves out of view") << 1000 << QList<int>(30, 1) << 2 << false;
    QTest::newRow("the window repaints between two refreshes")
        << 1000 << QList<int>{20, 2, 3, 1, 30, 4} << -1 << true;
    QTest::newRow("the window repaints a view not yet full")
        << 1000 << QList<int>{3, 2, 3, 1, 20, 4} << -1 << true;
    QTest::newRow("the window repaints while lines drop past the bound")
        << 20 << QList<int>{20, 2, 3, 1, 4} << -1 << true;
}

// While the view follows a filling log, a refresh moves the lines already
// painted and draws only the new ones; the picture is the same as a repaint
// of everything: colours, selection, and lines dropping past the bound.
void TestLogView::scrolledPictureEqualsARepaint() {
    QFETCH(int, capacity);
    QFETCH(QList<int>, batches);
    QFETCH(int, selectAfter);
    QFETCH(bool, exposed);
    QWidget window;
    window.resize(260, 200);
    LogView view(&window, kPeriods, capacity);
    view.setGeometry(10, 10, 241, 171); // rows of 13 px do not fill it: a part row at the end
    QFont font(QStringLiteral("Liberation Mono"));
    font.setPixelSize(11);
    font.setBold(true);
    view.setFont(font);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QColor colours[] = {Qt::darkGreen, Qt::blue, Qt::red, QColor(128, 0, 128)};
    const int h = view.fontMetrics().height();
    const int rows = view.viewport()->height() / h;
    PaintArea painted(view.viewport());
    int added = 0;
    for (int b = 0; b < batches.size(); ++b) {
        const bool fullBefore = view.lineCount() >= rows;
        const qint64 rowsBefore = view.lines().totalAdded(); // a red line wraps to rows
        for (int i = 0; i < batches[b]; ++i, ++added) {
            view.setColor(colours[added % 4]);
            // Now and then a line the fixed-pitch path does not take, and a long one.
            view.addLine(added % 7 == 3   ? QStringLiteral("\tX_POS=%1").arg(added)
                         : added % 5 == 1 ? QStringLiteral("T[0]=%1 ").arg(added).repeated(8)
                                          : QStringLiteral("X_POS=%1").arg(added));
        }
        if (b == selectAfter) {
            QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(5, 3 * h + 2));
            QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ShiftModifier,
                              QPoint(5, 6 * h + 2));
            QVERIFY(!view.selectedText().isEmpty());
        }
        if (exposed)
            view.viewport()->repaint(0, 2 * h, view.viewport()->width(),
                                     view.viewport()->height() - 2 * h);
        const int newRows = int(view.lines().totalAdded() - rowsBefore);
        if (newRows >= rows) // a page at once, which waits out the flood period
            QTest::qWait(int(kPeriods.flood.count()));
        painted.reset();
        view.flush();
        QCoreApplication::processEvents();
        const int paintedRows = painted.rows(h);
        const QString step = QStringLiteral("after batch %1 (%2 lines)").arg(b).arg(added);
        QVERIFY2(onScreen(*view.viewport()) == repainted(*view.viewport()), qPrintable(step));
        // A refresh that moved the lines drew only the rows of the new ones
        // and the part row that came up with them.
        if (fullBefore && newRows < rows && b != selectAfter)
            QVERIFY2(paintedRows <= newRows + 1,
                     qPrintable(step + QStringLiteral(": %1 rows").arg(paintedRows)));
    }
}

QTEST_MAIN(TestLogView)
#include "test_logview.moc"
