// The graph window against real report lines through a pseudo-terminal: the
// read-outs' context menus open it, reported values and the "Temp" boxes'
// set-points appear in its series, it redraws a bounded number of times and
// not at all while closed. Writes pictures of both tabs to the artifacts.
#include "app/GraphWindow.h"
#include "app/TForm1.h"
#include "protocol/Quantities.h"
#include "tests/support/ConsoleFixture.h"
#include "tests/support/FakeDialogs.h"
#include "tests/support/PictureChecks.h"
#include "tests/support/Presses.h"
#include "tests/support/PtyController.h"
#include "tests/support/TForm1Probe.h"
#include "widgets/Widgets.h"

#include <QChartView>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGraphicsTextItem>
#include <QLineEdit>
#include <QLineSeries>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QValueAxis>
#include <QWheelEvent>
#include <QtTest>
#include <cmath>

using namespace std::chrono_literals;

namespace {
const QString kPortName = QStringLiteral("COM7");

// Looked up at compile time. These are the same indices pointsOf looks up at run time, so a value
// stored under kT is read back as pointsOf("t").
constexpr std::size_t kT = quantities::find("t");
constexpr std::size_t kT1 = quantities::find("t1");
constexpr std::size_t kX = quantities::find("x");
constexpr std::size_t kY = quantities::find("y");
constexpr std::size_t kZ = quantities::find("z");
} // namespace

class TestGraphWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void readoutMenuOpensTheGraph_data();
    void readoutMenuOpensTheGraph();
    void reportedValuesArePlotted();
    void setPointsAreStepsFromWhenSent();
    void windowZoomAndExport();
    void ctrlGOpensTheGraph();
    void redrawsAreBoundedAndNoneWhileClosed();
    void anHourWindowRedrawsOnceASecond();
    void axisLabelsAreRoundInTheInterfacesWay();
    void panAndResetLeaveNoMarks();
    void writesPictures();

private:
    // Null if there is no window or it is not exposed in time, so callers check the result before
    // using it.
    GraphWindow* openGraph(GraphTab tab);
    // A failed QVERIFY here returns from send only; the test is marked failed but its next lines
    // still run. Lines need their own '\r', as nothing is added.
    void send(const QByteArray& lines) { QVERIFY(m_console.pty->write(lines)); }
    // Reads what the chart has drawn, not what the store holds, so a fresh report shows here only
    // after a redraw. A window must have been opened first: the pointer is not checked.
    QList<QPointF> pointsOf(const char* trace) const {
        return m_console.ui->graphWindow()->traceSeries(quantities::find(trace))->points();
    }

    ConsoleFixture m_console;
};

void TestGraphWindow::initTestCase() {
    m_console.useHome();
}

// A failed check during the start needs no test of its own here: QtTest skips the test function
// when init has failed.
void TestGraphWindow::init() {
    m_console.start(kPortName, {false, {}, true, {}});
}

// Runs after a test that returned early at a failed check as well, so one failure does not leave
// its window to the next test.
void TestGraphWindow::cleanup() {
    m_console.stop();
}

GraphWindow* TestGraphWindow::openGraph(GraphTab tab) {
    m_console.ui->showGraph(tab);
    GraphWindow* graph = m_console.ui->graphWindow();
    if (graph && !QTest::qWaitForWindowExposed(graph))
        return nullptr;
    return graph;
}

void TestGraphWindow::readoutMenuOpensTheGraph_data() {
    QTest::addColumn<QString>("readout");
    QTest::addColumn<int>("tab");
    QTest::newRow("t opens the heaters") << "Edit30" << int(GraphTab::Heaters);
    QTest::newRow("t1 opens the heaters") << "Edit63" << int(GraphTab::Heaters);
    QTest::newRow("x opens the positions") << "Edit7" << int(GraphTab::Positions);
    QTest::newRow("e opens the positions") << "Edit29" << int(GraphTab::Positions);
    QTest::newRow("a set position opens the positions") << "Edit57" << int(GraphTab::Positions);
}

