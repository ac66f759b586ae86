#pragma once
// The main window as the operator first sees it, with no port behind it, for
// the tests of what the window shows and composes by itself: shown (with the
// preview set on it when asked) and exposed. One per test class: show() in
// init(), stop() in cleanup(). ConsoleFixture adds a home folder and a
// controller on a pseudo-terminal. Its QVERIFYs fail the test that calls it.
#include "app/TForm1.h"
#include "app/TForm2.h"
#include "tests/support/TForm1Probe.h"

#include <QtTest>
#include <functional>
#include <memory>

class WindowFixture {
public:
    // beforeShow: for what must be in place before the window is shown.
    void show(bool withPreview, const std::function<void(TForm1Probe&)>& beforeShow = {}) {
        form = std::make_unique<TForm1>();
        ui = std::make_unique<TForm1Probe>(*form);
        if (withPreview) {
            preview = std::make_unique<TForm2>();
            form->setPreview(preview.get());
        }
        if (beforeShow)
            beforeShow(*ui);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    }

    // The probe goes before the window it looks into.
    void stop() {
        ui.reset();
        form.reset();
        preview.reset();
    }

    std::unique_ptr<TForm1> form;
    std::unique_ptr<TForm1Probe> ui;
    std::unique_ptr<TForm2> preview;
};
