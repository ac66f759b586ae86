// Times Redraw of the preview's path picture with a full store of 1000 steps:
// one paint of the visible area (what the scroll box shows) and one of the whole
// picture, at scale 1 and at scale 2000. Peak memory comes from getrusage.
#include "app/PathPicture.h"
#include "app/TForm2.h"
#include "bench/support/Usage.h"
#include "tests/support/TForm2Probe.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QScrollArea>
#include <QSlider>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kRounds = 50;

using bench::peakKiB;

// Microseconds per paint of `area` of the picture into an image of that size.
double paintMicros(PathPicture& picture, const QRect& area) {
    QImage image(area.size(), QImage::Format_RGB32);
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < kRounds; ++i)
        picture.render(&image, QPoint(), QRegion(area));
    return double(clock.nsecsElapsed()) / 1000.0 / kRounds;
}

double redrawMicros(TForm2& form) {
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < kRounds; ++i)
        TForm2Probe(form).Redraw();
    return double(clock.nsecsElapsed()) / 1000.0 / kRounds;
}

} // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TForm2 form;
    TForm2Probe(form).Timer1.stop();
    // A zig-zag that stays inside the picture at scale 1 and runs far out at 2000.
    for (int i = 0; i < preview::kPathCapacity; ++i)
        TForm2Probe(form).path().add(i % 2 ? 37 : -36, i % 4 < 2 ? 11 : -10);
    form.show();
    std::printf("steps %d, %d rounds each\n", TForm2Probe(form).path().PathCount, kRounds);
    std::printf("peak memory before painting: %ld KiB\n", peakKiB());
    for (const int position : {0, 10}) {
        TForm2Probe(form).TrackBar1->setValue(position);
        const double redraw = redrawMicros(form);
        PathPicture& picture = *TForm2Probe(form).PathImage;
        // The scroll box's view of the picture, centred on the start point where the path is.
        QRect visible(QPoint(0, 0), TForm2Probe(form).ScrollBox1->viewport()->size());
        const preview::PathPoint start = picture.points().front();
        visible.moveCenter(QPoint(int(start.x), int(start.y)));
        visible = visible.intersected(picture.rect());
        const double part = paintMicros(picture, visible);
        std::printf("scale %d: picture %dx%d, Redraw %.1f us, paint visible %dx%d %.1f us",
                    TForm2Probe(form).view().ViewScale, picture.width(), picture.height(), redraw,
                    visible.width(), visible.height(), part);
        if (position == 0)
            std::printf(", paint full %.1f us", paintMicros(picture, picture.rect()));
        std::printf(", peak memory %ld KiB (a full bitmap would be %lld KiB)\n", peakKiB(),
                    4LL * picture.width() * picture.height() / 1024);
    }
    return EXIT_SUCCESS;
}
