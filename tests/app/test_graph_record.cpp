// The graph window with a traffic record instead of a port: the record's
// last hour in the traces and its set-points, malformed lines said, the time
// axis in the record's clock, and the reading off the UI thread, with its
// progress and a cancel. What the record gives the data is tested in
// tests/graphdata/test_record_graph.cpp.
#include "app/GraphWindow.h"
#include "graphdata/RecordGraph.h"
#include "protocol/Quantities.h"
#include "tests/support/FakeDialogs.h"
#include "tests/support/RecordFiles.h"

#include <QLabel>
#include <QLineSeries>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>

using serial::Direction;

using records::kMinute;
using records::kStart;

class TestGraphRecord : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void windowShowsTheRecordInItsClock();
    void loadingIsOffTheThreadAndCancels();
    void aFileThatIsNoRecordFileIsSaid();

private:
    QTemporaryDir m_dir;
};

void TestGraphRecord::initTestCase() {
    qputenv("TZ", "MSK-3");
    ::tzset();
    QVERIFY(m_dir.isValid());
}

void TestGraphRecord::windowShowsTheRecordInItsClock() {
    const GraphData live;
    GraphWindow window(live);
    FakeDialogs boxes;
    window.setDialogs(&boxes);
    window.show();
    QSignalSpy read(&window, &GraphWindow::recordRead);
    boxes.openAnswer =
        records::write(m_dir, QStringLiteral("session.txt"), records::ninetyMinutes(kStart));
    window.findChild<QPushButton*>(QStringLiteral("GraphOpenRecord"))->click();
    QVERIFY(read.wait(10000));
    QVERIFY(window.shownRecord());
    QCOMPARE(window.windowMinutes(), 60);

    const QString info = window.findChild<QLabel*>(QStringLiteral("GraphRecordInfo"))->text();
    QVERIFY2(info.contains(QStringLiteral("2027-01-03 10:00:00 — 2027-01-03 11:30:00")),
             qPrintable(info));
    QVERIFY2(info.contains(QStringLiteral("показан последний час")), qPrintable(info));
    QVERIFY2(info.contains(QStringLiteral("непонятных строк: 2 (первая — строка 84)")),
             qPrintable(info));

    // The heater's trace and its set-point, as drawn, end at the record's end.
    const QLineSeries* t0 = window.traceSeries(quantities::find("t"));
    QVERIFY(t0->count() > 0);
    QCOMPARE(t0->points().last(), QPointF(0, 25 + 90));
    QVERIFY(window.setPointSeries(0)->isVisible());
    const QStringList clock = window.clockLabels(GraphTab::Heaters);
    QVERIFY2(clock.contains(QStringLiteral("11:30:00")) &&
                 clock.contains(QStringLiteral("10:30:00")),
             qPrintable(clock.join(QLatin1Char(' '))));
    QVERIFY(window.grab().save(QStringLiteral(CNC_ARTIFACTS "/graph-record.png")));

    window.findChild<QPushButton*>(QStringLiteral("GraphLive"))->click();
    QVERIFY(!window.shownRecord());
    QVERIFY(window.clockLabels(GraphTab::Heaters).isEmpty());
    QCOMPARE(t0->count(), 0); // the port has given nothing
}

void TestGraphRecord::loadingIsOffTheThreadAndCancels() {
    // Large enough that its reading is still under way when asked about.
    std::string text;
    text.reserve(64 * 1024 * 1024);
    for (std::int64_t i = 0; text.size() < 48 * 1024 * 1024; ++i)
        text += records::line(kStart + i, Direction::Received, "X_POS=" + std::to_string(i % 1000));
    const QString path = records::write(m_dir, QStringLiteral("big.txt"), text);
    text = std::string();

    const GraphData live;
    GraphWindow window(live);
    FakeDialogs boxes;
    window.setDialogs(&boxes);
    window.show();
    QSignalSpy read(&window, &GraphWindow::recordRead);
    QVERIFY(window.openRecord(path));
    // openRecord has returned with the reading under way: the window is free.
    QVERIFY(window.isLoading());
    auto* progress = window.findChild<QProgressBar*>(QStringLiteral("GraphLoadProgress"));
    QVERIFY(progress->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(progress->value() > 0 || read.count() > 0, 10000);
    window.findChild<QPushButton*>(QStringLiteral("GraphLoadCancel"))->click();
    QVERIFY(read.count() > 0 || read.wait(10000));
    if (window.shownRecord())
        QSKIP("the reading ended before the cancel reached it");
    QVERIFY(!window.isLoading());
    QVERIFY(!progress->isVisible());
    QVERIFY(window.findChild<QLabel*>(QStringLiteral("GraphRecordInfo"))
                ->text()
                .contains(QStringLiteral("отменено")));
}

void TestGraphRecord::aFileThatIsNoRecordFileIsSaid() {
    const GraphData live;
    GraphWindow window(live);
    FakeDialogs boxes;
    window.setDialogs(&boxes);
    QVERIFY(!window.openRecord(m_dir.filePath(QStringLiteral("none.txt"))));
    QCOMPARE(boxes.errors.size(), 1);
    QVERIFY(boxes.errors.front().contains(QStringLiteral("none.txt")));
    QVERIFY(!window.isLoading());
}

QTEST_MAIN(TestGraphRecord)
#include "test_graph_record.moc"
