#include "fleet/Board.h"

#include "mqtt/Topics.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QList>

namespace fleet {

namespace {

enum class Leaf { Status, Link, State, Event };

// cnc/NAME/LEAF with one of the four leaves, and NAME a single level.
std::optional<Leaf> leafOf(const QByteArray& topic, QByteArray& name) {
    const QList<QByteArray> levels = topic.split('/');
    if (levels.size() != 3 || levels[0] != "cnc" || levels[1].isEmpty())
        return std::nullopt;
    name = levels[1];
    const QByteArray& leaf = levels[2];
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

std::optional<double> number(const QJsonObject& o, const QByteArray& key) {
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isDouble() ? std::optional<double>(v.toDouble()) : std::nullopt;
}

QDateTime timeOf(const QJsonValue& v) {
    if (!v.isString())
        return {};
    QDateTime t = QDateTime::fromString(v.toString(), Qt::ISODateWithMs);
    return t.isValid() ? t.toUTC() : QDateTime();
}

// UTC to the millisecond ("2026-12-21T21:07:14.123Z"): such texts sort as
// their times do, so only the newest of them is parsed.
bool plainUtc(const QString& text) {
    return text.size() == 24 && text.endsWith(QLatin1Char('Z')) && text[10] == QLatin1Char('T');
}

QDateTime newestOf(const QJsonObject& reported) {
    QDateTime newest;
    QString newestPlain;
    for (auto it = reported.begin(); it != reported.end(); ++it) {
        const QJsonValue v = it.value();
        if (v.isString() && plainUtc(v.toString())) {
            const QString text = v.toString();
            if (text > newestPlain && timeOf(v).isValid())
                newestPlain = text;
            continue;
        }
        const QDateTime t = timeOf(v);
        if (t.isValid() && (!newest.isValid() || t > newest))
            newest = t;
    }
    if (!newestPlain.isEmpty()) {
        const QDateTime t = timeOf(QJsonValue(newestPlain));
        if (!newest.isValid() || t > newest)
            newest = t;
    }
    return newest;
}

QString cut(const QString& text) {
    return text.size() > kMaxText ? text.left(kMaxText) + QChar(0x2026) : text;
}

void heard(Machine& m, const QDateTime& at) {
    if (at.isValid() && (!m.lastHeard.isValid() || at > m.lastHeard))
        m.lastHeard = at;
}

void takeState(Machine& m, const QJsonObject& o) {
    using quantities::Kind;
    std::size_t position = 0;
    std::size_t endStop = 0;
    std::size_t heater = 0;
    for (const quantities::Quantity& q : quantities::kQuantities) {
        const QByteArray key = mqtt::jsonKey(q);
        if (q.kind == Kind::Position && position < kPositions)
            m.positions[position++] = number(o, key);
        else if (q.kind == Kind::Temperature && heater < quantities::kHeaters)
            m.heaters[heater++] = number(o, key);
        else if (q.kind == Kind::EndStop && endStop < kEndStops) {
            const QJsonValue v = o.value(QLatin1String(key));
            m.endStops[endStop++] = v.isBool() ? std::optional<bool>(v.toBool()) : std::nullopt;
        }
    }
    for (std::size_t h = 0; h < quantities::kHeaters; ++h)
        m.setPoints[h] = number(o, mqtt::setPointKey(h));
    m.port = cut(o.value(QLatin1String("port")).toString());
    m.portOpen = o.value(QLatin1String("port_open")).toBool();
    m.baud = o.value(QLatin1String("baud")).toInt();
    m.lastReport = newestOf(o.value(QLatin1String("reported")).toObject());
    heard(m, timeOf(o.value(QLatin1String("time"))));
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
    if (payload.size() > kMaxMessage || topic.size() > kMaxMessage)
        return drop(Taken::Oversized);
    QByteArray rawName;
    const std::optional<Leaf> leaf = leafOf(topic, rawName);
    if (!leaf)
        return drop(Taken::Foreign);
    const QString name = QString::fromUtf8(rawName);
    if (name.size() > kMaxName)
        return drop(Taken::Malformed);

    // Everything is judged before a machine is made for it.
    std::optional<bool> online;
    QJsonObject object;
    if (*leaf == Leaf::Status || *leaf == Leaf::Link) {
        online = onlineOf(payload);
        if (!online)
            return drop(Taken::Malformed);
    } else {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(payload, &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject())
            return drop(Taken::Malformed);
        object = doc.object();
        if (*leaf == Leaf::Event && !object.value(QLatin1String("kind")).isString())
            return drop(Taken::Malformed);
    }

    auto it = m_machines.find(name);
    if (it == m_machines.end()) {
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
        takeState(m, object);
        break;
    case Leaf::Event:
        m.eventKind = cut(object.value(QLatin1String("kind")).toString());
        m.event = cut(object.value(QLatin1String("text")).toString());
        m.eventTime = timeOf(object.value(QLatin1String("time")));
        heard(m, m.eventTime);
        break;
    }
    if (!retained)
        heard(m, now.toUTC());
    m.changes = ++m_changes;
    return Taken::Kept;
}

void Board::setBrokerUp(bool up) {
    if (up == m_brokerUp)
        return;
    m_brokerUp = up;
    ++m_changes;
}

const Machine* Board::machine(const QString& name) const {
    const auto it = m_machines.find(name);
    return it == m_machines.end() ? nullptr : &it->second;
}

bool Board::live(const Machine& machine) const {
    return m_brokerUp && machine.console == true && machine.link == true;
}

QString shownText(const QString& text) {
    const auto plain = [](QChar c) {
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
    return shownText(machine.name).contains(f, Qt::CaseInsensitive) ||
           machine.port.contains(f, Qt::CaseInsensitive) ||
           machine.event.contains(f, Qt::CaseInsensitive);
}

} // namespace fleet
