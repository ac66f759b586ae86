#pragma once
// What a board row takes from a console's state message (mqtt/Topics.h),
// read two ways that answer alike. The quick reader walks the text once and
// takes only the keys a row shows; it reads plain ASCII JSON as the consoles
// write it and, for anything else (an escape, a byte past ASCII, a key a row
// shows given twice, nesting past kMaxQuickDepth), says it is not sure rather
// than guess. QJsonDocument then decides, as for every message before the
// quick reader: what it refuses is refused and counted by the board.
#include "fleet/Board.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <array>
#include <optional>

namespace fleet {

inline constexpr int kMaxQuickDepth = 16;

struct StateFields {
    std::array<std::optional<double>, kPositions> positions{};
    std::array<std::optional<double>, quantities::kHeaters> heaters{};
    std::array<std::optional<double>, quantities::kHeaters> setPoints{};
    std::array<std::optional<bool>, kEndStops> endStops{};
    QString port; // as sent, not yet cut
    bool portOpen = false;
    int baud = 0;
    QDateTime lastReport; // the newest of the per-value report times (UTC)
    QDateTime time;       // when the console wrote the message (UTC)

    bool operator==(const StateFields& o) const;
    bool operator!=(const StateFields& o) const { return !(*this == o); }
};

// The fields of a state message; none when it is no JSON object.
std::optional<StateFields> readState(const QByteArray& payload);

// The quick reader alone. Unsure: not read, ask readStateByDocument.
struct QuickState {
    bool sure = false;
    StateFields fields;
};
QuickState readStateQuickly(const QByteArray& payload);
// Through QJsonDocument alone.
std::optional<StateFields> readStateByDocument(const QByteArray& payload);

// An ISO 8601 time as the consoles write them ("2026-12-21T21:07:14.123Z"),
// or any other Qt::ISODateWithMs reads; invalid when neither. In UTC.
QDateTime timeOf(const QString& text);

} // namespace fleet