void TestGraphWindow::readoutMenuOpensTheGraph() {
    QFETCH(QString, readout);
    QFETCH(int, tab);
    // The window is made on first use only.
    QVERIFY(!m_console.ui->graphWindow());
    auto* edit = m_console.form->findChild<QLineEdit*>(readout);
    QVERIFY(edit);
    // The event is sent straight to the read-out, with both local and global positions, so the
    // menu opens without a real mouse.
    QContextMenuEvent event(QContextMenuEvent::Mouse, edit->rect().center(),
                            edit->mapToGlobal(edit->rect().center()));
    QCoreApplication::sendEvent(edit, &event);
    QMenu* menu = nullptr;
    // The macro evaluates its expression again at each poll, so the assignment inside it picks up
    // the popup as soon as there is one; the extra parentheses mark it as intended.
    QTRY_VERIFY_WITH_TIMEOUT((menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())),
                             2000);
    auto* graph = menu->findChild<QAction*>(QStringLiteral("graphAction"));
    QVERIFY(graph);
    QCOMPARE(graph->text(), QStringLiteral("График"));
    // The read-out's own entries stay: copying a value is still possible.
    QVERIFY(menu->actions().size() > 2);
    // trigger() runs the action without closing the popup, as a real click would, so the menu is
    // closed by hand. Neither menu nor graph is touched after that, since closing may delete them.
    graph->trigger();
    menu->close();
    QVERIFY(m_console.ui->graphWindow());
    QVERIFY(QTest::qWaitForWindowExposed(m_console.ui->graphWindow()));
    QCOMPARE(m_console.ui->graphWindow()->windowTitle(), QStringLiteral("График"));
    QCOMPARE(int(m_console.ui->graphWindow()->currentTab()), tab);
}

void TestGraphWindow::reportedValuesArePlotted() {
    GraphWindow* graph = openGraph(GraphTab::Heaters);
    QVERIFY(graph);
    // One write mixes the cases: '\r' and "\r\n" endings, two spellings of the X report, leading
    // zeros and a value that is no number. T[0]=26 goes last as a marker: once its read-out shows
    // 26, the lines before it have been taken in too.
    send("T[0]=25\rT[1]=30.5\r\nX_POS=12.50\rX_pos=0042\rY_POS=n/a\rT[0]=26\r");
    QTRY_COMPARE_WITH_TIMEOUT(m_console.ui->control<QLineEdit>("Edit30")->text(),
                              QStringLiteral("26"), 2000);
    // The read-out and the chart are drawn at different times, so the series gets a wait of its
    // own.
    QTRY_COMPARE_WITH_TIMEOUT(pointsOf("t").size(), 2, 2000);
    QCOMPARE(pointsOf("t").last().y(), 26.0);
    QCOMPARE(pointsOf("t").first().y(), 25.0);
    QCOMPARE(pointsOf("t1").size(), 1);
    QCOMPARE(pointsOf("t1").last().y(), 30.5);
    // The positions are drawn when their tab is shown.
    graph->showTab(GraphTab::Positions);
    QTRY_COMPARE_WITH_TIMEOUT(pointsOf("x").size(), 2, 2000);
    QCOMPARE(pointsOf("x").last().y(), 42.0); // "X_pos=" as the read-out shows it
    QCOMPARE(m_console.ui->control<QLineEdit>("Edit8")->text(), QStringLiteral("n/a"));
    QVERIFY(pointsOf("y").isEmpty()); // shown, but no number to plot
    // Time runs in minutes before now, counted up from 0 at the right end,
    // where the latest report is.
    const double minutesAgo = pointsOf("x").last().x();
    // The x value is an age in minutes, so 0.5 leaves a slow machine 30 seconds between the report
    // and this check.
    QVERIFY2(minutesAgo >= 0 && minutesAgo < 0.5, qPrintable(QString::number(minutesAgo)));
    const auto* time = qobject_cast<QValueAxis*>(
        graph->chartView(GraphTab::Positions)->chart()->axes(Qt::Horizontal).first());
    QCOMPARE(time->min(), 0.0);
    QCOMPARE(time->max(), 10.0);
    QVERIFY(time->isReverse());
}

