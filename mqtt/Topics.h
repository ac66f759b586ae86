#pragma once
// What the console publishes under cnc/NAME/, and in which form:
//   status        retained "online"; "offline" on a clean exit and as the last will
//   report        every report line as received, UTF-8, in order, not retained
//   state/...     retained, what a read-out or end-stop indicator shows ("0"/"1")
//   port          retained {"open": true, "name": "COM4", "baud": 57600}
//   state         retained JSON: every value above in one object, with a time
//   dropped       retained, report lines lost since the console started
// A state topic follows one read-out of the main window, named by its
// objectName as the report catalogue names it.
#include <QByteArray>
#include <QDateTime>
#include <QLatin1String>
#include <QString>
#include <array>
#include <string_view>
#include <vector>

namespace mqtt {

enum class Quantity { Position, SetPosition, Temperature, EndStop };

struct StateTopic {
    const char* readout; // objectName of the read-out or indicator
    const char* leaf;    // below cnc/NAME/
    const char* key;     // in the JSON state message
    Quantity quantity;
};

inline constexpr std::array<StateTopic, 18> kStateTopics{{
    {"Edit7", "state/x/pos", "x_pos", Quantity::Position},
    {"Edit56", "state/x/set", "x_set", Quantity::SetPosition},
    {"Edit8", "state/y/pos", "y_pos", Quantity::Position},
    {"Edit57", "state/y/set", "y_set", Quantity::SetPosition},
    {"Edit9", "state/z/pos", "z_pos", Quantity::Position},
    {"Edit58", "state/z/set", "z_set", Quantity::SetPosition},
    {"Edit28", "state/c/pos", "c_pos", Quantity::Position},
    {"Edit59", "state/c/set", "c_set", Quantity::SetPosition},
    {"Edit29", "state/e/pos", "e_pos", Quantity::Position},
    {"Edit60", "state/e/set", "e_set", Quantity::SetPosition},
    {"Edit30", "state/t", "t", Quantity::Temperature},
    {"Edit63", "state/t1", "t1", Quantity::Temperature},
    {"SpeedButton11", "state/x/min", "x_min", Quantity::EndStop},
    {"SpeedButton12", "state/x/max", "x_max", Quantity::EndStop},
    {"SpeedButton9", "state/y/min", "y_min", Quantity::EndStop},
    {"SpeedButton10", "state/y/max", "y_max", Quantity::EndStop},
    {"SpeedButton14", "state/z/min", "z_min", Quantity::EndStop},
    {"SpeedButton13", "state/z/max", "z_max", Quantity::EndStop},
}};

// What every state topic holds before the first report: the read-outs' "0"
// and the indicators' normal picture.
inline constexpr const char* kInitialState = "0";

inline constexpr const char* kStatusLeaf = "status";
inline constexpr const char* kReportLeaf = "report";
inline constexpr const char* kPortLeaf = "port";
inline constexpr const char* kStateLeaf = "state";     // the JSON state message
inline constexpr const char* kDroppedLeaf = "dropped"; // report lines lost, retained
inline constexpr const char* kOnline = "online";
inline constexpr const char* kOffline = "offline";

// Index into kStateTopics of the topic that follows `readout`; -1 for none.
int stateTopicIndex(QLatin1String readout);

// A report line as received (Windows-1251, without its CR) as UTF-8; a CR
// that is still there is left out.
QByteArray reportPayload(std::string_view line);

// {"open": true, "name": "COM4", "baud": 57600}
QByteArray portPayload(bool open, const QString& name, int baud);

// A read-out's text as a JSON number: "12.50" -> 12.5; "null" for a text
// that is not a plain decimal number ("-42abc", "n/a", "", "1e999").
QByteArray jsonNumber(const QByteArray& text);

// The members of the JSON state message but its time: a number (or null)
// per read-out with its text under "text", a boolean per end-stop, the
// port. `values` are the state topics' payloads, in kStateTopics' order.
QByteArray stateMembers(const std::vector<QByteArray>& values, bool open, const QString& port,
                        int baud);
// The whole message: {members, "time": "2026-12-21T21:07:14.123Z"} (UTC).
QByteArray statePayload(const QByteArray& members, const QDateTime& time);

} // namespace mqtt
