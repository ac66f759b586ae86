// A controller repeats its end-stop reports many times a second for days. The
// indicator's icon must change only when its picture does: a new icon for
// every repeat took another pixmap-cache entry each time the button was
// painted, and the soak saw the console's memory climb by megabytes a minute.
#include "app/TForm1.h"
#include "protocol/Reports.h"
#include "tests/support/ConsoleFixture.h"
#include "tests/support/GlyphChecks.h"
#include "tests/support/PtyController.h"
#include "tests/support/TForm1Probe.h"
#include "widgets/Glyphs.h"
#include "widgets/Widgets.h"

#include <QComboBox>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

class TestRepeatedReports : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void endStopIcon_data();
    void endStopIcon();
    void endStopTurningReusesItsTwoIcons();
};

void TestRepeatedReports::endStopIcon_data() {
    QTest::addColumn<QByteArrayList>("lines");
    QTest::addColumn<bool>("lastReplaced"); // the last line put up a new icon
    QTest::addColumn<bool>("tripped");
    QTest::newRow("clear report on a clear indicator")
        << QByteArrayList{"X_MIN=0"} << false << false;
    QTest::newRow("trip changes the picture") << QByteArrayList{"X_MIN=1"} << true << true;
    QTest::newRow("repeated trip keeps the icon")
        << QByteArrayList{"X_MIN=1", "X_MIN=1", "X_MIN=1"} << false << true;
    QTest::newRow("release after a trip") << QByteArrayList{"X_MIN=1", "X_MIN=0"} << true << false;
    QTest::newRow("repeated release keeps the icon")
        << QByteArrayList{"X_MIN=1", "X_MIN=0", "X_MIN=0"} << false << false;
}

void TestRepeatedReports::endStopIcon() {
    QFETCH(QByteArrayList, lines);
    QFETCH(bool, lastReplaced);
    QFETCH(bool, tripped);
    ConsoleFixture console;
    console.useHome();
    console.start(QStringLiteral("COM8"), {false, {}, true, {}});
    if (QTest::currentTestFailed())
        return;
    TForm1Probe& form = *console.ui;
    PtyController& pty = *console.pty;
    const auto action = reports::interpret("X_MIN=1");
    QVERIFY(action);
    auto* indicator = form.shownBy<SpeedButton>(action->quantity);
    QVERIFY(indicator);

    // Reported clear first: the indicator is live, as the rows assume.
    QVERIFY(pty.write("X_MIN=0\r"));
    QTRY_COMPARE_WITH_TIMEOUT(form.reportLines(), qint64(1), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!form.framePending(), 5000);
    qint64 keyBefore = 0;
    for (const QByteArray& line : lines) {
        keyBefore = indicator->icon().cacheKey();
        const qint64 seen = form.reportLines();
        QVERIFY(pty.write(line + '\r'));
        QTRY_COMPARE_WITH_TIMEOUT(form.reportLines(), seen + 1, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!form.framePending(), 5000);
        indicator->repaint(); // the painted icon is what went into the cache
    }
    QCOMPARE(indicator->icon().cacheKey() != keyBefore, lastReplaced);
    QCOMPARE(isMonochrome(indicator->glyph()), tripped);
}

// A switch that chatters trips and releases many times a second: the two
// pictures keep their two icons instead of a new one each turn.
void TestRepeatedReports::endStopTurningReusesItsTwoIcons() {
    TForm1 formWindow;
    TForm1Probe form(formWindow);
    auto* indicator = form.control<SpeedButton>("SpeedButton11");
    QVERIFY(indicator);
    QSet<qint64> icons;
    for (int i = 0; i < 20; ++i) {
        form.feedReport(i % 2 ? "X_MIN=0" : "X_MIN=1");
        QCOMPARE(isMonochrome(indicator->glyph()), i % 2 == 0);
        icons.insert(indicator->icon().cacheKey());
    }
    QCOMPARE(icons.size(), 2);
}

QTEST_MAIN(TestRepeatedReports)
#include "test_repeated_reports.moc"
