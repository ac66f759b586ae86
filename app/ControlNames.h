#pragma once
// What the jog buttons and the read-outs say to the eye (a tooltip) and to a
// screen reader (an accessible name). Worked out from the catalogues, so that
// a name always says what the control does: the command row of a jog button
// (G goes to the value, g steps by it; a '-' before the value goes the other
// way; the count of ';' before the value is the axis), the end-stop it shows,
// and the report keys that fill a read-out.
#include <QString>

namespace names {

struct Described {
    QString name;    // short: "x: шаг вперёд"
    QString toolTip; // the name, then what the control does or shows
};

// A jog button of the command catalogue; empty for any other name.
Described jogButton(const char* button);
// A read-out: its row's label ("x", "t1") and whether it is the row's
// set-position column.
Described readout(const char* readout, const char* label, bool setPosition);

} // namespace names
