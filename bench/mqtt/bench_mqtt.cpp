// MQTT publisher figures against a real mosquitto on 127.0.0.1:
//  (a) the extra CPU per report line that publishing costs at 1000 lines/s
//      (10 lines every 10 ms, the simulator's report sets with moving values,
//      handed over as one chunk as the window hands over what the reader
//      gave it): the publisher alone above the bare paced loop, both of its
//      threads counted and the UI thread's alone, a chunk's lines a message
//      (the reports topic) and a line a message (the report topic); and the real window
//      (offscreen), the 10 lines a chunk from the reader, without and with a
//      publisher attached, a noisier difference of two large figures. Runs
//      alternate, so a drift of the machine's load falls on both sides, and
//      the median of the rounds is shown;
//  (b) the UI thread's part alone: a connected publisher handed 900 lines in
//      chunks of 10 with nothing else running, wall time while it takes them;
//  (c) the publish throughput in a flood: report lines handed to the
//      publisher as fast as it takes them without dropping any, until a
//      subscriber in another process (mosquitto_sub) has all of them, on
//      either topic;
//  (d) the JSON state message's rate: a read-out changing every millisecond
//      for the paced seconds, the state messages a subscriber gets a second
//      (ten at most by design; fewer when the UI thread is late).
// Usage: bench_mqtt [paced-seconds] [flood-lines]   (3 and 200000 by default)
#include "app/BrokerWiring.h"
#include "app/TForm1.h"
#include "bench/support/Usage.h"
#include "mqtt/Publisher.h"
#include "mqtt/Topics.h"
#include "protocol/ReportChunk.h"
#include "protocol/Reports.h"
#include "sim/Controller.h"
#include "sim/FloodLines.h"
#include "tests/mqtt/MqttTestSupport.h"
#include "tests/support/TForm1Probe.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using bench::cpuSeconds;
using bench::median;

// A report line as the window hands it to the publisher.
struct Line {
    QByteArray line;
    int quantity = -1;
    QString shown;
};

// Report lines as the simulator floods them, values moving, interpreted.
std::vector<Line> reportLines(size_t count) {
    sim::Controller controller;
    controller.feed("G-5000;5000;-5000;100;-100\nT200;100\n");
    sim::FloodLines flood(controller, 0.01);
    std::vector<Line> out;
    out.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        Line l{QByteArray::fromStdString(flood.next()), -1, QString()};
        if (const auto action =
                reports::interpret(std::string_view(l.line.constData(), size_t(l.line.size())))) {
            l.quantity = int(action->quantity);
            l.shown = quantities::kQuantities[action->quantity].family() == quantities::Family::Text
                          ? action->text
                          : QString::number(int(action->tripped));
        }
        out.push_back(std::move(l));
    }
    return out;
}

constexpr size_t kPerTick = 10;

// The lines of a tick as the window hands them over.
void makeChunk(reports::Chunk& chunk, const Line* lines, size_t count) {
    chunk.clear();
    for (size_t i = 0; i < count; ++i) {
        chunk.addLine(std::string_view(lines[i].line.constData(), size_t(lines[i].line.size())));
        if (lines[i].quantity >= 0)
            chunk.setShown(size_t(lines[i].quantity), lines[i].shown);
    }
}

// The bytes of a tick as the reader hands them to the window.
std::vector<std::string> tickBytes(const std::vector<Line>& lines) {
    std::vector<std::string> out;
    for (size_t i = 0; i + kPerTick <= lines.size(); i += kPerTick) {
        std::string bytes;
        for (size_t j = i; j < i + kPerTick; ++j)
            bytes += lines[j].line.toStdString() + "\r\n";
        out.push_back(std::move(bytes));
    }
    return out;
}

struct Cpu {
    double process = 0; // every thread
    double ui = 0;      // the UI thread alone
};

