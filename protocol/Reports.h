#pragma once
// The controller's report lines. A line arrives as bytes without its CR; the
// catalogue maps a known key to one effect on the main window, named by the
// target widget's objectName so that the window applies it with one lookup.
#include <QByteArray>
#include <QString>
#include <optional>
#include <string_view>

namespace reports {

struct Action {
    enum class Kind { SetText, EndStop };
    Kind kind = Kind::SetText;
    const char* target = nullptr; // read-out edit, or the end-stop indicator button
    QString text;                 // SetText: the new read-out text
    const char* source = nullptr; // EndStop: the button whose picture is the normal state
    bool tripped = false;         // EndStop: true for "=1" (monochrome)
};

// At most one key can match a line: the families' keys differ in their first
// characters, so the first match in catalogue order is the only one.
std::optional<Action> interpret(std::string_view line);

// "88_95_80": each byte as unsigned decimal, joined by '_'.
QString codesText(std::string_view line);

// Reads a signed 32-bit decimal integer; nothing else may stand in the window.
std::optional<qint32> parseInt32(std::string_view window);

} // namespace reports
