// Report lines come faster than a display shows them. Each line is interpreted
// as it arrives, but the read-outs and indicators draw only the newest value,
// once a frame, and a read-out that changes repaints only itself.
#include "app/TForm1.h"
#include "app/TForm2.h"
#include "protocol/Reports.h"
#include "tests/support/GlyphChecks.h"
#include "tests/support/PtyController.h"
#include "tests/support/TForm1Probe.h"
#include "tests/support/TForm2Probe.h"
#include "widgets/Widgets.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QHash>
#include <QLineEdit>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {

// Counts the paint events each watched widget receives.
class PaintCounter : public QObject {
public:
    void watch(QWidget* widget) { widget->installEventFilter(this); }
    int paints(const QObject* widget) const { return m_paints.value(widget); }
    void reset() { m_paints.clear(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++m_paints[watched];
        return false;
    }

private:
    QHash<const QObject*, int> m_paints;
};

// The timers of the program that fire while it is counting.
class TimerCounter : public QObject {
public:
    TimerCounter() { qApp->installEventFilter(this); }
    ~TimerCounter() override { qApp->removeEventFilter(this); }
    TimerCounter(const TimerCounter&) = delete;
    TimerCounter& operator=(const TimerCounter&) = delete;
    QSet<const QTimer*> fired() const { return m_fired; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Timer)
            if (const auto* timer = qobject_cast<const QTimer*>(watched))
                m_fired.insert(timer);
        return false;
    }

private:
    QSet<const QTimer*> m_fired;
};

QList<QLineEdit*> readouts(const TForm1Probe& f) {
    QList<QLineEdit*> boxes;
    for (std::size_t i = 0; i < quantities::kCount; ++i)
        if (auto* box = f.shownBy<QLineEdit>(i))
            boxes << box;
    return boxes;
}

} // namespace

class TestFrames : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void burstDrawsItsLastValueOnce();
    void endStopFollowsTheLastLineOfABurst();
    void streamDrawsItsOwnFrames();
    void frameCountsFromWhenTheBytesCame_data();
    void frameCountsFromWhenTheBytesCame();
    void readoutRepaintsAlone_data();
    void readoutRepaintsAlone();
    void idlePortWakesNothing();
};