void TestGraphWindow::setPointsAreStepsFromWhenSent() {
    GraphWindow* graph = openGraph(GraphTab::Heaters);
    QVERIFY(graph);
    // Before the first set-point is sent there is no step to draw, and the series stays hidden.
    QVERIFY(!graph->setPointSeries(0)->isVisible());
    // "Set" of the first "Temp" box sends T200;0 to the controller.
    auto* set1 = m_console.form->findChild<QWidget*>(QStringLiteral("Button12"));
    QTest::mouseClick(set1, Qt::LeftButton);
    QCOMPARE(m_console.pty->read(7), QByteArray("T200;0\n"));
    QTRY_VERIFY_WITH_TIMEOUT(graph->setPointSeries(0)->isVisible(), 2000);
    const QList<QPointF> t = graph->setPointSeries(0)->points();
    // One set-point gives two points, the moment it was sent and now, which makes a level line. As
    // x counts minutes back, the later point has the smaller x.
    QCOMPARE(t.size(), 2);
    QCOMPARE(t[0].y(), 200.0);
    QCOMPARE(t[1].y(), 200.0);
    // From the moment it was sent (just now) to now, not across the window.
    QVERIFY2(t[0].x() < 0.1 && t[1].x() <= t[0].x(), qPrintable(QString::number(t[0].x())));
    // The second number of T200;0 goes to the second series. A zero is plotted like another value,
    // not taken as "no set-point".
    QCOMPARE(graph->setPointSeries(1)->points().last().y(), 0.0);

    // Routed to the preview with Shift, the line is no set-point.
    m_console.ui->control<QLineEdit>("Edit44")->setText(QStringLiteral("150"));
    auto* set2 = m_console.form->findChild<QWidget*>(QStringLiteral("Button13"));
    QTest::mouseClick(set2, Qt::LeftButton, Qt::ShiftModifier);
    // That nothing happens cannot be polled for, so two redraw periods pass first: a set-point
    // taken by mistake would have been drawn by then.
    QTest::qWait(2 * int(GraphWindow::kRedrawPeriod.count()));
    QCOMPARE(graph->setPointSeries(0)->points().last().y(), 200.0);
    // Sent to the controller, the second box's line is.
    m_console.ui->control<QLineEdit>("Edit45")->setText(QStringLiteral("60"));
    QTest::mouseClick(set2, Qt::LeftButton);
    // This also shows that the Shift line stayed away from the port: had it gone out, its bytes
    // would be read here first.
    QCOMPARE(m_console.pty->read(8), QByteArray("T150;60\n"));
    QTRY_COMPARE_WITH_TIMEOUT(graph->setPointSeries(0)->points().last().y(), 150.0, 2000);
    QCOMPARE(graph->setPointSeries(1)->points().last().y(), 60.0);
    // A step: 200 until the second line went, 150 from then on.
    const QList<QPointF> steps = graph->setPointSeries(0)->points();
    // Two points for each set-point: 200 from its start to its end, then 150 from its start to
    // now. The end of the first and the start of the second share one x, which draws the vertical
    // edge.
    QCOMPARE(steps.size(), 4);
    QCOMPARE(steps[1].y(), 200.0);
    QCOMPARE(steps[2].y(), 150.0);
    QCOMPARE(steps[1].x(), steps[2].x());
    // The value axis takes the set-point in.
    const auto* axis = qobject_cast<QValueAxis*>(
        graph->chartView(GraphTab::Heaters)->chart()->axes(Qt::Vertical).first());
    // This test reports no temperature, so the range has to come from the set-points.
    QVERIFY(axis->max() >= 150.0);
}

