/*
 * Seeds a publisher with what the window shows at the moment, then connects the window's signals
 * to it and its status back to the window and to stderr. The seeding comes first, because the
 * signals carry only later changes.
 */
#include "app/BrokerWiring.h"

#include "app/Controls.h"
#include "app/TForm1.h"
#include "app/TForm1Layout.h"
#include "mqtt/Topics.h"
#include "widgets/Widgets.h"

#include <QComboBox>
#include <QLineEdit>
#include <cstdio>

namespace mqtt {

void attach(Publisher& publisher, TForm1& window) {
    // What the window shows before the first report; the end-stop indicators
    // start with their normal picture, which the publisher assumes.
    for (std::size_t i = 0; i < quantities::kCount; ++i) {
        // The end-stop indicators start clear.
        const char* control =
            layout::kShown[layout::shownRow(quantities::kQuantities[i].name)].control;
        // A control that is not a line edit, such as an end-stop indicator, is passed over and
        // keeps the publisher's own starting value.
        if (const auto* readout = window.findChild<QLineEdit*>(QLatin1String(control)))
            publisher.setShown(i, readout->text());
    }
    // The port is given as closed, with the name and speed now chosen in the two boxes.
    publisher.setPort(false, requireControl<QComboBox>(window, "ComboBox1")->currentText(),
                      requireControl<QComboBox>(window, "ComboBox2")->currentText().toInt());

    QObject::connect(&window, &TForm1::reportsTaken, &publisher, &Publisher::reportsTaken);
    QObject::connect(&window, &TForm1::portStateChanged, &publisher, &Publisher::setPort);
    QObject::connect(&window, &TForm1::portLive, &publisher, &Publisher::setLink);
    QObject::connect(&window, &TForm1::eventRaised, &publisher, &Publisher::publishEvent);
    QObject::connect(&window, &TForm1::commandPressed, &publisher, &Publisher::pressed);

    QLabel* panel = requireControl<StatusBar>(window, "StatusBar1")->panel(StatusBar::Panel::Spare);
    // Set by hand once, as statusChanged tells only of what comes later.
    panel->setToolTip(publisher.status());
    QObject::connect(&publisher, &Publisher::statusChanged, panel, &QLabel::setToolTip);
    QObject::connect(&publisher, &Publisher::stateChanged, &publisher, [](const QString& line) {
        std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
        // Flushed line by line, so a reader of a redirected stream sees each state when it
        // happens.
        std::fflush(stderr);
    });
    std::fprintf(stderr, "%s\n", publisher.status().toLocal8Bit().constData());
}

} // namespace mqtt
