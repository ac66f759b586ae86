#pragma once
// Events: what the operator must be told at once, worked out from what the
// controller reports and from what happens to the port. The window feeds
// each reading by its quantity (a row of quantities::kQuantities), the
// heaters' set-points as sent, a silence, a loss and what a close left
// undone; out come events, each with its kind, time, quantity and a sentence
// in the interface's language, for the receive view, the status bar, the
// desktop and the broker.
// A condition is said once, when it begins (an end-stop trips, a heater
// passes its limit), not again while it lasts. One that comes back within
// kQuiet of being said (an end-stop that chatters) is held, and said once
// when the quiet is over, with how often it came meanwhile: the window asks
// due() at nextDue().
// No widgets, no timers of its own: the caller gives the time.
#include "protocol/Quantities.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <array>
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <optional>

namespace events {

enum class Kind {
    EndStopTripped,  // an end-stop reported 1 after 0
    EndStopCleared,  // and 0 after 1
    HeaterOverLimit, // a heater's temperature passed --heater-limit
    HeaterFalling,   // a heater cools while its set-point, unchanged, is above it
    ControllerSilent,
    PortLost,
    CommandCut,  // a close cut a command short: the controller holds its start
    LinesUnsent, // a close left queued command lines unsent
};

// The kinds' names, as the broker and Home Assistant's event entity carry
// them, in the order of Kind.
inline constexpr const char* kKindNames[] = {
    "end_stop_tripped",  "end_stop_cleared", "heater_over_limit", "heater_falling",
    "controller_silent", "port_lost",        "command_cut",       "lines_unsent",
};
inline constexpr std::size_t kKindCount = std::size(kKindNames);
static_assert(kKindCount == std::size_t(Kind::LinesUnsent) + 1);

inline const char* name(Kind kind) {
    return kKindNames[std::size_t(kind)];
}

struct Event {
    Kind kind = Kind::PortLost;
    QDateTime time;                      // UTC, when it happened
    std::optional<std::size_t> quantity; // a row of quantities::kQuantities, if any
    QString text;                        // one sentence, in the interface's language
    // How often the condition came since it was last said: 1, or more for a
    // held one said at the end of its quiet.
    int count = 1;
};

class Watch {
public:
    using Clock = std::chrono::steady_clock;
    using Output = std::function<void(const Event&)>;
    using WallClock = std::function<QDateTime()>;

    // A condition that comes back within this of being said is said once at its end.
    static constexpr std::chrono::seconds kQuiet{5};
    // Over the limit is over until the temperature is this far below it again.
    static constexpr double kLimitHysteresis = 2.0;
    // A heater falls when it is this far below the highest it reached since
    // its set-point was sent (at most the set-point): a controller's own
    // swing about its set-point and a reading's noise stay well inside.
    static constexpr double kFallMargin = 5.0;
    // And it no longer falls once it is back within this of that height.
    static constexpr double kFallRecovered = 2.0;

    // `wallClock` gives the events' times (UTC); now when none is given.
    explicit Watch(Output output, WallClock wallClock = {});

    // Called when a condition begins to be held: nextDue() may be sooner.
    void setOnHeld(std::function<void()> onHeld) { m_onHeld = std::move(onHeld); }

    // Off until given.
    void setHeaterLimit(std::optional<double> celsius) { m_limit = celsius; }
    std::optional<double> heaterLimit() const { return m_limit; }

    // Whether readings of the quantity can raise an event (end-stops and
    // heaters): the others need not be fed.
    static constexpr bool watches(std::size_t quantity) {
        return quantity < quantities::kCount &&
               (quantities::kQuantities[quantity].kind == quantities::Kind::EndStop ||
                quantities::kQuantities[quantity].kind == quantities::Kind::Temperature);
    }
    // A report line set `quantity`: the read-out's text, or an end-stop's state.
    void reading(std::size_t quantity, const QString& text, bool tripped, Clock::time_point now);
    // A set-point sent to a heater (its field in the "T" command); none or
    // 0: off.
    void setPoint(std::size_t heater, std::optional<double> celsius);
    // No report for `after` while the port is open (true), or reports again (false).
    void silence(bool silent, std::chrono::milliseconds after, Clock::time_point now);
    // The port went away under the console.
    void portLost(const QString& port, Clock::time_point now);
    // The port closed or was lost: the next session's values start unknown.
    void sessionEnded();
    // A close cut a command: the controller got `received` of `line`.
    void commandCut(const QString& received, const QString& line, Clock::time_point now);
    // A close left `lines` queued command lines unsent.
    void linesUnsent(std::size_t lines, Clock::time_point now);

    // Says the held conditions whose quiet is over by `now`.
    void due(Clock::time_point now);
    // When due() has something to say; none while nothing is held.
    std::optional<Clock::time_point> nextDue() const;

private:
    // What is said at most once a quiet: an end-stop's trip and clear are
    // one condition, so a chattering one is one summary, not two.
    enum class Gate { EndStop, HeaterLimit, HeaterFalling, Silence, Lost, Cut, Unsent };
    static constexpr std::size_t kGates = std::size_t(Gate::Unsent) + 1;
    struct Said {
        std::optional<Clock::time_point> at; // when it was last said
        int held = 0;                        // times it came since
        Event last;                          // the newest of those
    };
    struct Heater {
        bool over = false;
        std::optional<double> setPoint;
        std::optional<double> height; // the highest since the set-point, at most it
        bool falling = false;
    };

    void raise(Gate gate, Event event, Clock::time_point now);
    Said& said(Gate gate, std::optional<std::size_t> quantity);
    void temperature(std::size_t quantity, const QString& text, Clock::time_point now);
    Event event(Kind kind, std::optional<std::size_t> quantity, const QString& text) const;

    Output m_output;
    WallClock m_wallClock;
    std::function<void()> m_onHeld;
    std::optional<double> m_limit;
    std::array<std::optional<bool>, quantities::kCount> m_stops{};
    std::array<Heater, quantities::kCount> m_heaters{};
    bool m_silent = false;
    // One per gate and quantity, and one per gate for none.
    std::array<Said, kGates*(quantities::kCount + 1)> m_said{};
};

// The last events said, newest first, as the status bar's tooltip lists
// them: "14:03:07 Сработал концевик X_MIN" (local time).
class Recent {
public:
    static constexpr std::size_t kKept = 10;
    void add(const Event& event);
    const std::deque<Event>& events() const { return m_events; }
    QString text() const;

private:
    std::deque<Event> m_events;
};

} // namespace events