void TestGraphWindow::redrawsAreBoundedAndNoneWhileClosed() {
    GraphWindow* graph = openGraph(GraphTab::Heaters);
    QVERIFY(graph);
    // Lines as fast as the loop can carry them for over a second.
    QElapsedTimer clock;
    clock.start();
    const int before = graph->redrawCount();
    int n = 0;
    // Each round sends 50 pairs of lines, with temperatures running from 20 to 119 and round
    // again.
    while (clock.elapsed() < 1200) {
        QByteArray burst;
        for (int i = 0; i < 50; ++i, ++n)
            burst += "T[0]=" + QByteArray::number(20 + n % 100) +
                     "\rX_POS=" + QByteArray::number(n) + "\r";
        send(burst);
        // Runs the event loop, without which the form would neither read the port nor redraw.
        QTest::qWait(5);
    }
    const qint64 elapsed = clock.elapsed();
    const int redraws = graph->redrawCount() - before;
    // One redraw for each full period, plus two for the ends of the interval. If the period were
    // 100 ms, 1200 ms would allow 12 + 2 = 14.
    const int allowed = int(elapsed / GraphWindow::kRedrawPeriod.count()) + 2;
    QVERIFY2(
        redraws <= allowed,
        qPrintable(
            QStringLiteral("%1 redraws in %2 ms for %3 lines").arg(redraws).arg(elapsed).arg(n)));
    // Without a lower limit, a window that did not draw at all would pass.
    QVERIFY(redraws >= 1);
    // The size of the drawn series depends on the bucket count, not on how many lines came: at
    // most two points a bucket and one more.
    QVERIFY(pointsOf("t").size() <= int(2 * TimeSeries::kMaxBuckets + 1));

    // Closed, it draws nothing, though the data goes on.
    graph->close();
    const int closedAt = graph->redrawCount();
    const std::uint64_t revision = m_console.ui->graphData().revision();
    send("T[0]=99\rT[0]=98\r");
    QTRY_COMPARE_WITH_TIMEOUT(m_console.ui->control<QLineEdit>("Edit30")->text(),
                              QStringLiteral("98"), 2000);
    // One and a half scroll periods, so a scroll timer left running would have fired at least
    // once, even with no new data.
    QTest::qWait(3 * int(GraphWindow::kScrollPeriod.count()) / 2);
    QCOMPARE(graph->redrawCount(), closedAt);
    // The store did take the new values, so the unchanged redraw count is not for want of data.
    QVERIFY(m_console.ui->graphData().revision() > revision);
    // Opened again, it shows what came meanwhile at once.
    QVERIFY(openGraph(GraphTab::Heaters));
    // Exactly one more: opening draws the picture once, without waiting for another report.
    QCOMPARE(graph->redrawCount(), closedAt + 1);
    QCOMPARE(pointsOf("t").last().y(), 98.0);
}

// An hour across the plot moves the traces by less than a pixel a second:
// however fast the lines come, it redraws once a second, and still shows them.
void TestGraphWindow::anHourWindowRedrawsOnceASecond() {
    GraphWindow* graph = openGraph(GraphTab::Heaters);
    QVERIFY(graph);
    auto* span = graph->findChild<QComboBox*>(QStringLiteral("GraphWindowSpan"));
    QVERIFY(span);
    span->setCurrentIndex(span->findData(60));
    QElapsedTimer clock;
    clock.start();
    const int before = graph->redrawCount();
    int n = 0;
    while (clock.elapsed() < 2500) {
        send("T[0]=" + QByteArray::number(20 + n++ % 100) + "\r");
        QTest::qWait(20);
    }
    const qint64 elapsed = clock.elapsed();
    const int redraws = graph->redrawCount() - before;
    QVERIFY2(redraws <= int(elapsed / GraphWindow::kScrollPeriod.count()) + 1,
             qPrintable(QStringLiteral("%1 redraws in %2 ms").arg(redraws).arg(elapsed)));
    QTRY_COMPARE_WITH_TIMEOUT(pointsOf("t").last().y(), double(20 + (n - 1) % 100), 3000);
}

