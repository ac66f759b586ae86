/*
 * Turns readings, set-points and what happens to the port into events, and thins out repeats.
 * End-stops, heaters and silence are compared with remembered state, so that only a change reaches
 * raise(); a lost port, a cut command and unsent lines go there directly. raise() hands an event
 * to the output at once or holds it in the slot of its gate and quantity, and due() later says
 * what the slots hold. Both take the caller's steady time, while the time written into an event
 * comes from the wall clock.
 */
#include "events/Events.h"

#include <QCoreApplication>
#include <algorithm>

namespace events {
namespace {

// The catalogue's context of these texts.
struct Texts {
    Q_DECLARE_TR_FUNCTIONS(Events)
};

// How the report lines name a quantity: its key without the '='.
QString keyOf(std::size_t quantity) {
    std::string_view key = quantities::kQuantities[quantity].key;
    if (!key.empty() && key.back() == '=')
        key.remove_suffix(1);
    return QString::fromLatin1(key.data(), qsizetype(key.size()));
}

QString celsius(double value) {
    return QString::number(value, 'f', 1);
}

// A temperature as the controller reports it: a plain decimal number,
// optionally followed by a unit ("215", "-3.5 C").
std::optional<double> degrees(const QString& text) {
    QString number = text.trimmed();
    // Counts the leading characters that belong to the number: "-3.5 C" gives 4, so "-3.5" is
    // converted. A sign counts only in first place.
    qsizetype end = 0;
    while (end < number.size() &&
           (number[end].isDigit() || number[end] == QLatin1Char('.') ||
            (end == 0 && (number[end] == QLatin1Char('-') || number[end] == QLatin1Char('+')))))
        ++end;
    bool ok = false;
    const double value = number.left(end).toDouble(&ok);
    // Text without a leading number, or with one like "1.2.3", fails the conversion and gives
    // none, which temperature() ignores.
    return ok ? std::optional<double>(value) : std::nullopt;
}

} // namespace

Watch::Watch(Output output, WallClock wallClock)
    : m_output(std::move(output)), m_wallClock(std::move(wallClock)) {
    if (!m_wallClock)
        m_wallClock = [] { return QDateTime::currentDateTimeUtc(); };
}

Event Watch::event(Kind kind, std::optional<std::size_t> quantity, const QString& text) const {
    Event e;
    e.kind = kind;
    // Taken when the event is built, so a held event keeps the time it happened, not the time it
    // is said.
    e.time = m_wallClock().toUTC();
    e.quantity = quantity;
    e.text = text;
    return e;
}

Watch::Said& Watch::said(Gate gate, std::optional<std::size_t> quantity) {
    const std::size_t column =
        quantity ? std::min(*quantity, quantities::kCount) : quantities::kCount;
    // One row of kCount + 1 slots per gate; the last column serves events without a quantity. A
    // quantity past the end lands there too, which keeps the index inside the array.
    return m_said[std::size_t(gate) * (quantities::kCount + 1) + column];
}

void Watch::raise(Gate gate, Event e, Clock::time_point now) {
    Said& s = said(gate, e.quantity);
    // A held event leaves `at` alone, so repeats cannot prolong the quiet. Say a trip is said at 0
    // s, a clear comes at 1 s and a trip at 2 s: held becomes 2 and `last` is the second trip.
    if (s.at && now - *s.at < kQuiet) {
        s.last = std::move(e);
        // Only the first held event can change nextDue(), since later ones in the same quiet move
        // neither `at` nor the end of it; so the callback runs once.
        if (++s.held == 1 && m_onHeld)
            m_onHeld();
        return;
    }
    s.at = now;
    s.held = 0;
    if (m_output)
        m_output(e);
}

void Watch::due(Clock::time_point now) {
    for (Said& s : m_said) {
        // A slot is ready at exactly `at` + kQuiet, the moment nextDue() returns, so a call made
        // at that time finds it.
        if (s.held == 0 || !s.at || now - *s.at < kQuiet)
            continue;
        Event e = std::move(s.last);
        e.count = s.held;
        e.text = Texts::tr("%1 (повторов: %2 за %3 с)")
                     .arg(e.text)
                     .arg(s.held)
                     .arg(std::chrono::duration_cast<std::chrono::seconds>(now - *s.at).count());
        // Saying the summary starts a new quiet: if it is said at 5 s, the same condition at 7 s
        // is held again and not said before 10 s.
        s.at = now;
        s.held = 0;
        s.last = Event();
        if (m_output)
            m_output(e);
    }
}

// The earliest end of a quiet among the slots that hold something. The answer may already lie in
// the past when due() has not been called in time.
std::optional<Watch::Clock::time_point> Watch::nextDue() const {
    std::optional<Clock::time_point> next;
    for (const Said& s : m_said)
        if (s.held > 0 && s.at && (!next || *s.at + kQuiet < *next))
            next = *s.at + kQuiet;
    return next;
}

void Watch::reading(std::size_t quantity, const QString& text, bool tripped,
                    Clock::time_point now) {
    if (quantity >= quantities::kCount)
        return;
    switch (quantities::kQuantities[quantity].kind) {
    case quantities::Kind::EndStop: {
        std::optional<bool>& was = m_stops[quantity];
        // The first report of a session sets the state; only a change is an event.
        if (was && *was != tripped)
            raise(Gate::EndStop,
                  tripped ? event(Kind::EndStopTripped, quantity,
                                  Texts::tr("Сработал концевик %1").arg(keyOf(quantity)))
                          : event(Kind::EndStopCleared, quantity,
                                  Texts::tr("Концевик %1 отпущен").arg(keyOf(quantity))),
                  now);
        // Stored after the comparison above, and also when nothing was raised, so the first report
        // becomes the state that the next one is compared with.
        was = tripped;
        return;
    }
    case quantities::Kind::Temperature:
        temperature(quantity, text, now);
        return;
    case quantities::Kind::Position:
    case quantities::Kind::SetPosition:
        return;
    }
}

void Watch::temperature(std::size_t quantity, const QString& text, Clock::time_point now) {
    const std::optional<double> t = degrees(text);
    if (!t)
        return;
    Heater& h = m_heaters[quantity];
    // Stands before the set-point check, so a heater that is switched off is still watched for its
    // limit. With a limit of 250, 251 raises the event, 249 changes nothing and 248 ends the
    // condition, after which a new excess is an event again.
    if (m_limit) {
        if (!h.over && *t > *m_limit) {
            h.over = true;
            raise(Gate::HeaterLimit,
                  event(Kind::HeaterOverLimit, quantity,
                        Texts::tr("Нагреватель %1: %2 °C, выше предела %3 °C")
                            .arg(keyOf(quantity), celsius(*t), celsius(*m_limit))),
                  now);
        } else if (h.over && *t <= *m_limit - kLimitHysteresis) {
            h.over = false;
        }
    }
    if (!h.setPoint)
        return;
    // Capped at the set-point so that settling after an overshoot is no fall. With 200 set,
    // readings of 150, 198 and 215 give heights of 150, 198 and 200.
    const double reached = std::min(*t, *h.setPoint);
    if (!h.height || reached > *h.height)
        h.height = reached;
    // From a height of 200, a reading of 194 raises the event, 195 does not, and 198 or more ends
    // the fall. The gap between the two margins keeps noise from raising it again and again.
    if (!h.falling && *t < *h.height - kFallMargin) {
        h.falling = true;
        raise(Gate::HeaterFalling,
              event(Kind::HeaterFalling, quantity,
                    Texts::tr("Нагреватель %1 остывает: %2 °C при заданной %3 °C")
                        .arg(keyOf(quantity), celsius(*t), celsius(*h.setPoint))),
              now);
    } else if (h.falling && *t >= *h.height - kFallRecovered) {
        h.falling = false;
    }
}

void Watch::setPoint(std::size_t heater, std::optional<double> celsius) {
    const std::size_t quantity = quantities::heater(heater);
    if (quantity >= quantities::kCount)
        return;
    Heater& h = m_heaters[quantity];
    // A new set-point starts a new climb; one that is off watches nothing.
    h.setPoint = celsius && *celsius > 0 ? celsius : std::nullopt;
    // Without this a lower set-point would look like a fall. Going from 200 to 150, the next
    // reading of 199 sets the height to 150, and the heater can cool to 145 without an event.
    // `over` stays, because the limit does not depend on the set-point.
    h.height.reset();
    h.falling = false;
}

void Watch::silence(bool silent, std::chrono::milliseconds after, Clock::time_point now) {
    // The caller may repeat the same state freely: only the change to silent is an event, and the
    // change back just makes the next silence count.
    if (silent == m_silent)
        return;
    m_silent = silent;
    if (silent)
        raise(Gate::Silence,
              event(Kind::ControllerSilent, std::nullopt,
                    Texts::tr("Контроллер молчит дольше %1 с").arg(double(after.count()) / 1000)),
              now);
}

void Watch::portLost(const QString& port, Clock::time_point now) {
    raise(Gate::Lost, event(Kind::PortLost, std::nullopt, Texts::tr("Порт %1 потерян").arg(port)),
          now);
    sessionEnded();
}

// Forgets what was observed, so the next session's first end-stop report is not compared with an
// old one. The set-points stay, and so do the slots in m_said: events held before the close are
// still said by due(), and a quiet runs on across a reopening.
void Watch::sessionEnded() {
    m_stops.fill(std::nullopt);
    for (Heater& h : m_heaters) {
        h.over = false;
        h.height.reset();
        h.falling = false;
    }
    m_silent = false;
}

void Watch::commandCut(const QString& received, const QString& line, Clock::time_point now) {
    // Both texts go into one arg() call, which replaces the markers in a single pass, so a "%2"
    // inside the received text is not taken for a marker.
    raise(Gate::Cut,
          event(Kind::CommandCut, std::nullopt,
                Texts::tr("Команда прервана при закрытии порта: контроллер получил «%1» из «%2»")
                    .arg(received, line)),
          now);
}

void Watch::linesUnsent(std::size_t lines, Clock::time_point now) {
    if (lines == 0)
        return;
    raise(Gate::Unsent,
          event(Kind::LinesUnsent, std::nullopt,
                Texts::tr("При закрытии порта не передано команд: %1").arg(lines)),
          now);
}

void Recent::add(const Event& event) {
    m_events.push_front(event);
    // New events enter at the front, so the oldest are the ones dropped.
    while (m_events.size() > kKept)
        m_events.pop_back();
}

QString Recent::text() const {
    QStringList lines;
    for (const Event& e : m_events)
        lines << e.time.toLocalTime().toString(QStringLiteral("HH:mm:ss ")) + e.text;
    return lines.join(QLatin1Char('\n'));
}

} // namespace events
