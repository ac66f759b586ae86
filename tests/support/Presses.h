#pragma once
// A press of a catalogue button with given field texts, as the window makes
// it from its edit boxes, for the code that takes presses without a window.
#include "protocol/Commands.h"

#include <QStringList>
#include <Qt>
#include <cstring>

inline commands::Press pressOf(const char* button, const QStringList& fields,
                               Qt::KeyboardModifiers held = {}) {
    const commands::CommandRow* row = commands::find(button);
    Q_ASSERT(row);
    return commands::press(
        *row,
        [&](const char* edit) {
            for (std::size_t i = 0; i < row->edits.size() && row->edits[i]; ++i)
                if (std::strcmp(row->edits[i], edit) == 0)
                    return fields.value(qsizetype(i));
            return QString();
        },
        held, 255);
}

// The first "Temp" box's "Set": the set-points t and t1.
inline commands::Press heaterPress(const QString& t, const QString& t1) {
    return pressOf("Button12", {t, t1});
}