void TestGraphWindow::windowZoomAndExport() {
    FakeDialogs dialogs;
    m_console.form->setDialogs(&dialogs);
    GraphData& data = m_console.ui->graphData();
    const GraphData::Millis now = data.now();
    // A reading 30 minutes ago and one now: the ten-minute window shows one.
    data.reported(kT, QStringLiteral("40"), now - 30min);
    data.reported(kT, QStringLiteral("41"), now);
    data.pressed(heaterPress("45", "0"), now - 20min);
    GraphWindow* graph = openGraph(GraphTab::Heaters);
    QVERIFY(graph);
    QChartView* view = graph->chartView(GraphTab::Heaters);
    const auto* time = qobject_cast<QValueAxis*>(view->chart()->axes(Qt::Horizontal).first());
    const auto* value = qobject_cast<QValueAxis*>(view->chart()->axes(Qt::Vertical).first());
    QCOMPARE(value->titleText(), QStringLiteral("Температура, °C"));
    QCOMPARE(pointsOf("t").size(), 1);
    // In force since 20 minutes ago: across the whole ten-minute window.
    QCOMPARE(graph->setPointSeries(0)->points().first().x(), 10.0);

    auto* span = graph->findChild<QComboBox*>(QStringLiteral("GraphWindowSpan"));
    QVERIFY(span);
    span->setCurrentIndex(span->findData(60));
    QCOMPARE(graph->windowMinutes(), 60);
    QCOMPARE(time->max(), 60.0);
    QCOMPARE(pointsOf("t").size(), 2);
    const QList<QPointF> sp = graph->setPointSeries(0)->points();
    QVERIFY2(std::abs(sp.first().x() - 20.0) < 0.1, qPrintable(QString::number(sp.first().x())));
    span->setCurrentIndex(span->findData(1));
    QCOMPARE(time->max(), 1.0);
    span->setCurrentIndex(span->findData(10));

    // A rectangle dragged with the left button zooms in; the picture then holds.
    auto* reset = graph->findChild<QPushButton*>(QStringLiteral("GraphResetZoom"));
    QVERIFY(reset && !reset->isEnabled());
    const QRectF area = view->chart()->plotArea();
    const QPoint from = view->mapFromScene(area.topLeft() + QPointF(area.width() * 0.2, 10));
    const QPoint to =
        view->mapFromScene(area.topLeft() + QPointF(area.width() * 0.6, area.height() - 10));
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, from);
    QTest::mouseMove(view->viewport(), (from + to) / 2);
    QTest::mouseMove(view->viewport(), to);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, to);
    QTRY_VERIFY_WITH_TIMEOUT(graph->isZoomed(), 2000);
    QVERIFY(time->max() - time->min() < 9.0);
    QVERIFY(reset->isEnabled());
    const int redraws = graph->redrawCount();
    data.reported(kT, QStringLiteral("42"));
    QTest::qWait(3 * int(GraphWindow::kRedrawPeriod.count()));
    QCOMPARE(graph->redrawCount(), redraws);
    // The wheel zooms further, a middle-button drag pans.
    const double zoomedSpan = time->max() - time->min();
    QWheelEvent wheel(QPointF(view->viewport()->rect().center()),
                      view->viewport()->mapToGlobal(QPointF(view->viewport()->rect().center())),
                      QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                      false);
    QApplication::sendEvent(view->viewport(), &wheel);
    QVERIFY(time->max() - time->min() < zoomedSpan);
    const double before = time->min();
    const QPoint c = view->viewport()->rect().center();
    QTest::mousePress(view->viewport(), Qt::MiddleButton, {}, c);
    QTest::mouseMove(view->viewport(), c + QPoint(60, 0));
    QTest::mouseRelease(view->viewport(), Qt::MiddleButton, {}, c + QPoint(60, 0));
    QVERIFY(time->min() != before);
    QTest::mouseClick(reset, Qt::LeftButton);
    QVERIFY(!graph->isZoomed());
    QCOMPARE(time->min(), 0.0);
    QCOMPARE(time->max(), 10.0);
    QCOMPARE(pointsOf("t").last().y(), 42.0);

    // Exported: the picture, and the visible traces' points.
    QTemporaryDir out;
    dialogs.saveAnswer = out.filePath(QStringLiteral("heaters.png"));
    QTest::mouseClick(graph->findChild<QPushButton*>(QStringLiteral("GraphSavePng")),
                      Qt::LeftButton);
    QImage picture(*dialogs.saveAnswer);
    QCOMPARE(picture.size(), view->size());
    dialogs.saveAnswer = out.filePath(QStringLiteral("heaters.csv"));
    QTest::mouseClick(graph->findChild<QPushButton*>(QStringLiteral("GraphSaveCsv")),
                      Qt::LeftButton);
    QFile csv(*dialogs.saveAnswer);
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QStringList rows =
        QString::fromUtf8(csv.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(rows.first(), QStringLiteral("time,trace,value"));
    QVERIFY(rows.filter(QRegularExpression(
                            QStringLiteral(R"(^\d{4}-\d\d-\d\dT[\d:.]+[+-]\d\d:\d\d,t,42$)")))
                .size() == 1);
    QVERIFY(rows.filter(QStringLiteral(",\"t, задано\",45")).size() == 2); // the step's two ends
    QVERIFY(rows.filter(QStringLiteral(",t,40")).isEmpty()); // outside the window shown
    QCOMPARE(dialogs.errors, QStringList());
    // A file that cannot be written says so.
    QVERIFY(!graph->saveCsv(QStringLiteral("/nonexistent-folder/graph.csv")));
    QCOMPARE(dialogs.errors.size(), 1);
}