// CPU seconds for `seconds` of 10 lines every 10 ms handed to `consume` as
// (first line, count).
template <class Consume>
Cpu runPaced(double seconds, const std::vector<Line>& lines, Consume consume) {
    const int ticks = int(seconds * 100);
    int tick = 0;
    size_t next = 0;
    const double cpu0 = cpuSeconds();
    const double ui0 = bench::threadCpuSeconds();
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (next + kPerTick > lines.size())
            next = 0;
        consume(next, kPerTick);
        next += kPerTick;
        if (++tick >= ticks)
            QCoreApplication::quit();
    });
    timer.start();
    QCoreApplication::exec();
    return {cpuSeconds() - cpu0, bench::threadCpuSeconds() - ui0};
}

bool waitConnected(const mqtt::Publisher& publisher) {
    QElapsedTimer wait;
    wait.start();
    while (!publisher.connected() && wait.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return publisher.connected();
}

mqtt::Settings benchSettings(quint16 port, bool reportLines = false) {
    mqtt::Settings settings = mqtttest::settings(port, QStringLiteral("bench"));
    settings.reportLines = reportLines;
    return settings;
}

bool paced(quint16 port, double seconds) {
    constexpr int kRounds = 5;
    const std::vector<Line> lines = reportLines(21 * 1000);
    const std::vector<std::string> ticks = tickBytes(lines);
    const double count = seconds * 1000;
    const auto us = [&](double cpu) { return cpu / count * 1e6; };
    std::vector<double> bare, alone, extra, lines1, extra1, without, with, windowExtra;
    std::vector<double> bareUi, aloneUi, extraUi, lines1Ui, extra1Ui, withoutUi, withUi,
        windowExtraUi;
    Cpu cpu;
    // Records a run's figures, every thread and the UI thread's.
    const auto record = [&](std::vector<double>& all, std::vector<double>& ui) {
        all.push_back(us(cpu.process));
        ui.push_back(us(cpu.ui));
    };
    // The publisher alone, handed the chunks as the window hands them over.
    const auto publisherAlone = [&](bool reportLines) {
        mqtt::Publisher publisher(benchSettings(port, reportLines));
        if (!waitConnected(publisher))
            return false;
        reports::Chunk chunk;
        cpu = runPaced(seconds, lines, [&](size_t first, size_t count) {
            makeChunk(chunk, &lines[first], count);
            publisher.reportsTaken(chunk);
        });
        return true;
    };
    for (int round = 0; round < kRounds; ++round) {
        cpu = runPaced(seconds, lines, [](size_t, size_t) {});
        record(bare, bareUi);
        if (!publisherAlone(false))
            return false;
        record(alone, aloneUi);
        extra.push_back(alone.back() - bare.back());
        extraUi.push_back(aloneUi.back() - bareUi.back());
        if (!publisherAlone(true))
            return false;
        record(lines1, lines1Ui);
        extra1.push_back(lines1.back() - bare.back());
        extra1Ui.push_back(lines1Ui.back() - bareUi.back());
        const auto feed = [&](TForm1Probe& probe) {
            return [&ticks, &probe](size_t first, size_t) {
                probe.deliverChunk(ticks[first / kPerTick]);
            };
        };
        {
            TForm1 form;
            TForm1Probe probe(form);
            form.show();
            cpu = runPaced(seconds, lines, feed(probe));
            record(without, withoutUi);
        }
        {
            TForm1 form;
            form.show();
            mqtt::Publisher publisher(benchSettings(port));
            mqtt::attach(publisher, form);
            if (!waitConnected(publisher))
                return false;
            TForm1Probe probe(form);
            cpu = runPaced(seconds, lines, feed(probe));
            record(with, withUi);
        }
        windowExtra.push_back(with.back() - without.back());
        windowExtraUi.push_back(withUi.back() - withoutUi.back());
    }
    std::printf("| paced 1000 lines/s, median of %d runs of %.0f s | CPU us/line | UI thread |\n"
                "|---|---:|---:|\n"
                "| bare paced loop | %.2f | %.2f |\n"
                "| publisher alone, connected, a chunk's lines a message | %.2f | %.2f |\n"
                "| **extra for publishing**: publisher alone above the bare loop | **%.2f** | "
                "**%.2f** |\n"
                "| publisher alone, a line a message (--mqtt-report-lines) | %.2f | %.2f |\n"
                "| extra for publishing a line a message | %.2f | %.2f |\n"
                "| window without a publisher | %.2f | %.2f |\n"
                "| window with a publisher | %.2f | %.2f |\n"
                "| window with minus without | %.2f | %.2f |\n\n",
                kRounds, seconds, median(bare), median(bareUi), median(alone), median(aloneUi),
                median(extra), median(extraUi), median(lines1), median(lines1Ui), median(extra1),
                median(extra1Ui), median(without), median(withoutUi), median(with), median(withUi),
                median(windowExtra), median(windowExtraUi));
    return true;
}

// The UI thread's part alone: lines handed to a connected publisher 10 at a
// time as the window hands a chunk over, 900 in a row (fewer than the network
// thread's backlog bound, so none waits in the queue), the clock running only
// while they are handed over; then the network thread is left to write them.
bool handOver(quint16 port) {
    constexpr int kReps = 50;
    const std::vector<Line> lines = reportLines(900);
    mqtt::Publisher publisher(benchSettings(port));
    if (!waitConnected(publisher))
        return false;
    reports::Chunk chunk;
    std::vector<double> perLine;
    for (int rep = 0; rep < kReps; ++rep) {
        QElapsedTimer clock;
        clock.start();
        for (size_t i = 0; i + kPerTick <= lines.size(); i += kPerTick) {
            makeChunk(chunk, &lines[i], kPerTick);
            publisher.reportsTaken(chunk);
        }
        perLine.push_back(double(clock.nsecsElapsed()) / double(lines.size()));
        QElapsedTimer rest;
        rest.start();
        while (rest.elapsed() < 120)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    std::printf("| hand-over on the UI thread, connected, 10 lines at a time, median of %d "
                "| %.0f ns a line |\n\n",
                kReps, median(perLine));
    return true;
}

// A line a message: the subscriber ends after as many messages as lines. A
// chunk's lines a message: the flood's last line is one of its own, and the
// subscriber's output is read until it holds that line; then every message
// is counted as a JSON array.
bool flood(quint16 port, int count, bool aLineAMessage) {
    std::vector<Line> lines = reportLines(size_t(count));
    const QByteArray last = "END " + QByteArray::number(count);
    if (!aLineAMessage)
        lines.back() = Line{last, -1, QString()};
    mqtt::Publisher publisher(benchSettings(port, aLineAMessage));
    if (!waitConnected(publisher))
        return false;
    QProcess subscriber;
    if (aLineAMessage)
        subscriber.setStandardOutputFile(QProcess::nullDevice());
    const QByteArray topic =
        publisher.settings().topic(aLineAMessage ? mqtt::kReportLeaf : mqtt::kReportsLeaf);
    QStringList arguments{QStringLiteral("-h"), QStringLiteral("127.0.0.1"),
                          QStringLiteral("-p"), QString::number(port),
                          QStringLiteral("-t"), QString::fromUtf8(topic)};
    if (aLineAMessage)
        arguments << QStringLiteral("-C") << QString::number(count);
    subscriber.start(QStringLiteral(MOSQUITTO_SUB), arguments);
    if (!subscriber.waitForStarted(5000))
        return false;
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 1000) // time to subscribe
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);

    QByteArray output; // a message a line
    const QByteArray end = '"' + last + "\"]\n";
    const auto arrived = [&] {
        if (aLineAMessage)
            return subscriber.state() == QProcess::NotRunning;
        const qsizetype from = std::max<qsizetype>(0, output.size() - end.size());
        output += subscriber.readAllStandardOutput();
        return output.indexOf(end, from) >= 0;
    };
    constexpr int kBatch =
        500; // lines a chunk, one an event-loop turn, as a busy reader hands over
    constexpr qint64 kTimeoutMs = 120000;
    const double cpu0 = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    int sent = 0;
    reports::Chunk chunk;
    while (sent < count && wall.elapsed() < kTimeoutMs) {
        if (publisher.queued() + kBatch > mqtt::LineQueue::kCapacity) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            continue;
        }
        const int n = std::min(kBatch, count - sent);
        makeChunk(chunk, &lines[size_t(sent)], size_t(n));
        publisher.reportsTaken(chunk);
        sent += n;
        QCoreApplication::processEvents();
    }
    bool done = false;
    while (!(done = arrived()) && wall.elapsed() < kTimeoutMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    const double seconds = double(wall.nsecsElapsed()) / 1e9;
    const double cpu = cpuSeconds() - cpu0;
    bool complete = done && (!aLineAMessage || subscriber.exitCode() == 0);
    int messages = count;
    if (!aLineAMessage) {
        int received = 0;
        messages = 0;
        for (const QByteArray& message : output.split('\n')) {
            if (message.isEmpty())
                continue;
            ++messages;
            received += int(QJsonDocument::fromJson(message).array().size());
        }
        complete = complete && received == count;
    }
    std::printf("| flood, %s | lines | messages | seconds | lines/s delivered | CPU us/line | "
                "dropped |\n"
                "|---|---:|---:|---:|---:|---:|---:|\n"
                "| publisher -> mosquitto -> mosquitto_sub | %d | %d | %.3f | %.0f | %.2f | %lld "
                "|%s\n\n",
                aLineAMessage ? "a line a message" : "a chunk's lines a message", count, messages,
                seconds, count / seconds, cpu / count * 1e6,
                static_cast<long long>(publisher.dropped()), complete ? "" : " (INCOMPLETE)");
    if (subscriber.state() != QProcess::NotRunning)
        subscriber.kill();
    subscriber.waitForFinished(5000);
    return true;
}

