// How long the panel takes from a press to the line handed on: composing a
// catalogue line alone, and a full mouse click on a real (offscreen) window.
#include "app/TForm1.h"
#include "app/TForm2.h"
#include "protocol/Commands.h"
#include "tests/support/TForm1Probe.h"
#include "widgets/LogView.h"

#include <QApplication>
#include <QHash>
#include <QLineEdit>
#include <QtTest>
#include <chrono>
#include <cstdio>

namespace {

using Clock = std::chrono::steady_clock;

double nanosecondsPer(Clock::time_point start, long count) {
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / double(count);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    // Composing: every catalogue line from a table of texts.
    QHash<QString, QString> texts;
    const auto editText = [&texts](const char* edit) {
        return texts.value(QLatin1String(edit), QStringLiteral("1500"));
    };
    constexpr long kRounds = 20000;
    long lines = 0;
    qsizetype bytes = 0;
    auto start = Clock::now();
    const auto compose = [&](const commands::CommandRow& row) {
        bytes += commands::composeLine(row, editText).size();
        ++lines;
    };
    for (long i = 0; i < kRounds; ++i) {
        for (const auto& row : commands::kCommands)
            compose(row);
    }
    std::printf("compose: %.0f ns per line (%ld lines, %lld characters)\n",
                nanosecondsPer(start, lines), lines, static_cast<long long>(bytes));

    // A press through the window: mouse event, handler, catalogue, echo.
    TForm1 formWindow;
    TForm1Probe form(formWindow);
    TForm2 preview;
    form.form().setPreview(&preview);
    form.form().show();
    if (!QTest::qWaitForWindowExposed(&formWindow))
        return 1;
    const char* controls[] = {"SpeedButton13", "SpeedButton4", "Button16", "Button5"};
    constexpr long kPresses = 2000;
    for (const char* name : controls) {
        QWidget* w = form.form().findChild<QWidget*>(QLatin1String(name));
        const qint64 before = form.RichEdit1->totalAdded();
        start = Clock::now();
        for (long i = 0; i < kPresses; ++i)
            QTest::mouseClick(w, Qt::LeftButton);
        const double ns = nanosecondsPer(start, kPresses);
        std::printf("click %-14s %.1f us per press (%lld lines echoed)\n", name, ns / 1000.0,
                    static_cast<long long>(form.RichEdit1->totalAdded() - before));
    }
    return 0;
}