namespace {

// The labels the chart has drawn on its axes, as the operator reads them.
QStringList axisLabels(QChartView* view, Qt::Orientation orientation) {
    const QRectF area = view->chart()->plotArea();
    QStringList labels;
    for (const QGraphicsItem* item : view->scene()->items()) {
        const auto* text = dynamic_cast<const QGraphicsTextItem*>(item);
        if (!text || !text->isVisible())
            continue;
        const QRectF at = text->sceneBoundingRect();
        const bool below = at.top() >= area.bottom() && at.center().x() >= area.left() - 20 &&
                           at.center().x() <= area.right() + 20;
        const bool left = at.right() < area.left() && at.center().y() >= area.top() - 20 &&
                          at.center().y() <= area.bottom() + 20;
        // A tick's label, not the axis's title or a legend's name.
        const QString label = text->toPlainText();
        const bool tick = !label.isEmpty() && (label.front().isDigit() || label.front() == '-');
        if ((orientation == Qt::Horizontal ? below : left) && tick)
            labels << label;
    }
    return labels;
}

} // namespace

void TestGraphWindow::axisLabelsAreRoundInTheInterfacesWay() {
    GraphData& data = m_console.ui->graphData();
    const GraphData::Millis now = data.now();
    // A temperature that is no round number, and a span that is none either.
    data.reported(kT, QStringLiteral("3.39408"), now - 20s);
    data.reported(kT, QStringLiteral("3.6"), now);
    GraphWindow* graph = openGraph(GraphTab::Heaters);
    QVERIFY(graph);
    QChartView* view = graph->chartView(GraphTab::Heaters);
    auto* span = graph->findChild<QComboBox*>(QStringLiteral("GraphWindowSpan"));
    span->setCurrentIndex(span->findData(1));
    // A label is digits with at most one comma, never a point, and all of an
    // axis's labels have the decimals of its step.
    const QRegularExpression number(QStringLiteral(R"(^-?\d+(,(\d+))?$)"));
    // The labels of one axis, and what is wrong with them (empty: nothing).
    const auto check = [&](Qt::Orientation orientation, QStringList& labels) {
        QDeadlineTimer drawn(2000);
        while ((labels = axisLabels(view, orientation)).size() < 3 && !drawn.hasExpired())
            QTest::qWait(20);
        QSet<qsizetype> decimals;
        for (const QString& label : labels) {
            const QRegularExpressionMatch m = number.match(label);
            if (!m.hasMatch())
                return QStringLiteral("not a number as written here: ") + label;
            decimals.insert(m.captured(2).size());
        }
        if (labels.size() < 3 || decimals.size() != 1)
            return QStringLiteral("labels: ") + labels.join(QLatin1Char(' '));
        return QString();
    };
    QStringList minutes, degrees, zoomed, again;
    QCOMPARE(check(Qt::Horizontal, minutes), QString());
    QVERIFY2(minutes.contains(QStringLiteral("0,5")), qPrintable(minutes.join(' ')));
    QCOMPARE(check(Qt::Vertical, degrees), QString());
    QVERIFY2(degrees.contains(QStringLiteral("3,50")), qPrintable(degrees.join(' ')));
    // Zoomed into, the labels take the finer step's decimals, still round.
    const QRectF area = view->chart()->plotArea();
    const QPoint from = view->mapFromScene(area.topLeft() + QPointF(area.width() * 0.45, 10));
    const QPoint to =
        view->mapFromScene(area.topLeft() + QPointF(area.width() * 0.55, area.height() - 10));
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, from);
    QTest::mouseMove(view->viewport(), to);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, to);
    QTRY_VERIFY_WITH_TIMEOUT(graph->isZoomed(), 2000);
    QCOMPARE(check(Qt::Horizontal, zoomed), QString());
    QVERIFY2(zoomed.first().section(',', 1).size() == 2, qPrintable(zoomed.join(' ')));
    graph->resetZoom();
    QCOMPARE(check(Qt::Horizontal, again), QString());
    QCOMPARE(again, minutes);
}

