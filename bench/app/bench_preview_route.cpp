// Times one routed line into the preview (DrawCmd1 with the window shown, so
// the input box is laid out and painted) while the simulated input already
// holds more and more, up to its bound. Peak memory comes from getrusage.
#include "app/TForm2.h"
#include "bench/support/Usage.h"
#include "preview/SimInput.h"
#include "tests/support/TForm2Probe.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QWindow>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kRounds = 200;
const QString kLine = QStringLiteral("G0;20;0\n");

void fillTo(TForm2& form, qsizetype bytes) {
    const QString chunk = kLine.repeated(8192);
    while (TForm2Probe(form).reader().available() + chunk.size() <= bytes)
        form.DrawCmd1(chunk);
    const qsizetype rest = bytes - TForm2Probe(form).reader().available();
    if (rest > 0)
        form.DrawCmd1(kLine.repeated(int(rest / kLine.size())));
}

} // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::printf("one routed line of %lld bytes, %d rounds a fill, input bound %lld bytes\n",
                static_cast<long long>(kLine.size()), kRounds,
                static_cast<long long>(preview::SimInput::kMaxBytes));
    for (const qsizetype fill : {qsizetype(0), qsizetype(64 * 1024), qsizetype(256 * 1024),
                                 preview::SimInput::kMaxBytes - (kRounds + 1) * kLine.size()}) {
        TForm2 form;
        TForm2Probe(form).Timer1.stop();
        form.show();
        // Painting needs the window on screen.
        for (QDeadlineTimer shown(5000); !form.windowHandle()->isExposed() && !shown.hasExpired();)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        fillTo(form, fill);
        form.DrawCmd1(kLine); // warm the caches
        TForm2Probe(form).Edit2->repaint();
        const int before = TForm2Probe(form).reader().available();
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < kRounds; ++i) {
            form.DrawCmd1(kLine);
            TForm2Probe(form).Edit2->repaint();
        }
        const double route = double(clock.nsecsElapsed()) / 1000.0 / kRounds;
        const bool allTaken =
            TForm2Probe(form).reader().available() == before + kRounds * kLine.size();
        std::printf("input %7d bytes: route %.1f us (box %lld chars)%s\n", before, route,
                    static_cast<long long>(TForm2Probe(form).Edit2->text().size()),
                    allTaken ? "" : ", some refused");
    }
    std::printf("peak memory %ld KiB\n", bench::peakKiB());
    return EXIT_SUCCESS;
}