bool stateRate(quint16 port, double seconds) {
    TForm1 form;
    mqtt::Publisher publisher(benchSettings(port));
    mqtt::attach(publisher, form);
    TForm1Probe probe(form);
    if (!waitConnected(publisher))
        return false;
    const QByteArray topic = publisher.settings().topic(mqtt::kStateLeaf);
    mqtttest::Subscriber watcher(port, topic);
    QElapsedTimer wait;
    wait.start();
    while (!watcher.subscribed() && wait.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const size_t before = watcher.payloads(topic).size();
    int changes = 0;
    QTimer machine;
    machine.setTimerType(Qt::PreciseTimer);
    QObject::connect(&machine, &QTimer::timeout, &machine,
                     [&] { probe.feedReport("Y_POS=" + QByteArray::number(++changes)); });
    QElapsedTimer clock;
    clock.start();
    machine.start(1);
    QTest::qWait(int(seconds * 1000));
    machine.stop();
    const double elapsed = double(clock.nsecsElapsed()) / 1e9;
    QElapsedTimer settle; // the last change goes out within an interval
    settle.start();
    while (settle.elapsed() < 500)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    const size_t messages = watcher.payloads(topic).size() - before;
    std::printf("| state message while a read-out changes every ms | %.1f a second (%d changes, "
                "%zu messages in %.1f s) |\n\n",
                double(messages) / elapsed, changes, messages, elapsed);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 3;
    const int lines = argc > 2 ? std::atoi(argv[2]) : 200000;
    if (seconds <= 0 || lines <= 0) {
        std::fprintf(stderr, "usage: bench_mqtt [paced-seconds] [flood-lines]\n");
        return 2;
    }
    mqtttest::Broker broker;
    if (!broker.start({QStringLiteral("listener %1 127.0.0.1").arg(broker.port()),
                       QStringLiteral("allow_anonymous true"),
                       QStringLiteral("max_queued_messages 0")})) {
        std::fprintf(stderr, "mosquitto did not start\n");
        return 1;
    }
    if (!paced(broker.port(), seconds) || !handOver(broker.port()) ||
        !stateRate(broker.port(), seconds) || !flood(broker.port(), lines, false) ||
        !flood(broker.port(), lines, true)) {
        std::fprintf(stderr, "the publisher did not connect\n");
        return 1;
    }
    return 0;
}
