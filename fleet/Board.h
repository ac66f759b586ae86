#pragma once
// The workshop board's model: every machine one broker carries, as its
// consoles publish it (mqtt/Topics.h), without a window or a connection.
// Road of a message: the board's connection (network thread) -> Inbox,
// bounded -> once a frame the window takes the batch -> Board::take -> the
// machine's row -> the window draws the rows that changed.
// Bounded by what it holds: a message larger than kMaxMessage, on a topic
// the board did not ask for, not understood, or naming a machine past
// kMaxMachines is dropped and counted; texts kept are cut to a fixed length.
#include "protocol/Quantities.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <array>
#include <cstdint>
#include <map>
#include <optional>

namespace fleet {

inline constexpr qsizetype kMaxMessage = 16 * 1024;
inline constexpr std::size_t kMaxMachines = 1000;
inline constexpr qsizetype kMaxName = 200;   // characters of a machine's name
inline constexpr qsizetype kMaxText = 300;   // of an event's sentence, a port's name
inline constexpr std::size_t kPositions = 5; // x y z c e
inline constexpr std::size_t kEndStops = 6;  // x_min x_max y_min y_max z_min z_max

// The four patterns the board subscribes to, and only these.
inline constexpr const char* kPatterns[] = {"cnc/+/status", "cnc/+/link", "cnc/+/state",
                                            "cnc/+/event"};

struct Machine {
    QString name;                // as in the topic; shownName() for the screen
    std::optional<bool> console; // status: online, offline (clean exit or the will)
    std::optional<bool> link;    // link: the port open and reporting
    QString port;
    int baud = 0;
    bool portOpen = false;
    std::array<std::optional<double>, kPositions> positions{};
    std::array<std::optional<double>, quantities::kHeaters> heaters{};
    std::array<std::optional<double>, quantities::kHeaters> setPoints{};
    std::array<std::optional<bool>, kEndStops> endStops{};
    QDateTime lastReport; // the newest of the state's per-value report times (UTC)
    QDateTime lastHeard;  // the newest time the console said anything (UTC)
    QString event;        // the last event's sentence
    QString eventKind;
    QDateTime eventTime;
    // The board's own count of changes: the window redraws a row only when it moved.
    std::uint64_t changes = 0;
};

// What became of one message.
enum class Taken { Kept, Oversized, Foreign, Malformed, TooMany };

struct Dropped {
    std::int64_t oversized = 0; // larger than kMaxMessage
    std::int64_t foreign = 0;   // on a topic the board did not ask for
    std::int64_t malformed = 0; // not understood: no JSON, no object, a name too long
    std::int64_t tooMany = 0;   // a machine past kMaxMachines
    std::int64_t total() const { return oversized + foreign + malformed + tooMany; }
};

class Board {
public:
    // One message as the broker sent it; `now` (UTC) stands for when a
    // message that is not retained was heard.
    Taken take(const QByteArray& topic, const QByteArray& payload, bool retained,
               const QDateTime& now);
    // The connection to the broker is up: without it no row is live.
    void setBrokerUp(bool up);
    bool brokerUp() const { return m_brokerUp; }

    // Sorted by name.
    const std::map<QString, Machine>& machines() const { return m_machines; }
    const Machine* machine(const QString& name) const;
    const Dropped& dropped() const { return m_dropped; }
    // Counts every change of a machine or of the broker's state.
    std::uint64_t changes() const { return m_changes; }

    // Both the console and its port say online, through a broker that is up.
    bool live(const Machine& machine) const;

private:
    Taken drop(Taken why);

    std::map<QString, Machine> m_machines;
    Dropped m_dropped;
    bool m_brokerUp = false;
    std::uint64_t m_changes = 0;
};

// A name or a text as the screen shows it: a control character, DEL and a
// backslash spelled as the traffic record does (\xHH, \\).
QString shownText(const QString& text);
// A machine's row is listed under a filter: its shown name, port or last
// event holds the filter's text, regardless of case; an empty filter lists all.
bool listed(const Machine& machine, const QString& filter);

} // namespace fleet
