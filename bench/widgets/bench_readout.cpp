// What a change of value costs the UI thread in the main window's 13
// read-outs: setText and the box's repaint, for a set of plain line edits set
// up as the read-outs were (each paint drawn by QLineEdit) against a set of
// Readouts, in the same run, in turns. The boxes stand in two columns
// overlapping by a pixel, masked as in the window.
#include "bench/support/Usage.h"
#include "widgets/Fonts.h"
#include "widgets/Widgets.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBoxes = 13;
constexpr int kFrames = 1500; // each sets every box once
constexpr int kTurns = 5;

struct Figures {
    std::vector<double> wall; // us per read-out change
    std::vector<double> cpu;
};

// A window of 13 boxes made by make(), laid out as the read-outs.
template <typename Make> QList<QLineEdit*> fill(QWidget& window, Make make) {
    // The focus rests elsewhere, as in the window.
    auto* focus = new QLineEdit(&window);
    focus->setGeometry(16, 240, 160, 24);
    focus->setFocus();
    QList<QLineEdit*> boxes;
    for (int i = 0; i < kBoxes; ++i) {
        QLineEdit* box = make(&window);
        box->setFont(fonts::sans(21, true));
        box->setGeometry(i < 7 ? 16 : 96, 8 + (i % 7) * 32, 81, 33);
        boxes.append(box);
    }
    clipOverlaps(boxes);
    window.resize(190, 270);
    return boxes;
}

// Sets every box to a new value and paints it, frame after frame; with paint
// off, only the texts change.
void run(const QList<QLineEdit*>& boxes, const QStringList& values, bool paint, Figures& into) {
    const double cpu0 = bench::cpuSeconds();
    const auto start = Clock::now();
    for (int frame = 0; frame < kFrames; ++frame) {
        for (int i = 0; i < kBoxes; ++i) {
            QLineEdit* box = boxes.at(i);
            box->setText(values.at((frame * kBoxes + i) % values.size()));
            if (paint)
                box->repaint();
        }
    }
    const double changes = double(kFrames) * kBoxes;
    into.wall.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count() /
                        changes);
    into.cpu.push_back((bench::cpuSeconds() - cpu0) * 1e6 / changes);
}

void print(const char* label, Figures figures) {
    for (std::vector<double>* v : {&figures.wall, &figures.cpu})
        std::sort(v->begin(), v->end());
    const auto mid = figures.wall.size() / 2;
    std::printf("%-34s %6.2f / %6.2f / %6.2f us wall   %6.2f us CPU (median)   per change\n", label,
                figures.wall.front(), figures.wall.at(mid), figures.wall.back(),
                figures.cpu.at(mid));
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    QStringList values;
    for (int i = 0; i < 997; ++i)
        values.append(QString::number(-999.125 + i * 1.875, 'f', 3));

    // As the read-outs were: a read-only QLineEdit that paints itself, kept
    // at its first character.
    QWidget before;
    const QList<QLineEdit*> plain = fill(before, [](QWidget* parent) {
        auto* box = new QLineEdit(QStringLiteral("0"), parent);
        box->setReadOnly(true);
        box->setBackgroundRole(QPalette::Window);
        box->setAutoFillBackground(true);
        QObject::connect(box, &QLineEdit::textChanged, box, [box] { box->setCursorPosition(0); });
        return box;
    });
    QWidget after;
    const QList<QLineEdit*> readouts =
        fill(after, [](QWidget* parent) { return new Readout(QStringLiteral("0"), parent); });
    for (QWidget* window : {&before, &after}) {
        window->show();
        if (!QTest::qWaitForWindowExposed(window))
            return 1;
    }
    for (const QList<QLineEdit*>* boxes : {&plain, &readouts}) {
        for (const QLineEdit* box : *boxes) {
            if (box->hasFocus())
                return 1;
        }
    }

    Figures plainPaint, readoutPaint, plainText, readoutText;
    for (int turn = 0; turn < kTurns; ++turn) {
        run(plain, values, true, plainPaint);
        run(readouts, values, true, readoutPaint);
        run(plain, values, false, plainText);
        run(readouts, values, false, readoutText);
    }
    std::printf("%d read-outs, %d frames a turn, %d turns; min / median / max\n", kBoxes, kFrames,
                kTurns);
    print("setText+repaint QLineEdit", plainPaint);
    print("setText+repaint Readout", readoutPaint);
    print("setText alone QLineEdit", plainText);
    print("setText alone Readout", readoutText);
    return 0;
}
