// The floor for the line-rate benchmark: the cheapest window that still shows
// what the controller reports. Its UI thread reads the port at most once a
// frame and sets one label to the last whole line; it sleeps while the line is
// quiet (the notifier wakes it, a single-shot frame timer gathers).
#include "bench/linerate/RawPort.h"

#include <QApplication>
#include <QLabel>
#include <QSocketNotifier>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <unistd.h>

namespace {

constexpr std::chrono::milliseconds kFrame{33};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: linerate-floor DEVICE\n");
        return 2;
    }
    const int fd = openRawPort(argv[1], false);
    if (fd < 0)
        return 1;
    QLabel label;
    label.setWindowTitle(QStringLiteral("linerate-floor"));
    label.setMinimumWidth(300);
    label.show();

    QSocketNotifier notifier(fd, QSocketNotifier::Read);
    QTimer frame;
    frame.setSingleShot(true);
    frame.setInterval(kFrame);
    QByteArray partial;
    QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
        notifier.setEnabled(false);
        frame.start();
    });
    QObject::connect(&frame, &QTimer::timeout, [&] {
        char buf[65536];
        ssize_t n = 0;
        while ((n = ::read(fd, buf, sizeof buf)) > 0)
            partial.append(buf, static_cast<int>(n));
        const int end = partial.lastIndexOf('\r');
        if (end >= 0) {
            const int start = partial.lastIndexOf('\r', end - 1) + 1;
            label.setText(QString::fromLatin1(partial.mid(start, end - start)));
            partial.remove(0, end + 1);
        } else if (partial.size() > 65536) {
            partial.clear(); // no line end in sight: a floor holds no more than a line
        }
        notifier.setEnabled(true);
    });
    return app.exec();
}
