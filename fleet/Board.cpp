/*
 * Turns one broker message at a time into changes of a table of machines keyed by name. A message
 * passes checks of size, topic, name and payload in that order, and the first one it fails picks
 * the counter it adds to. Only a message that passes them all, and for a new name finds room,
 * touches the table. Each kept message stamps its row with the next value of a board-wide counter,
 * so rows that moved can be told by their stamps. The board takes no lock, so its calls must not
 * overlap across threads.
 */
#include "fleet/Board.h"

#include "fleet/StateMessage.h"
#include "mqtt/Topics.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <string_view>

namespace fleet {

namespace {

enum class Leaf { Status, Link, State, Event };

// cnc/NAME/LEAF with one of the four leaves, and NAME a single level.
std::optional<Leaf> leafOf(const QByteArray& topic, std::string_view& name) {
    const std::string_view t(topic.constData(), std::size_t(topic.size()));
    // The search starts past the four-byte prefix, and a topic shorter than that gives npos and is
    // refused. In cnc/mill/state the slash is found at 8, so the name is the 4 bytes from 4; a
    // slash at 4 itself means an empty name.
    const std::size_t slash = t.find('/', 4);
    if (t.substr(0, 4) != "cnc/" || slash == std::string_view::npos || slash == 4)
        return std::nullopt;
    // A view into the topic's own bytes, set before the leaf is judged, so it counts only when a
    // leaf is returned.
    name = t.substr(4, slash - 4);
    const std::string_view leaf = t.substr(slash + 1);
    if (leaf == mqtt::kStatusLeaf)
        return Leaf::Status;
    if (leaf == mqtt::kLinkLeaf)
        return Leaf::Link;
    if (leaf == mqtt::kStateLeaf)
        return Leaf::State;
    if (leaf == mqtt::kEventLeaf)
        return Leaf::Event;
    return std::nullopt;
}

std::optional<bool> onlineOf(const QByteArray& payload) {
    if (payload == mqtt::kOnline)
        return true;
    if (payload == mqtt::kOffline)
        return false;
    return std::nullopt;
}

QString cut(const QString& text) {
    return text.size() > kMaxText ? text.left(kMaxText) + QChar(0x2026) : text;
}

void heard(Machine& m, const QDateTime& at) {
    // Time only moves forward here, so a stored message with an old time cannot set a row back.
    if (at.isValid() && (!m.lastHeard.isValid() || at > m.lastHeard))
        m.lastHeard = at;
}

// Replaces each of these fields whole: a value absent from this message becomes empty on the row
// instead of keeping its last reading. The console, link and event fields stay as they were.
void takeState(Machine& m, StateFields&& f) {
    m.positions = f.positions;
    m.heaters = f.heaters;
    m.setPoints = f.setPoints;
    m.endStops = f.endStops;
    m.port = cut(f.port);
    m.portOpen = f.portOpen;
    m.baud = f.baud;
    m.lastReport = f.lastReport;
    heard(m, f.time);
}

} // namespace

Taken Board::drop(Taken why) {
    switch (why) {
    case Taken::Oversized:
        ++m_dropped.oversized;
        break;
    case Taken::Foreign:
        ++m_dropped.foreign;
        break;
    case Taken::Malformed:
        ++m_dropped.malformed;
        break;
    case Taken::TooMany:
        ++m_dropped.tooMany;
        break;
    case Taken::Kept:
        break;
    }
    return why;
}

Taken Board::take(const QByteArray& topic, const QByteArray& payload, bool retained,
                  const QDateTime& now) {
    // Size is tested first, so nothing oversized is ever decoded or parsed.
    if (payload.size() > kMaxMessage || topic.size() > kMaxMessage)
        return drop(Taken::Oversized);
    std::string_view rawName;
    const std::optional<Leaf> leaf = leafOf(topic, rawName);
    if (!leaf)
        return drop(Taken::Foreign);
    const QString name = QString::fromUtf8(rawName.data(), qsizetype(rawName.size()));
    // Counted in UTF-16 units after decoding, not in the topic's bytes.
    if (name.size() > kMaxName)
        return drop(Taken::Malformed);

    // Everything is judged before a machine is made for it.
    std::optional<bool> online;
    std::optional<StateFields> state;
    QJsonObject object;
    if (*leaf == Leaf::Status || *leaf == Leaf::Link) {
        online = onlineOf(payload);
        if (!online)
            return drop(Taken::Malformed);
    } else if (*leaf == Leaf::State) {
        state = readState(payload);
        if (!state)
            return drop(Taken::Malformed);
    } else {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(payload, &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject())
            return drop(Taken::Malformed);
        object = doc.object();
        if (!object.value(QLatin1String("kind")).isString())
            return drop(Taken::Malformed);
    }

    auto it = m_machines.find(name);
    if (it == m_machines.end()) {
        // The limit holds for new names only; a machine already on a full board is still updated.
        if (m_machines.size() >= kMaxMachines)
            return drop(Taken::TooMany);
        it = m_machines.emplace(name, Machine{}).first;
        it->second.name = name;
    }
    Machine& m = it->second;
    switch (*leaf) {
    case Leaf::Status:
        m.console = online;
        break;
    case Leaf::Link:
        m.link = online;
        break;
    case Leaf::State:
        takeState(m, std::move(*state));
        break;
    case Leaf::Event:
        m.eventKind = cut(object.value(QLatin1String("kind")).toString());
        m.event = cut(object.value(QLatin1String("text")).toString());
        // A missing or non-text time clears the row's earlier event time, and heard() passes over
        // the invalid value.
        m.eventTime = object.value(QLatin1String("time")).isString()
                          ? timeOf(object.value(QLatin1String("time")).toString())
                          : QDateTime();
        heard(m, m.eventTime);
        break;
    }
    // A retained message is the broker's stored copy, so its arrival says nothing about when the
    // console spoke; only a time inside the payload counts.
    if (!retained)
        heard(m, now.toUTC());
    m.changes = ++m_changes;
    return Taken::Kept;
}

void Board::setBrokerUp(bool up) {
    // A repeated state is no change. A real one moves only the board's counter, not the rows'
    // stamps, though it can alter live() for every row.
    if (up == m_brokerUp)
        return;
    m_brokerUp = up;
    ++m_changes;
}

const Machine* Board::machine(const QString& name) const {
    // Map nodes stay put on insertion and the board erases none, so the pointer outlasts later
    // messages.
    const auto it = m_machines.find(name);
    return it == m_machines.end() ? nullptr : &it->second;
}

bool Board::live(const Machine& machine) const {
    // An empty optional is not equal to true, so a machine whose status or link was never heard is
    // not live.
    return m_brokerUp && machine.console == true && machine.link == true;
}

QString shownText(const QString& text) {
    const auto plain = [](QChar c) {
        // Format characters are spelled out too, since they can reorder or hide text: U+202E
        // becomes \x202E, while a bell becomes \x07, padded to two digits.
        return c.unicode() >= 0x20 && c.unicode() != 0x7f && c != QLatin1Char('\\') &&
               !(c.unicode() >= 0x80 && c.unicode() < 0xa0) && c.category() != QChar::Other_Format;
    };
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (plain(c))
            out += c;
        else if (c == QLatin1Char('\\'))
            out += QLatin1String("\\\\");
        else
            out += QLatin1String("\\x") +
                   QString::number(c.unicode(), 16).toUpper().rightJustified(2, QLatin1Char('0'));
    }
    return out;
}

bool listed(const Machine& machine, const QString& filter) {
    const QString f = filter.trimmed();
    if (f.isEmpty())
        return true;
    // The name is matched as shown, with its escapes, but port and event are matched as stored.
    return shownText(machine.name).contains(f, Qt::CaseInsensitive) ||
           machine.port.contains(f, Qt::CaseInsensitive) ||
           machine.event.contains(f, Qt::CaseInsensitive);
}

} // namespace fleet
