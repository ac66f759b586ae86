// MQTT publisher figures against a real mosquitto on 127.0.0.1:
//  (a) the extra CPU per report line that publishing costs at 1000 lines/s
//      (10 lines every 10 ms, the simulator's report sets with moving values):
//      the publisher alone above the bare paced loop, both of its threads
//      counted; and the real window (offscreen) without and with a publisher
//      attached, a noisier difference of two large figures. Runs alternate,
//      so a drift of the machine's load falls on both sides, and the median
//      of the rounds is shown;
//  (b) the publish throughput in a flood: report lines handed to the
//      publisher as fast as it takes them without dropping any, until a
//      subscriber in another process (mosquitto_sub -C N) has all of them.
// Usage: bench_mqtt [paced-seconds] [flood-lines]   (3 and 200000 by default)
#include "app/BrokerWiring.h"
#include "app/TForm1.h"
#include "bench/support/Usage.h"
#include "mqtt/Publisher.h"
#include "protocol/Reports.h"
#include "sim/Controller.h"
#include "sim/FloodLines.h"
#include "tests/mqtt/MqttTestSupport.h"
#include "tests/support/TForm1Probe.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using bench::cpuSeconds;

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
            l.shown = quantities::kQuantities[action->quantity].family == quantities::Family::Text
                          ? action->text
                          : QString::number(int(action->tripped));
        }
        out.push_back(std::move(l));
    }
    return out;
}

// CPU seconds for `seconds` of 10 lines every 10 ms handed to `consume`.
template <class Consume>
double runPaced(double seconds, const std::vector<Line>& lines, Consume consume) {
    const int ticks = int(seconds * 100);
    int tick = 0;
    size_t next = 0;
    const double cpu0 = cpuSeconds();
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        for (int i = 0; i < 10; ++i)
            consume(lines[next++ % lines.size()]);
        if (++tick >= ticks)
            QCoreApplication::quit();
    });
    timer.start();
    QCoreApplication::exec();
    return cpuSeconds() - cpu0;
}

bool waitConnected(const mqtt::Publisher& publisher) {
    QElapsedTimer wait;
    wait.start();
    while (!publisher.connected() && wait.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return publisher.connected();
}

mqtt::Settings benchSettings(quint16 port) {
    return mqtttest::settings(port, QStringLiteral("bench"));
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

bool paced(quint16 port, double seconds) {
    constexpr int kRounds = 5;
    const std::vector<Line> lines = reportLines(21 * 1000);
    const double count = seconds * 1000;
    const auto us = [&](double cpu) { return cpu / count * 1e6; };
    std::vector<double> bare, alone, extra, without, with, windowExtra;
    for (int round = 0; round < kRounds; ++round) {
        bare.push_back(us(runPaced(seconds, lines, [](const Line&) {})));
        {
            mqtt::Publisher publisher(benchSettings(port));
            if (!waitConnected(publisher))
                return false;
            alone.push_back(us(runPaced(seconds, lines, [&](const Line& l) {
                publisher.reportInterpreted(l.line, l.quantity, l.shown);
            })));
        }
        extra.push_back(alone.back() - bare.back());
        {
            TForm1 form;
            TForm1Probe probe(form);
            form.show();
            without.push_back(
                us(runPaced(seconds, lines, [&](const Line& l) { probe.feedReport(l.line); })));
        }
        {
            TForm1 form;
            form.show();
            mqtt::Publisher publisher(benchSettings(port));
            mqtt::attach(publisher, form);
            if (!waitConnected(publisher))
                return false;
            TForm1Probe probe(form);
            with.push_back(
                us(runPaced(seconds, lines, [&](const Line& l) { probe.feedReport(l.line); })));
        }
        windowExtra.push_back(with.back() - without.back());
    }
    std::printf("| paced 1000 lines/s, median of %d runs of %.0f s | CPU us/line |\n"
                "|---|---:|\n"
                "| bare paced loop | %.2f |\n"
                "| publisher alone, connected | %.2f |\n"
                "| **extra for publishing**: publisher alone above the bare loop | **%.2f** |\n"
                "| window without a publisher | %.2f |\n"
                "| window with a publisher | %.2f |\n"
                "| window with minus without | %.2f |\n\n",
                kRounds, seconds, median(bare), median(alone), median(extra), median(without),
                median(with), median(windowExtra));
    return true;
}

bool flood(quint16 port, int count) {
    const std::vector<Line> lines = reportLines(size_t(count));
    mqtt::Publisher publisher(benchSettings(port));
    if (!waitConnected(publisher))
        return false;
    QProcess subscriber;
    subscriber.setStandardOutputFile(QProcess::nullDevice());
    subscriber.start(QStringLiteral(MOSQUITTO_SUB),
                     {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                      QString::number(port), QStringLiteral("-t"),
                      QStringLiteral("cnc/bench/report"), QStringLiteral("-C"),
                      QString::number(count)});
    if (!subscriber.waitForStarted(5000))
        return false;
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 1000) // time to subscribe
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);

    constexpr int kBatch = 500; // lines per event-loop turn, as a busy serial chunk
    constexpr qint64 kTimeoutMs = 120000;
    const double cpu0 = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    int sent = 0;
    while (sent < count && wall.elapsed() < kTimeoutMs) {
        if (publisher.queued() + kBatch > mqtt::LineQueue::kCapacity) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            continue;
        }
        for (int i = 0; i < kBatch && sent < count; ++i, ++sent) {
            const Line& l = lines[size_t(sent)];
            publisher.reportInterpreted(l.line, l.quantity, l.shown);
        }
        QCoreApplication::processEvents();
    }
    while (subscriber.state() != QProcess::NotRunning && wall.elapsed() < kTimeoutMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    const double seconds = double(wall.nsecsElapsed()) / 1e9;
    const double cpu = cpuSeconds() - cpu0;
    const bool complete = subscriber.state() == QProcess::NotRunning && subscriber.exitCode() == 0;
    std::printf("| flood | lines | seconds | lines/s delivered | CPU us/line | dropped |\n"
                "|---|---:|---:|---:|---:|---:|\n"
                "| publisher -> mosquitto -> mosquitto_sub | %d | %.3f | %.0f | %.2f | %lld |%s\n",
                count, seconds, count / seconds, cpu / count * 1e6,
                static_cast<long long>(publisher.dropped()), complete ? "" : " (INCOMPLETE)");
    if (!complete)
        subscriber.kill();
    subscriber.waitForFinished(5000);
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
    if (!paced(broker.port(), seconds) || !flood(broker.port(), lines)) {
        std::fprintf(stderr, "the publisher did not connect\n");
        return 1;
    }
    return 0;
}
