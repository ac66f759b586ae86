#pragma once
// The controller's report lines. A line arrives as bytes without its CR; a
// known key (Quantities.h) names one quantity and the rest of the line its value.
#include "protocol/Quantities.h"

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <optional>
#include <string_view>

namespace reports {

// What a report line says: the quantity (its row of quantities::kQuantities)
// and its value.
struct Reading {
    std::size_t quantity = 0;
    QString text;         // the text families: the read-out's new text
    bool tripped = false; // an end-stop: true for "=1" (monochrome)
};

// At most one key can match a line: the families' keys differ in their first
// characters, so the first match in the table's order is the only one.
std::optional<Reading> interpret(std::string_view line);

// "88_95_80": each byte as unsigned decimal, joined by '_'.
QString codesText(std::string_view line);

// Reads a signed 32-bit decimal integer; nothing else may stand in the window.
std::optional<qint32> parseInt32(std::string_view window);

} // namespace reports
