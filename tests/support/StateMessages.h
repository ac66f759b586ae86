#pragma once
// A state message as a console writes it (mqtt/Topics.cpp), for the board's
// tests: x at `x`, t at 200 with its set-point 210, x_min tripped and x_max
// clear, all reported at `reported`, on an open `port` at 57600, made at
// `made`; the rest never reported.
#include "mqtt/Topics.h"
#include "protocol/Quantities.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace testsupport {

inline QByteArray consoleState(double x, const QString& port, const QDateTime& reported,
                               const QDateTime& made) {
    mqtt::StateValues values;
    values.shown.assign(mqtt::kStateTopicCount, QByteArray("0"));
    const auto set = [&](const char* name, const QByteArray& shown) {
        const size_t i = quantities::find(name);
        values.shown[i] = shown;
        values.reported[i] = reported;
    };
    set("x", QByteArray::number(x));
    set("t", "200");
    set("x_min", "1");
    set("x_max", "0");
    values.setPoints[0] = 210;
    values.portOpen = true;
    values.port = port;
    values.baud = 57600;
    return mqtt::statePayload(mqtt::stateMembers(values), made);
}

} // namespace testsupport