// What the window's backing store holds after a pan and a reset is what a
// fresh paint of the window draws: no mark of an earlier picture stays.
void TestGraphWindow::panAndResetLeaveNoMarks() {
    GraphData& data = m_console.ui->graphData();
    const GraphData::Millis now = data.now();
    for (int i = 60; i >= 0; --i)
        data.reported(kT, QString::number(150 + 50 * std::sin(i / 6.0)), now - i * 10s);
    data.pressed(heaterPress("200", "0"), now - 8min);
    data.pressed(heaterPress("120", "0"), now - 5min);
    data.pressed(heaterPress("180", "0"), now - 2min);
    GraphWindow* graph = openGraph(GraphTab::Heaters);
    QVERIFY(graph);
    QChartView* view = graph->chartView(GraphTab::Heaters);
    QWidget* viewport = view->viewport();
    const QPoint c = viewport->rect().center();
    QScreen* screen = graph->screen();
    const auto onScreen = [&] {
        QCoreApplication::processEvents();
        return screen->grabWindow(graph->winId()).toImage().convertToFormat(QImage::Format_RGB32);
    };
    const auto painted = [&] {
        return graph->grab().toImage().convertToFormat(QImage::Format_RGB32);
    };
    for (int round = 0; round < 3; ++round) {
        QTest::mousePress(viewport, Qt::MiddleButton, {}, c);
        for (int step = 1; step <= 12; ++step)
            QTest::mouseMove(viewport, c + QPoint(step * 9, step * 3));
        QTest::mouseRelease(viewport, Qt::MiddleButton, {}, c + QPoint(108, 36));
        QTest::qWait(50);
        QVERIFY(graph->isZoomed());
        QImage shown = onScreen();
        QCOMPARE(shown.size(), painted().size());
        QVERIFY2(shown == painted(), "a mark stayed after a pan");
        graph->resetZoom();
        QTest::qWait(50);
        shown = onScreen();
        QVERIFY2(shown == painted(), "a mark stayed after a reset");
    }
}

