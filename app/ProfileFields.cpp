/*
 * Builds the list of fields a profile may hold, each with its section, key, kind, choices or
 * range, and group label. The port and relay fields are spelled out in schema(), while selectors
 * and boxes come from the layout tables, so a row added there becomes a field with no change here.
 * Nothing is cached: each call builds the schema anew.
 */
#include "app/ProfileFields.h"

#include "app/TForm1Layout.h"
#include "protocol/Commands.h"
#include "serial/PortNames.h"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace profilefields {
namespace {

// Either name in a catalogue row counts, the line's edit or its length's.
bool isCommandLine(std::string_view edit) {
    return std::any_of(std::begin(commands::kCommandLines), std::end(commands::kCommandLines),
                       [edit](const commands::CommandLineRow& row) {
                           return edit == row.line || edit == row.length;
                       });
}

bool isReadOnly(std::string_view edit) {
    return std::any_of(std::begin(layout::kReadOnly), std::end(layout::kReadOnly),
                       [edit](const char* name) { return edit == name; });
}

// A null parent, or one not in kBoxes, gives an empty label; the null test must come first, as a
// string_view cannot be made from a null pointer.
QString groupOf(const char* parent) {
    for (const layout::BoxRow& box : layout::kBoxes)
        if (parent && std::string_view(parent) == box.name)
            return QStringLiteral("%1 (%2)").arg(QString::fromUtf8(box.caption).trimmed(),
                                                 QString::fromLatin1(box.name));
    return {};
}

} // namespace

profile::Schema schema() {
    using profile::Field;
    using profile::Kind;
    profile::Schema s;
    QStringList ports;
    for (int i = 1; i <= serial::kLastComNumber; ++i)
        ports << QStringLiteral("COM%1").arg(i);
    ports << QString();
    QStringList rates;
    for (const char* rate : layout::kBaudRates)
        rates << QString::fromLatin1(rate);
    // The two zeros fill the range slots, which carry bounds only in the Number rows.
    s.push_back({kPort, QStringLiteral("name"), Kind::Choice, ports, 0, 0, {}});
    s.push_back({kPort, QStringLiteral("baud"), Kind::Choice, rates, 0, 0, {}});
    s.push_back({kPort, QStringLiteral("dtr"), Kind::Flag, {}, 0, 0, {}});
    s.push_back({kPort, QStringLiteral("rts"), Kind::Flag, {}, 0, 0, {}});
    s.push_back({kRelay,
                 QStringLiteral("server"),
                 Kind::Number,
                 {},
                 layout::kFirstRelayPort,
                 layout::kLastRelayPort,
                 {}});
    s.push_back({kRelay,
                 QStringLiteral("client"),
                 Kind::Number,
                 {},
                 layout::kFirstRelayPort,
                 layout::kLastRelayPort,
                 {}});
    // The control's name becomes the key, so renaming a row in the table renames its field too.
    for (const layout::TrackRow& t : layout::kTracks)
        s.push_back({kSelectors,
                     QString::fromLatin1(t.name),
                     Kind::Number,
                     {},
                     0,
                     t.maximum,
                     groupOf(t.parent)});
    for (const layout::EditRow& e : layout::kEdits) {
        if (isCommandLine(e.name) || isReadOnly(e.name))
            continue;
        s.push_back({kBoxes, QString::fromLatin1(e.name), Kind::Text, {}, 0, 0, groupOf(e.parent)});
    }
    return s;
}

} // namespace profilefields
