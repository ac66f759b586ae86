// Closing the port while the controller has stopped reading, with a line half
// written and more queued behind it: the window answers at once, the line in
// flight gets its bounded time, nothing is written after the close, and panel
// 0 says what did not go out, after the close and again at the next open.
// Also: a chunk read before a close never reaches the next opening.
#include "app/Palette.h"
#include "app/TForm1.h"
#include "app/TForm1Layout.h"
#include "serial/PortStatus.h"
#include "tests/support/ConsoleFixture.h"
#include "tests/support/FakeDialogs.h"
#include "tests/support/PtyController.h"
#include "tests/support/TForm1Probe.h"
#include "widgets/LogView.h"
#include "widgets/Widgets.h"

#include <QComboBox>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <memory>
#include <thread>

using Panel = StatusBar::Panel;

namespace {
const QString kPortName = QStringLiteral("COM8");
const QString kLineCut = serial::status::lineCut();
constexpr int kLines = 120; // far more than a pseudo-terminal holds unread

// 250 bytes and the LF, a length that no buffer size is a multiple of: the
// line in flight is almost always cut inside.
QString longLine(int i) {
    return QStringLiteral("G%1;").arg(i, 3, 10, QLatin1Char('0')) + QString(245, QLatin1Char('1'));
}
} // namespace

class TestClosing : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void closeWithLineHalfWritten();
    void lossWithLineHalfWritten();
    void windowCloseWithLineHalfWritten();
    void idleCloseSaysNothing();
    void reopenWhileChunksInFlight();

private:
    void openPort();
    // Sends kLines lines to a controller that reads none, until the writer is
    // stuck; returns the count panel 0 gives of the lines that wait.
    int stallWriter();
    bool checkCloseText(const QString& text, const QString& cause, int waiting);
    QString panel0() const { return m_console.ui->StatusBar1->panelText(Panel::Port); }
    // The red lines the receive view gained since `mark` (a totalAdded()).
    QStringList warningsSince(qint64 mark) const;

    ConsoleFixture m_console;
    FakeDialogs m_boxes;
    bool m_cut = false;
};

void TestClosing::initTestCase() {
    m_console.useHome();
}

void TestClosing::init() {
    m_boxes = FakeDialogs();
    m_console.start(kPortName, {false, QStringLiteral("115200"), false,
                                [this](TForm1Probe& ui) { ui.form().setDialogs(&m_boxes); }});
}

void TestClosing::cleanup() {
    m_console.stop();
}

void TestClosing::openPort() {
    m_console.ui->SpeedButton1->click();
    QVERIFY(m_console.ui->SpeedButton1->isChecked());
}

int TestClosing::stallWriter() {
    for (int i = 0; i < kLines; ++i)
        m_console.ui->SendCmd0(longLine(i));
    // Lines that wait more than a second are counted in panel 0.
    const QString queued = serial::status::queued(0).chopped(1); // "В очереди: "
    if (!QTest::qWaitFor([&] { return panel0().startsWith(queued); }, 5000))
        return -1;
    return panel0().mid(queued.size()).toInt();
}

// The close text, checked against the count of lines that waited: each of
// them is either the cut one or counted as not sent. Returns whether a line was cut.
bool TestClosing::checkCloseText(const QString& text, const QString& cause, int waiting) {
    const QRegularExpression shape(QRegularExpression::escape(cause) +
                                   QStringLiteral("(Команда передана не полностью\\. )?"
                                                  "Не передано команд: (\\d+)$"));
    const QRegularExpressionMatch m = shape.match(text);
    if (!m.hasMatch() || m.capturedStart() != 0) {
        qWarning() << "close text:" << text;
        return false;
    }
    const bool cut = m.capturedLength(1) > 0;
    if (m.captured(2).toInt() + (cut ? 1 : 0) != waiting) {
        qWarning() << "close text:" << text << "waiting:" << waiting;
        return false;
    }
    m_cut = cut;
    return true;
}

QStringList TestClosing::warningsSince(qint64 mark) const {
    const LogView& view = *m_console.ui->RichEdit1;
    const qint64 first = view.totalAdded() - view.lineCount(); // id of line 0
    QStringList lines;
    for (qint64 id = std::max(mark, first); id < view.totalAdded(); ++id) {
        const int i = int(id - first);
        if (view.lineColor(i) == QColor(palette::kWarning))
            lines << view.lineText(i);
    }
    return lines;
}

