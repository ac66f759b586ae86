#pragma once
// What the console publishes under cnc/NAME/, and in which form:
//   status        retained "online"; "offline" on a clean exit and as the last will
//   link          retained "online" while the port is open and (with
//                 --stale-after) reports arrive, else "offline"; the last will
//                 of a second connection of the console's, so it never outlives it
//   reports       not retained: the report lines of a frame in one message, a
//                 JSON array of their texts in order (UTF-8, JSON escapes for
//                 control characters), at most kFrameBytes and kFrameLines a
//                 message; more lines go as further messages
//   report        with --mqtt-report-lines instead: every report line as
//                 received, UTF-8, in order, one message a line, not retained
//   state/...     retained, what a read-out or end-stop indicator shows ("0"/"1"),
//                 control characters spelled \xHH as the traffic record does
//   port          retained {"open": true, "name": "COM4", "baud": 57600}
//   state         retained JSON: every value above in one object (null for one
//                 never reported since start), when each was last reported
//                 ("reported"), the heaters' last set-points sent, and a time
//   dropped       retained, report lines lost since the console started
//   event         not retained, one JSON message an event (events/Events.h):
//                 {"kind": "end_stop_tripped", "quantity": "x_min", "text": ...,
//                  "count": 1, "time": "2026-12-21T21:07:14.123Z"} (UTC)
// A state topic follows one reported quantity.
#include "events/Events.h"
#include "mqtt/Json.h"
#include "protocol/Quantities.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace mqtt {

// The state topics are the quantities (protocol/Quantities.h), in their
// order: topic i follows quantity i.
inline constexpr std::size_t kStateTopicCount = quantities::kCount;

// A quantity's key in the JSON state message: its leaf after "state/", with
// '_' for '/' ("state/x/pos" -> "x_pos").
QByteArray jsonKey(const quantities::Quantity& quantity);

// What every state topic holds before the first report: the read-outs' "0"
// and the indicators' normal picture.
inline constexpr const char* kInitialState = "0";

inline constexpr const char* kStatusLeaf = "status";
inline constexpr const char* kLinkLeaf = "link";       // the values are live
inline constexpr const char* kReportLeaf = "report";   // a message a line
inline constexpr const char* kReportsLeaf = "reports"; // a message a frame
inline constexpr const char* kPortLeaf = "port";
inline constexpr const char* kStateLeaf = "state";     // the JSON state message
inline constexpr const char* kDroppedLeaf = "dropped"; // report lines lost, retained
inline constexpr const char* kEventLeaf = "event";     // one message an event, not retained
inline constexpr const char* kOnline = "online";
inline constexpr const char* kOffline = "offline";

// A report line as received (Windows-1251, without its CR) as UTF-8; a CR
// that is still there is left out.
QByteArray reportPayload(std::string_view line);
// The same, appended to `out`.
void appendReportPayload(QByteArray& out, std::string_view line);

// A message of the reports topic holds at most this many bytes and lines:
// well inside what any subscriber takes (the workshop board reads past
// messages over 16 KiB), and a frame at 1000 lines a second is one message.
inline constexpr qsizetype kFrameBytes = 8 * 1024;
inline constexpr std::size_t kFrameLines = 500;

// Report lines packed into messages of the reports topic, one after the
// other in one buffer: ["X_POS=12.5", "T[0]=215"]. A line that would make a
// message outgrow its bounds begins the next one; a line too long for any
// message still goes, alone.
class FrameMessages {
public:
    struct Message {
        qsizetype offset = 0;
        qsizetype length = 0;
        std::size_t lines = 0;
    };

    // Empty again. The buffer is reused, unless messages made in it are
    // still held elsewhere (handed to the network thread): then a new one.
    void clear();
    // A line as received (Windows-1251, without its CR).
    void addLine(std::string_view line);
    // A line's payload as reportPayload made it (UTF-8).
    void addPayload(std::string_view utf8);

    const QByteArray& bytes() const { return m_bytes; }
    const std::vector<Message>& messages() const { return m_messages; }

private:
    template <typename Append> void add(Append append);

    QByteArray m_bytes;
    std::vector<Message> m_messages;
};

// The payloads (UTF-8, as reportPayload makes them) of the lines in a message
// of the reports topic, in order; none for a message that is not one.
std::vector<QByteArray> frameLines(const QByteArray& message);

// A state topic's payload: what the read-out shows, as text a terminal shows
// safely. A control character (and DEL) is written \xHH, a backslash \\, as
// in the traffic record.
QByteArray textPayload(const QByteArray& shown);

// {"open": true, "name": "COM4", "baud": 57600}
QByteArray portPayload(bool open, const QString& name, int baud);

// A read-out's text as a JSON number: "12.50" -> 12.5; "null" for a text
// that is not a plain decimal number ("-42abc", "n/a", "", "1e999").
QByteArray jsonNumber(const QByteArray& text);

// A heater's set-point in the JSON state message: its read-out's key and "_set".
QByteArray setPointKey(std::size_t heater);

// Everything the JSON state message tells, as the publisher holds it.
struct StateValues {
    std::vector<QByteArray> shown; // the state topics' payloads, in the quantities' order
    // The last set-point sent to each heater (t, t1); none before the first.
    std::array<std::optional<double>, quantities::kHeaters> setPoints{};
    // When each quantity was last reported (UTC); none: never since start.
    std::array<std::optional<QDateTime>, quantities::kCount> reported{};
    bool portOpen = false;
    QString port;
    int baud = 0;
};

// The one place the state message is made. Its members but the time: a
// number (or null) per read-out with its text under "text", the heaters'
// set-points (null before any), a boolean per end-stop, each null while never
// reported, when each was last reported under "reported", the port.
JsonObject stateMembers(const StateValues& values);
// The whole message: the members and "time": "2026-12-21T21:07:14.123Z" (UTC).
QByteArray statePayload(JsonObject members, const QDateTime& time);

// An event's message: its kind, the quantity's short name (null for none),
// the sentence, how often it came, and when (UTC).
QByteArray eventPayload(const events::Event& event);

} // namespace mqtt
