// Soak, run apart from the suite (label "soak", scripts/soak.sh): cnc-sim
// floods report lines through a pseudo-terminal into the real window, opened
// on the simulator's port with its own button. A million lines go at full
// speed, then a second simulator paces its lines at about the rate a
// 115200-baud line carries for over two minutes, so that memory is watched
// over a run as long as a real one and not only over a burst of seconds. No
// line may be lost, the read-outs must end on the values the last lines
// carried, and the process's memory must stay flat once the receive view has
// filled its scrollback.
#include "app/TForm1.h"
#include "protocol/Cp1251.h"
#include "protocol/Reports.h"
#include "sim/Controller.h"
#include "sim/FloodLines.h"
#include "tests/support/GlyphChecks.h"
#include "tests/support/TForm1Probe.h"
#include "widgets/Glyphs.h"
#include "widgets/LogView.h"
#include "widgets/Widgets.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr qint64 kKiB = 1024;
constexpr qint64 kSettledAfterMs = 60 * 1000; // the view's scrollback is full long before
constexpr qint64 kMinRunMs = 120 * 1000;      // flatness means little over a shorter run
// Repeated end-stop icons once grew the process by ~5 MiB a minute at this rate.
constexpr qint64 kGrowthBound = 2 * 1024 * kKiB;
// 11,520 bytes a second over report lines of about eleven bytes with their CR.
constexpr double kLineRate = 1000;

// VmRSS of this process in bytes; -1 when /proc says nothing.
qint64 residentBytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * kKiB;
    }
    return -1;
}

QString mib(qint64 bytes) {
    return QString::number(double(bytes) / double(1024 * kKiB), 'f', 1) + QStringLiteral(" MiB");
}

struct Sample {
    qint64 atMs = 0;
    qint64 rss = 0;
};

// What the flood's lines leave behind, computed with the simulator's own
// model from the command that starts it.
struct FloodEnd {
    std::map<std::string, std::string> lastByKey; // report key -> last line of that key
    std::string lastLine;
};

FloodEnd floodEnd(const QString& command, long count, double step) {
    sim::Controller controller;
    controller.feed(command.toStdString() + '\n');
    sim::FloodLines lines(controller, step);
    FloodEnd end;
    for (long i = 0; i < count; ++i) {
        const std::string& line = lines.next();
        end.lastByKey[line.substr(0, line.find('='))] = line;
        if (i + 1 == count)
            end.lastLine = line;
    }
    return end;
}

} // namespace

class TestSoak : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void flood_data();
    void flood();
    void memoryStaysFlat();

private:
    void sample() { m_samples.push_back({m_clock.elapsed(), residentBytes()}); }

    QTemporaryDir m_config;
    std::unique_ptr<TForm1> m_form;
    std::unique_ptr<TForm1Probe> m_ui;
    QTimer m_sampler;
    QElapsedTimer m_clock;
    std::vector<Sample> m_samples;
};

void TestSoak::initTestCase() {
    QVERIFY(m_config.isValid());
    qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());
    m_form = std::make_unique<TForm1>();
    m_ui = std::make_unique<TForm1Probe>(*m_form);
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    m_ui->ComboBox2->setCurrentText(QStringLiteral("115200"));
    QVERIFY(residentBytes() > 0);
    m_clock.start();
    sample();
    connect(&m_sampler, &QTimer::timeout, this, [this] { sample(); });
    m_sampler.start(1000);
}

void TestSoak::cleanupTestCase() {
    m_sampler.stop();
    m_ui.reset();
    m_form.reset();
}

void TestSoak::flood_data() {
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("count");
    QTest::addColumn<double>("rate");
    QTest::addColumn<double>("step");
    // Model time moves on between report sets: axes travel, X and Z trip their
    // end-stops part way, C is still moving when the flood ends.
    QTest::newRow("a million lines at full speed")
        << "COM4"
        << "G-5000;700;3000;5000;-20" << 1000000 << 0.0 << 0.0004;
    QTest::newRow("paced at the 115200-baud line rate for over two minutes")
        << "COM5"
        << "g100;-100;-3000;-10;40" << 130000 << kLineRate << 0.001;
}

