#pragma once
// A console as an operator starts it, for the tests that need the whole
// window: a home folder of its own (XDG_CONFIG_HOME), a controller on a
// pseudo-terminal listed among its ports, and the main window (with the
// preview when asked, as WindowFixture shows it) on that port. One per test
// class: useHome() in initTestCase(), start() in init(), stop() in cleanup().
// Its QVERIFYs fail the test that calls it.
#include "tests/support/PtyController.h"
#include "tests/support/WindowFixture.h"

#include <QTemporaryDir>
#include <QtTest>
#include <functional>
#include <memory>

// How start() starts the console.
struct ConsoleStart {
    bool preview = false; // a preview window, set on the main window
    QString baud;         // empty: the window's own default
    bool open = false;    // the port opened as the operator opens it
    // Before the window is shown, for what must be in place by then.
    std::function<void(TForm1Probe&)> beforeShow;
};

class ConsoleFixture : public WindowFixture {
public:
    using Start = ConsoleStart;

    void useHome() {
        QVERIFY(home.isValid());
        qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
    }
    QString portsDir() const { return home.path() + QStringLiteral("/cnc-console/ports"); }

    void start(const QString& portName, const Start& how = {}) {
        pty = std::make_unique<PtyController>(portsDir(), portName);
        QVERIFY(pty->ok());
        show(how.preview, how.beforeShow);
        if (QTest::currentTestFailed())
            return;
        ui->ComboBox1->setCurrentText(portName);
        if (!how.baud.isEmpty())
            ui->ComboBox2->setCurrentText(how.baud);
        if (how.open) {
            QTest::mouseClick(ui->SpeedButton1, Qt::LeftButton);
            QVERIFY(ui->SpeedButton1->isChecked());
            QVERIFY(ui->link().isOpen());
        }
    }

    // The probe and the windows go before the controller's end of the line.
    void stop() {
        WindowFixture::stop();
        pty.reset();
    }

    QTemporaryDir home;
    std::unique_ptr<PtyController> pty;
};