void TestClosing::closeWithLineHalfWritten() {
    openPort();
    const qint64 sending = m_console.ui->RichEdit1->totalAdded();
    const int waiting = stallWriter();
    QVERIFY2(waiting > 1 && waiting < kLines, qPrintable(panel0()));
    // The count that waits is said whole once, however often panel 0 renews it.
    QTest::qWait(600);
    QStringList warned = warningsSince(sending);
    QCOMPARE(warned.size(), 1);
    QVERIFY2(warned.first().startsWith(serial::status::queued(0).chopped(1)),
             qPrintable(warned.first()));

    const qint64 closing = m_console.ui->RichEdit1->totalAdded();
    QSignalSpy raised(m_console.form.get(), &TForm1::eventRaised);
    m_console.ui->SpeedButton1->click();
    // At once, before the line in flight has had its time:
    QCOMPARE(m_console.ui->SpeedButton1->text(), QString::fromUtf8(layout::kOpenCaption));
    QVERIFY(m_console.ui->ComboBox1->isEnabled());
    QCOMPARE(panel0(), QString());
    QTRY_VERIFY_WITH_TIMEOUT(!panel0().isEmpty(), 3000);
    QVERIFY(checkCloseText(panel0(), QString(), waiting));

    // Panel 0 cuts its text; the receive view has the warnings whole: which
    // line was cut and how much of it went out, and the count not sent.
    warned = warningsSince(closing);
    QCOMPARE(warned.size(), m_cut ? 2 : 1);
    QCOMPARE(warned.last(), serial::status::unsent(std::size_t(waiting - (m_cut ? 1 : 0))));
    QString cutWarning;
    int cutLine = -1;
    qsizetype cutWritten = 0;
    if (m_cut) {
        cutWarning = warned.first();
        const QRegularExpression shape(QStringLiteral("^Команда передана не полностью: (\\d+) из "
                                                      "251 байт: (G(\\d{3});1{245})$"));
        const QRegularExpressionMatch m = shape.match(cutWarning);
        QVERIFY2(m.hasMatch(), qPrintable(cutWarning));
        cutLine = m.captured(3).toInt();
        cutWritten = m.captured(1).toInt();
        QCOMPARE(m.captured(2), longLine(cutLine));
        QVERIFY(cutWritten > 0 && cutWritten <= 251);
    }
    // And as events, for the status bar, the desktop and the broker: what the
    // controller got of the cut line, and the count not sent.
    QStringList kinds;
    for (const QList<QVariant>& args : raised)
        kinds << QString::fromLatin1(events::name(args.at(0).value<events::Event>().kind));
    const QStringList expectedKinds =
        m_cut ? QStringList{"command_cut", "lines_unsent"} : QStringList{"lines_unsent"};
    QCOMPARE(kinds, expectedKinds);
    if (m_cut)
        QVERIFY(raised.first().at(0).value<events::Event>().text.contains(
            QStringLiteral("«%1»").arg(longLine(cutLine).left(cutWritten))));

    // The controller reads again. What it gets is the start of the stream of
    // lines as they were sent (the rest was discarded at the close), and
    // nothing was written after the close.
    QByteArray stream;
    for (int i = 0; i < kLines; ++i)
        stream += longLine(i).toLatin1() + '\n';
    const QByteArray wire = m_console.pty->readUntilQuiet(500);
    QVERIFY(!wire.isEmpty());
    QVERIFY(stream.startsWith(wire));
    QTest::qWait(200);
    QCOMPARE(m_console.pty->readUntilQuiet(100), QByteArray());

    // The next open warns again before anything is sent, the cut line whole
    // in the receive view too.
    const qint64 reopening = m_console.ui->RichEdit1->totalAdded();
    openPort();
    QCOMPARE(panel0(),
             m_cut ? QStringLiteral("Файл открыт успешно. ") + kLineCut : serial::status::opened());
    QCOMPARE(warningsSince(reopening), m_cut ? QStringList{cutWarning} : QStringList{});
    // The first press waits for the operator's yes: the box shows what the
    // controller got and what would follow; "no" (its default) sends nothing
    // and says so in red, and the next press asks again.
    if (m_cut) {
        const QString fragment = longLine(cutLine).left(cutWritten);
        for (const bool yes : {false, true}) {
            m_boxes.confirmAnswer = yes;
            const qint64 pressing = m_console.ui->RichEdit1->totalAdded();
            m_console.ui->SendCmd0(QStringLiteral("G1"));
            QCOMPARE(m_boxes.confirms.size(), yes ? 2 : 1);
            const QString asked = m_boxes.confirms.last();
            QVERIFY2(asked.contains(QStringLiteral("«%1»").arg(fragment)), qPrintable(asked));
            QVERIFY2(asked.contains(QStringLiteral("«G1»")), qPrintable(asked));
            QVERIFY2(asked.contains(QStringLiteral("«%1G1»").arg(fragment)), qPrintable(asked));
            if (!yes) {
                QCOMPARE(m_console.pty->readUntilQuiet(200), QByteArray());
                const QStringList red = warningsSince(pressing);
                QCOMPARE(red.size(), 1);
                QVERIFY2(red.first().contains(fragment), qPrintable(red.first()));
            }
        }
    }
    QCOMPARE(m_console.pty->read(3), QByteArray("G1\n"));
    m_console.ui->SendCmd0(QStringLiteral("G2")); // once let through, no more boxes
    QCOMPARE(m_console.pty->read(3), QByteArray("G2\n"));
    QCOMPARE(m_boxes.confirms.size(), m_cut ? 2 : 0);
    QTRY_COMPARE_WITH_TIMEOUT(panel0(), serial::status::sent(), 2000);
    // Told once: the open after that is plain.
    m_console.ui->SpeedButton1->click();
    const qint64 again = m_console.ui->RichEdit1->totalAdded();
    openPort();
    QCOMPARE(panel0(), serial::status::opened());
    QCOMPARE(warningsSince(again), QStringList{});
}

