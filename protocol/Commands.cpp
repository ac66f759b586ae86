#include "Commands.h"

namespace commands {

QString composeLine(const CommandRow& row, const EditText& editText) {
    QString line = QString::fromLatin1(row.prefix);
    for (std::size_t i = 0; i < row.edits.size() && row.edits[i]; ++i) {
        if (i > 0)
            line += QLatin1Char(';');
        line += editText(row.edits[i]);
    }
    line += QLatin1String(row.suffix);
    return line;
}

Destination mouseRule(Qt::KeyboardModifiers held) {
    return held.testFlag(Qt::ShiftModifier) ? Destination::Preview : Destination::Controller;
}

Destination keyboardRule(Qt::KeyboardModifiers held) {
    // The keypad flag says where Enter was pressed, not a key being held.
    constexpr Qt::KeyboardModifiers kKeys =
        Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    return (held & kKeys) == Qt::ShiftModifier ? Destination::Preview : Destination::Controller;
}

Destination destination(const CommandRow& row, Qt::KeyboardModifiers held) {
    return row.routing == Routing::ShiftToPreview ? mouseRule(held) : Destination::Controller;
}

} // namespace commands