void TestSoak::flood() {
    QFETCH(QString, port);
    QFETCH(QString, command);
    QFETCH(int, count);
    QFETCH(double, rate);
    QFETCH(double, step);
    const FloodEnd expected = floodEnd(command, count, step);
    TForm1Probe form(*m_form);

    const QString ports = m_config.path() + QStringLiteral("/cnc-console/ports");
    QProcess simulator;
    QByteArray said;
    connect(&simulator, &QProcess::readyReadStandardOutput, this,
            [&] { said += simulator.readAllStandardOutput(); });
    simulator.start(QStringLiteral(CNC_SIM),
                    {QStringLiteral("--ports-dir"), ports, QStringLiteral("--name"), port,
                     QStringLiteral("--period"), QStringLiteral("0"), QStringLiteral("--flood"),
                     QString::number(count), QStringLiteral("--rate"), QString::number(rate),
                     QStringLiteral("--flood-step"), QString::number(step, 'g', 17)});
    QVERIFY(simulator.waitForStarted(5000));
    QTRY_VERIFY_WITH_TIMEOUT(said.contains(("/" + port + " -> ").toLatin1()), 5000);

    form.ComboBox1->setCurrentText(port);
    QTest::mouseClick(form.SpeedButton1, Qt::LeftButton);
    QVERIFY(form.SpeedButton1->isChecked());
    const qint64 linesBefore = form.reportLines();
    form.SendCmd0(command); // the simulator floods on its first command line

    const int floodMs = rate > 0 ? int(1000.0 * count / rate) : 0;
    const QRegularExpression done(QStringLiteral("flood of (\\d+) lines sent"));
    QTRY_VERIFY_WITH_TIMEOUT(done.match(QString::fromLatin1(said)).hasMatch(), floodMs + 120000);
    const qint64 sent = done.match(QString::fromLatin1(said)).captured(1).toLongLong();
    QCOMPARE(sent, qint64(count));
    QTRY_COMPARE_WITH_TIMEOUT(form.reportLines() - linesBefore, sent, 30000);
    QTest::qWait(200); // nothing more is on its way: no line was doubled either
    QCOMPARE(form.reportLines() - linesBefore, sent);
    form.drawFrame(); // the read-outs follow the display

    QCOMPARE(form.RichEdit1->lastLine(), cp1251::decode(expected.lastLine));
    QCOMPARE(form.RichEdit1->lineCount(), form.RichEdit1->lines().capacity());
    for (const auto& [key, line] : expected.lastByKey) {
        const auto action = reports::interpret(line);
        QVERIFY2(action, line.c_str());
        const char* name = quantities::kQuantities[action->quantity].name;
        if (quantities::kQuantities[action->quantity].family() == quantities::Family::Text) {
            auto* edit = form.shownBy<QLineEdit>(action->quantity);
            QVERIFY2(edit, name);
            QCOMPARE(edit->text(), action->text);
        } else {
            auto* indicator = form.shownBy<SpeedButton>(action->quantity);
            QVERIFY2(indicator, name);
            QVERIFY2(isMonochrome(indicator->glyph()) == action->tripped, line.c_str());
        }
    }

    QTest::mouseClick(form.SpeedButton1, Qt::LeftButton);
    QVERIFY(!form.SpeedButton1->isChecked());
    simulator.terminate();
    QVERIFY(simulator.waitForFinished(5000));
}

void TestSoak::memoryStaysFlat() {
    sample();
    const Sample& first = m_samples.front();
    const Sample& last = m_samples.back();
    QVERIFY2(last.atMs >= kMinRunMs, "the floods ended too soon to judge memory");
    const auto settled = std::find_if(m_samples.begin(), m_samples.end(),
                                      [](const Sample& s) { return s.atMs >= kSettledAfterMs; });
    QVERIFY(settled != m_samples.end());
    const qint64 peak = std::max_element(settled, m_samples.end(), [](auto& a, auto& b) {
                            return a.rss < b.rss;
                        })->rss;
    qInfo("RSS at start %s, after %llds %s, peak after that %s, at the end (%llds) %s",
          qPrintable(mib(first.rss)), static_cast<long long>(settled->atMs / 1000),
          qPrintable(mib(settled->rss)), qPrintable(mib(peak)),
          static_cast<long long>(last.atMs / 1000), qPrintable(mib(last.rss)));
    QFile curve(QStringLiteral(CNC_ARTIFACTS "/soak_rss.csv"));
    if (curve.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        curve.write("seconds,rss_kib\n");
        for (const Sample& s : m_samples)
            curve.write(QByteArray::number(double(s.atMs) / 1000, 'f', 1) + ',' +
                        QByteArray::number(s.rss / kKiB) + '\n');
    }
    QVERIFY2(peak - settled->rss < kGrowthBound,
             qPrintable(QStringLiteral("grew by ") + mib(peak - settled->rss)));
}

QTEST_MAIN(TestSoak)
#include "test_soak.moc"