// The device goes away while lines wait: the cause comes first, then what
// did not go out, in the same text.
void TestClosing::lossWithLineHalfWritten() {
    openPort();
    const int waiting = stallWriter();
    QVERIFY2(waiting > 1 && waiting < kLines, qPrintable(panel0()));
    m_console.pty->closeMaster();
    QTRY_VERIFY_WITH_TIMEOUT(!m_console.ui->SpeedButton1->isChecked(), 2000);
    QTRY_VERIFY_WITH_TIMEOUT(panel0() != serial::status::connectionLost(), 3000);
    QVERIFY(checkCloseText(panel0(), QStringLiteral("Связь потеряна. "), waiting));
}

// Closing the window closes the port the same way: the window goes at once,
// the line in flight has its bounded time while the application ends, and
// nothing is written after that.
void TestClosing::windowCloseWithLineHalfWritten() {
    openPort();
    const int waiting = stallWriter();
    QVERIFY2(waiting > 1 && waiting < kLines, qPrintable(panel0()));
    m_console.form->close();
    QVERIFY(!m_console.form->isVisible());
    QVERIFY(!m_console.ui->SpeedButton1->isChecked());
    m_console.ui.reset();
    m_console.form.reset(); // waits for the close, within its bound
    QByteArray stream;
    for (int i = 0; i < kLines; ++i)
        stream += longLine(i).toLatin1() + '\n';
    const QByteArray wire = m_console.pty->readUntilQuiet(500);
    QVERIFY(!wire.isEmpty());
    QVERIFY(stream.startsWith(wire));
    QVERIFY(wire.size() < stream.size());
}

// Nothing waiting: the close clears panel 0 and says nothing more.
void TestClosing::idleCloseSaysNothing() {
    openPort();
    m_console.ui->SendCmd0(QStringLiteral("G1"));
    QCOMPARE(m_console.pty->read(3), QByteArray("G1\n"));
    QTRY_COMPARE_WITH_TIMEOUT(panel0(), serial::status::sent(), 2000);
    m_console.ui->SpeedButton1->click();
    QCOMPARE(panel0(), QString());
    QTest::qWait(300);
    QCOMPARE(panel0(), QString());
    openPort();
    QCOMPARE(panel0(), serial::status::opened());
}

// The controller floods; the port is closed and opened again in one go, while
// the reader has a chunk posted. That chunk may still be taken in before the
// open, never after it: no line of the old flood follows the new opening.
void TestClosing::reopenWhileChunksInFlight() {
    openPort();
    LogView& view = *m_console.ui->RichEdit1;
    int oldAfterOpen = 0;
    for (int round = 0; round < 20; ++round) {
        auto flood =
            std::make_unique<PtyFlood>(m_console.pty->master(), QByteArray("OLD\r").repeated(256));
        const qint64 before = view.totalAdded();
        QTRY_VERIFY_WITH_TIMEOUT(view.totalAdded() > before + 100, 5000);
        m_console.ui->SpeedButton1->click(); // close
        flood.reset();
        openPort(); // purges what the flood left queued
        const qint64 mark = view.totalAdded();
        QVERIFY(m_console.pty->write("NEW\r"));
        QTRY_VERIFY_WITH_TIMEOUT(view.lastLine().endsWith(QStringLiteral("NEW")), 2000);
        const qint64 first = view.totalAdded() - view.lineCount(); // id of line 0
        for (qint64 id = std::max(mark, first); id < view.totalAdded(); ++id)
            oldAfterOpen += view.lineText(int(id - first)) == QStringLiteral("OLD");
    }
    QCOMPARE(oldAfterOpen, 0);
}

QTEST_MAIN(TestClosing)
#include "test_closing.moc"
