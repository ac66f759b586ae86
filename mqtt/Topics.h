#pragma once
// What the console publishes under cnc/NAME/, and in which form:
//   status        retained "online"; "offline" on a clean exit and as the last will
//   report        every report line as received, UTF-8, in order, not retained
//   state/...     retained, what a read-out or end-stop indicator shows ("0"/"1")
//   port          retained {"open": true, "name": "COM4", "baud": 57600}
// A state topic follows one read-out of the main window, named by its
// objectName as the report catalogue names it.
#include <QByteArray>
#include <QLatin1String>
#include <QString>
#include <array>
#include <string_view>

namespace mqtt {

struct StateTopic {
    const char* readout; // objectName of the read-out or indicator
    const char* leaf;    // below cnc/NAME/
};

inline constexpr std::array<StateTopic, 18> kStateTopics{{
    {"Edit7", "state/x/pos"},
    {"Edit56", "state/x/set"},
    {"Edit8", "state/y/pos"},
    {"Edit57", "state/y/set"},
    {"Edit9", "state/z/pos"},
    {"Edit58", "state/z/set"},
    {"Edit28", "state/c/pos"},
    {"Edit59", "state/c/set"},
    {"Edit29", "state/e/pos"},
    {"Edit60", "state/e/set"},
    {"Edit30", "state/t"},
    {"Edit63", "state/t1"},
    {"SpeedButton11", "state/x/min"},
    {"SpeedButton12", "state/x/max"},
    {"SpeedButton9", "state/y/min"},
    {"SpeedButton10", "state/y/max"},
    {"SpeedButton14", "state/z/min"},
    {"SpeedButton13", "state/z/max"},
}};

// What every state topic holds before the first report: the read-outs' "0"
// and the indicators' normal picture.
inline constexpr const char* kInitialState = "0";

inline constexpr const char* kStatusLeaf = "status";
inline constexpr const char* kReportLeaf = "report";
inline constexpr const char* kPortLeaf = "port";
inline constexpr const char* kOnline = "online";
inline constexpr const char* kOffline = "offline";

// Index into kStateTopics of the topic that follows `readout`; -1 for none.
int stateTopicIndex(QLatin1String readout);

// A report line as received (Windows-1251, without its CR) as UTF-8; a CR
// that is still there is left out.
QByteArray reportPayload(std::string_view line);

// {"open": true, "name": "COM4", "baud": 57600}
QByteArray portPayload(bool open, const QString& name, int baud);

} // namespace mqtt