void TestFrames::burstDrawsItsLastValueOnce() {
    TForm1 form;
    TForm1Probe f(form);
    auto* x = f.control<QLineEdit>("Edit7");
    QSignalSpy changes(x, &QLineEdit::textChanged);
    int handedOver = 0;
    QString lastShown;
    connect(&form, &TForm1::reportsTaken, this, [&](const reports::Chunk& chunk) {
        handedOver += int(chunk.lineCount());
        for (const std::size_t q : chunk.changed())
            lastShown = chunk.shown(q);
    });
    for (int i = 1; i <= 100; ++i)
        f.interpret("X_POS=" + QByteArray::number(i));
    // Every line went through the interpreter, none was drawn yet.
    QCOMPARE(handedOver, 100);
    QCOMPARE(lastShown, QStringLiteral("100"));
    QCOMPARE(f.reportLines(), 100);
    QVERIFY(f.framePending());
    QCOMPARE(changes.count(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!f.framePending(), 5000);
    QCOMPARE(x->text(), QStringLiteral("100"));
    QCOMPARE(changes.count(), 1);
    // A repeat of the shown value leaves the box alone.
    f.feedReport("X_POS=100");
    QCOMPARE(changes.count(), 1);
}

void TestFrames::endStopFollowsTheLastLineOfABurst() {
    TForm1 form;
    TForm1Probe f(form);
    const auto action = reports::interpret("X_MIN=1");
    QVERIFY(action);
    const auto* indicator = f.shownBy<SpeedButton>(action->quantity);
    QVERIFY(indicator);
    QVERIFY(!isMonochrome(indicator->glyph()));
    // Trip, trip again, release, trip: the indicator ends tripped, and a
    // repeated trip within the frame does not turn the picture twice.
    for (const char* line : {"X_MIN=1", "X_MIN=1", "X_MIN=0", "X_MIN=1", "X_MIN=1"})
        f.interpret(line);
    QVERIFY(!isMonochrome(indicator->glyph()));
    QTRY_VERIFY_WITH_TIMEOUT(!f.framePending(), 5000);
    QVERIFY(isMonochrome(indicator->glyph()));
    f.feedReport("X_MIN=0");
    QVERIFY(!isMonochrome(indicator->glyph()));
}

// Chunks that keep coming draw the frame themselves once it is due, so a
// steady stream costs the window no wake-ups of its own; the timer draws the
// last frame once they stop.
void TestFrames::streamDrawsItsOwnFrames() {
    TForm1 form;
    TForm1Probe f(form);
    auto* x = f.control<QLineEdit>("Edit7");
    QSignalSpy changes(x, &QLineEdit::textChanged);
    QElapsedTimer stream;
    stream.start();
    // The event loop does not run meanwhile: only the chunks can draw.
    for (int i = 1; i <= 20; ++i) {
        f.deliverChunk(QByteArray("X_POS=" + QByteArray::number(i) + "\r").toStdString());
        QTest::qSleep(5);
    }
    const qint64 took = stream.elapsed();
    QVERIFY2(changes.count() >= 1, "no chunk drew its frame");
    QVERIFY2(changes.count() <= took / 33, qPrintable(QString::number(changes.count())));
    QTRY_VERIFY_WITH_TIMEOUT(!f.framePending(), 5000);
    QCOMPARE(x->text(), QStringLiteral("20"));
}

void TestFrames::frameCountsFromWhenTheBytesCame_data() {
    QTest::addColumn<int>("agoMs"); // when the chunk's bytes came
    QTest::addColumn<bool>("drawnAtOnce");
    QTest::newRow("bytes that came just now wait for the frame") << 0 << false;
    QTest::newRow("bytes a reader gathered for a frame are drawn as they are taken in")
        << 33 << true;
    QTest::newRow("bytes older than the frame are drawn as they are taken in") << 45 << true;
}

// The reader may gather for a frame before it hands bytes over: the frame
// counts from when they came, so that gathering adds nothing to the time
// from the port to the read-out.
void TestFrames::frameCountsFromWhenTheBytesCame() {
    QFETCH(int, agoMs);
    QFETCH(bool, drawnAtOnce);
    TForm1 form;
    TForm1Probe f(form);
    auto* x = f.control<QLineEdit>("Edit7");
    f.deliverChunk("X_POS=7\r",
                   std::chrono::steady_clock::now() - std::chrono::milliseconds(agoMs));
    QCOMPARE(x->text() == QStringLiteral("7"), drawnAtOnce);
    QCOMPARE(f.framePending(), !drawnAtOnce);
    QTRY_VERIFY_WITH_TIMEOUT(!f.framePending(), 5000);
    QCOMPARE(x->text(), QStringLiteral("7"));
}

void TestFrames::readoutRepaintsAlone_data() {
    QTest::addColumn<QByteArray>("report");
    QTest::newRow("a position next to the other positions") << QByteArray("Y_POS=12.5");
    QTest::newRow("the first of the read-outs") << QByteArray("X_POS=-3");
    QTest::newRow("the last of the positions") << QByteArray("Z_POS=7");
    QTest::newRow("a temperature") << QByteArray("T[0]=215");
    QTest::newRow("an end-stop") << QByteArray("X_MIN=1");
}

// A new value repaints its own control and the receive view's lines and
// scroll bar; no other read-out, and neither the groups nor the form beneath.
void TestFrames::readoutRepaintsAlone() {
    QFETCH(QByteArray, report);
    TForm1 form;
    TForm1Probe f(form);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const auto action =
        reports::interpret(std::string_view(report.constData(), size_t(report.size())));
    QVERIFY(action);
    auto* target = f.shownBy<QWidget>(action->quantity);
    QVERIFY(target);
    QList<QWidget*> still;
    for (QLineEdit* box : readouts(f))
        still << box;
    for (std::size_t i = 0; i < quantities::kCount; ++i)
        if (quantities::kQuantities[i].kind == quantities::Kind::EndStop)
            still << f.shownBy<QWidget>(i);
    still.removeAll(target);
    for (QWidget* w : {target, static_cast<QWidget*>(f.RichEdit1)}) {
        for (QWidget* beneath = w->parentWidget(); beneath; beneath = beneath->parentWidget())
            if (!still.contains(beneath))
                still << beneath;
    }
    PaintCounter counter;
    counter.watch(target);
    for (QWidget* w : still)
        counter.watch(w);
    QTest::qWait(100); // let the first paint settle
    counter.reset();
    f.feedReport(report);
    QTRY_VERIFY_WITH_TIMEOUT(counter.paints(target) > 0, 5000);
    QTest::qWait(50);
    for (QWidget* w : still)
        QVERIFY2(counter.paints(w) == 0, qPrintable(w->objectName()));
}

// An open port with nothing coming in wakes no timer of ours, once what a
// command, a report and a line routed to the preview started has run out.
void TestFrames::idlePortWakesNothing() {
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    PtyController pty(config.path() + QStringLiteral("/cnc-console/ports"), QStringLiteral("COM8"));
    QVERIFY(pty.ok());
    TForm1 form;
    TForm2 preview;
    form.setPreview(&preview);
    TForm1Probe f(form);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    f.ComboBox1->setCurrentText(QStringLiteral("COM8"));
    QTest::mouseClick(f.SpeedButton1, Qt::LeftButton);
    QVERIFY(f.SpeedButton1->isChecked());

    f.SendCmd0(QStringLiteral("G1;1"));
    QCOMPARE(pty.read(5), QByteArray("G1;1\n"));
    QVERIFY(pty.write("X_POS=1\r"));
    QTRY_COMPARE_WITH_TIMEOUT(f.reportLines(), 1, 5000);
    QVERIFY(preview.DrawCmd1(QStringLiteral("G;1\n")));
    QTRY_VERIFY_WITH_TIMEOUT(!f.framePending() && !f.Timer1().isActive(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!TForm2Probe(preview).Timer1.isActive(), 5000);
    QCOMPARE(TForm2Probe(preview).path().PathCount, 1);
    QTest::qWait(600); // longer than any watch that a send starts

    TimerCounter counter;
    QTest::qWait(1000);
    QCOMPARE(counter.fired(), QSet<const QTimer*>{});
}

QTEST_MAIN(TestFrames)
#include "test_frames.moc"