void TestGraphWindow::ctrlGOpensTheGraph() {
    QVERIFY(!m_console.ui->graphWindow());
    // A shortcut works only in the active window.
    m_console.form->activateWindow();
    QTest::keyClick(m_console.form.get(), Qt::Key_G, Qt::ControlModifier);
    // The window is made on demand, so the pointer is tested before isVisible() at each poll.
    QTRY_VERIFY_WITH_TIMEOUT(
        m_console.ui->graphWindow() && m_console.ui->graphWindow()->isVisible(), 2000);
    QCOMPARE(m_console.ui->graphWindow()->currentTab(), GraphTab::Heaters);
}

// Ten minutes of history in the store, then the latest reports and the
// set-points through the real port: each tab's picture shows its traces, each
// in its own colour.
void TestGraphWindow::writesPictures() {
    GraphData& data = m_console.ui->graphData();
    const GraphData::Millis now = data.now();
    // The heaters were set when the history starts, as the "Set" button below sets them again.
    data.pressed(heaterPress("200", "60"), now - std::chrono::seconds(590));
    for (int s = 590; s > 0; s -= 2) {
        const GraphData::Millis at = now - std::chrono::seconds(s);
        const double heat = 1 - std::exp(-(590 - s) / 120.0);
        data.reported(kT, QString::number(20 + 180 * heat + std::sin(s) * 1.5, 'f', 1), at);
        data.reported(kT1, QString::number(20 + 40 * heat + std::cos(s) * 0.8, 'f', 1), at);
        data.reported(kX, QString::number(std::round(300 * std::sin(s / 60.0))), at);
        data.reported(kY, QString::number(std::round(200 * std::cos(s / 45.0))), at);
        data.reported(kZ, QString::number((s / 100) * 25), at);
    }
    m_console.ui->control<QLineEdit>("Edit43")->setText(QStringLiteral("60"));
    QTest::mouseClick(m_console.form->findChild<QWidget*>(QStringLiteral("Button12")),
                      Qt::LeftButton);
    send("T[0]=199.6\rT[1]=59.8\rX_POS=0\rY_POS=200\rZ_POS=0\r");
    QTRY_COMPARE_WITH_TIMEOUT(m_console.ui->control<QLineEdit>("Edit9")->text(),
                              QStringLiteral("0"), 2000);
    for (GraphTab tab : {GraphTab::Heaters, GraphTab::Positions}) {
        GraphWindow* graph = openGraph(tab);
        QVERIFY(graph);
        QTest::qWait(2 * int(GraphWindow::kRedrawPeriod.count()));
        // The latest report is drawn within a redraw's time of a pixel (a
        // loaded machine may take longer than the wait above).
        if (tab == GraphTab::Heaters)
            QTRY_COMPARE_WITH_TIMEOUT(pointsOf("t").last().y(), 199.6, 5000);
        const QImage picture = graph->grab().toImage();
        const QRect chart = regionIn(*graph, *graph->chartView(tab));
        for (const char* trace : tab == GraphTab::Heaters
                                     ? std::vector<const char*>{"t", "t1"}
                                     : std::vector<const char*>{"x", "y", "z"}) {
            const int drawn = pixelsNear(picture, chart,
                                         quantities::kQuantities[quantities::find(trace)].rgb, 24);
            QVERIFY2(drawn > 100, trace);
        }
        const QString path = QStringLiteral(CNC_ARTIFACTS "/graph-%1.png")
                                 .arg(tab == GraphTab::Heaters ? QStringLiteral("heaters")
                                                               : QStringLiteral("positions"));
        QVERIFY(picture.save(path));
    }
    QCOMPARE(pointsOf("t").last().y(), 199.6);
    QVERIFY(pointsOf("t").size() > 200);
}

// Makes the QApplication the widgets need. The .moc include comes after the class because Q_OBJECT
// is used in a source file.
QTEST_MAIN(TestGraphWindow)
#include "test_graphwindow.moc"
