/*
 * Reads a machine's JSON state message into StateFields in one of two ways. A single-pass reader
 * works straight on the bytes and gives up at anything outside the narrow form it handles; the
 * whole payload then goes to QJsonDocument, which decides whether it is valid at all. Both are
 * driven by one key table, built on first use, that says which field and slot a key fills. The two
 * readers are meant to agree on what the quick one accepts, so a change to how one reads a field
 * belongs in the other too.
 */
#include "fleet/StateMessage.h"

#include "mqtt/Topics.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

namespace fleet {

namespace {

// What a key of the message is to a row.
enum class What {
    // The default of a Key; the constructor of Keys gives it to no name.
    Other,
    Position,
    Heater,
    SetPoint,
    EndStop,
    Port,
    PortOpen,
    Baud,
    Reported,
    Time
};

// Names looked up by a small open hash: a message has some forty keys, most
// of them none a row shows.
class KeyTable {
public:
    std::size_t size() const { return m_names.size(); }
    const QByteArray& name(std::size_t i) const { return m_names[i]; }
    // A taken slot is passed by stepping to the next, wrapping at the end. Slots hold the index
    // plus one, so that zero can mean free.
    void add(const QByteArray& name) {
        std::size_t slot = hash(std::string_view(name.constData(), std::size_t(name.size())));
        while (m_slots[slot])
            slot = (slot + 1) % kSlots;
        m_names.push_back(name);
        m_slots[slot] = std::uint8_t(m_names.size());
    }
    // The name's index; size() when it is none of them.
    std::size_t find(std::string_view key) const {
        // The walk ends at the first free slot, so the table must never be full. A name is found
        // because add() walked the same slots from the same start.
        for (std::size_t slot = hash(key); m_slots[slot]; slot = (slot + 1) % kSlots) {
            const QByteArray& name = m_names[m_slots[slot] - 1u];
            // Lengths are compared first, which keeps memcmp inside both texts.
            if (std::size_t(name.size()) == key.size() &&
                std::memcmp(name.constData(), key.data(), key.size()) == 0)
                return m_slots[slot] - 1u;
        }
        return size();
    }

private:
    static constexpr std::size_t kSlots = 128; // at most 32 names: mostly one probe
    static std::size_t hash(std::string_view s) {
        // The last byte is read at size() - 1, which an empty key does not have.
        if (s.empty())
            return 0;
        const auto at = [&](std::size_t i) {
            return std::size_t(static_cast<unsigned char>(s[i]));
        };
        // For "baud": 4 * 131 + 98 * 31 + 117 * 7 + 100 = 4481, and 4481 % 128 gives slot 1.
        return (s.size() * 131 + at(0) * 31 + at(s.size() / 2) * 7 + at(s.size() - 1)) % kSlots;
    }
    std::vector<QByteArray> m_names;
    std::array<std::uint8_t, kSlots> m_slots{};
};

struct Key {
    What what = What::Other;
    std::size_t index = 0;
};

// The keys a row shows, each with its bit among those seen.
struct Keys {
    KeyTable topNames;
    std::vector<Key> top;
    KeyTable reported; // every quantity's, as "reported" holds them

    // Both lists grow together, so an index found in topNames is also the index into top and the
    // number of the key's bit in `seen`.
    void add(const QByteArray& name, What what, std::size_t index) {
        topNames.add(name);
        top.push_back({what, index});
    }
    Keys() {
        using quantities::Kind;
        std::size_t position = 0;
        std::size_t heater = 0;
        std::size_t endStop = 0;
        // The order of kQuantities decides the slots: the first position quantity fills
        // positions[0], the next positions[1]. One beyond a row's room gets no top-level key but
        // stays known as a report time.
        for (const quantities::Quantity& q : quantities::kQuantities) {
            const QByteArray key = mqtt::jsonKey(q);
            reported.add(key);
            if (q.kind == Kind::Position && position < kPositions)
                add(key, What::Position, position++);
            else if (q.kind == Kind::Temperature && heater < quantities::kHeaters)
                add(key, What::Heater, heater++);
            else if (q.kind == Kind::EndStop && endStop < kEndStops)
                add(key, What::EndStop, endStop++);
        }
        for (std::size_t h = 0; h < quantities::kHeaters; ++h)
            add(mqtt::setPointKey(h), What::SetPoint, h);
        add("port", What::Port, 0);
        add("port_open", What::PortOpen, 0);
        add("baud", What::Baud, 0);
        add("reported", What::Reported, 0);
        add("time", What::Time, 0);
    }
};

const Keys& keys() {
    // Built once, on the first call, and only read afterwards, so threads may share it.
    static const Keys k;
    return k;
}

// "2026-12-21T21:07:14.123Z": digits and separators where the consoles
// write them. Such texts sort as their times do.
bool plainShape(std::string_view s) {
    static constexpr char kShape[] = "dddd-dd-ddTdd:dd:dd.dddZ";
    // The array's size counts its terminating zero; without it the shape is 24 characters.
    if (s.size() != sizeof kShape - 1)
        return false;
    // A 'd' in the shape asks for a digit, any other character for itself.
    for (std::size_t i = 0; i < s.size(); ++i)
        if (kShape[i] == 'd' ? s[i] < '0' || s[i] > '9' : s[i] != kShape[i])
            return false;
    return true;
}

struct PlainTime {
    int year, month, day, hour, minute, second, ms;
};
// A plain text's fields, when every one is in range.
std::optional<PlainTime> plainTime(std::string_view s) {
    if (!plainShape(s))
        return std::nullopt;
    // The shape check has fixed where each digit lies, so fields are read by offset: n(5, 2) on a
    // text beginning 2026-12 goes 1, then 1 * 10 + 2 = 12.
    const auto n = [&](std::size_t at, std::size_t digits) {
        int v = 0;
        for (std::size_t i = at; i < at + digits; ++i)
            v = v * 10 + (s[i] - '0');
        return v;
    };
    const PlainTime t{n(0, 4), n(5, 2), n(8, 2), n(11, 2), n(14, 2), n(17, 2), n(20, 3)};
    // The shape alone would let through month 13 or 30 February. Second 60 and hour 24 are refused
    // here as well and left to QDateTime.
    if (t.year < 1 || !QDate::isValid(t.year, t.month, t.day) || t.hour > 23 || t.minute > 59 ||
        t.second > 59)
        return std::nullopt;
    return t;
}

QDateTime dateTimeOf(const PlainTime& t) {
    return QDateTime(QDate(t.year, t.month, t.day), QTime(t.hour, t.minute, t.second, t.ms),
                     Qt::UTC);
}

QDateTime timeOfText(std::string_view text) {
    if (const std::optional<PlainTime> t = plainTime(text))
        return dateTimeOf(*t);
    // Takes the ISO spellings the plain shape does not, such as one with an offset: 23:07:14+02:00
    // becomes 21:07:14 UTC. A text it cannot read gives an invalid time.
    const QDateTime t = QDateTime::fromString(
        QString::fromUtf8(text.data(), qsizetype(text.size())), Qt::ISODateWithMs);
    return t.isValid() ? t.toUTC() : QDateTime();
}

// The newest of many report times: of the plain ones only the newest is
// made a QDateTime, and one no later than the newest so far is not read.
// (A plain text out of range is read by QDateTime: 24:00 is the next day's
// midnight, and no later than any valid plain text that sorts after it.)
class Newest {
public:
    void add(std::string_view text) {
        // An empty text also ends here while no plain time is held, since it equals the empty
        // view.
        if (text == m_plain)
            return; // most values were reported at one time
        if (plainShape(text)) {
            // With fixed-width fields, comparing bytes compares times: 21:07:13.900 differs from
            // 21:07:14.123 first at the last digit of the second, 3 against 4, and is passed over.
            if (text <= m_plain)
                return;
            // Only a text whose fields are in range is remembered; take() relies on that when it
            // reads it again.
            if (plainTime(text)) {
                m_plain = text;
                return;
            }
        }
        // Reached by texts of another shape and by plain ones out of range.
        keep(timeOfText(text));
    }
    QDateTime take() {
        // The view is read here for the last time, so the caller must keep the bytes of each added
        // text alive until this call.
        if (!m_plain.empty())
            keep(dateTimeOf(*plainTime(m_plain)));
        return m_newest;
    }

private:
    void keep(const QDateTime& t) {
        if (t.isValid() && (!m_newest.isValid() || t > m_newest))
            m_newest = t;
    }
    std::string_view m_plain;
    QDateTime m_newest;
};

// What a byte is to the quick reader: in a string it reads (printable
// ASCII but the quote and the backslash), JSON's white space.
enum : std::uint8_t { kPlain = 1, kSpace = 2 };
// A space carries both bits: it may stand inside a string or between tokens. Bytes from 0x80 up
// carry none, so a string with non-ASCII text stops the quick reader.
constexpr std::array<std::uint8_t, 256> kBytes = [] {
    std::array<std::uint8_t, 256> bytes{};
    for (int c = 0x20; c < 0x7f; ++c)
        if (c != '"' && c != '\\')
            bytes[std::size_t(c)] |= kPlain;
    for (const char c : {' ', '\n', '\r', '\t'})
        bytes[std::size_t(c)] |= kSpace;
    return bytes;
}();

// One pass over the text. Every step answers false where it is not sure.
class Quick {
public:
    // Holds pointers into the payload and copies nothing, so the payload must outlive the reader.
    explicit Quick(const QByteArray& text)
        : m_keys(keys()), m_p(text.constData()), m_end(text.constData() + text.size()) {}

    // True only when the text was one whole object with nothing but white space after it. On
    // false, `f` may be partly filled and must not be used.
    bool read(StateFields& f) {
        std::uint32_t seen = 0;
        if (!space() || *m_p != '{')
            return false;
        ++m_p;
        if (!space())
            return false;
        if (*m_p == '}') {
            ++m_p;
            return end();
        }
        for (;;) {
            std::string_view name;
            if (!key(name))
                return false;
            const std::vector<Key>& top = m_keys.top;
            const std::size_t k = m_keys.topNames.find(name);
            // find() answers size() for a name no row shows, so the bound is tested before the
            // index serves as a shift.
            if (k < top.size()) {
                // Which of two equal keys wins is left to QJsonDocument. Repeats among names no
                // row shows are not noticed, as their values go nowhere.
                if (seen & (1u << k))
                    return false;
                seen |= 1u << k;
                if (!member(top[k], f))
                    return false;
            } else if (!skip(0)) {
                return false;
            }
            if (!space())
                return false;
            if (*m_p == '}') {
                ++m_p;
                return end();
            }
            if (*m_p != ',')
                return false;
            // The next turn begins with key(), which demands a string, so a comma just before the
            // closing brace is refused.
            ++m_p;
        }
    }

private:
    // Past white space; false at the end of the text.
    bool space() {
        // After a true answer, *m_p may be read without another bound check; the callers rely on
        // it.
        while (m_p < m_end && (kBytes[static_cast<unsigned char>(*m_p)] & kSpace))
            ++m_p;
        return m_p < m_end;
    }
    bool end() {
        space();
        return m_p == m_end;
    }

    // A string of printable ASCII without escapes.
    bool string(std::string_view& out) {
        if (m_p == m_end || *m_p != '"')
            return false;
        const char* start = ++m_p;
        const char* p = start;
        while (p < m_end && (kBytes[static_cast<unsigned char>(*p)] & kPlain))
            ++p;
        // The run stopped at a backslash, a control character, a non-ASCII byte or the end of the
        // text, which this reader does not handle.
        if (p == m_end || *p != '"')
            return false;
        // A view into the payload, not a copy.
        out = std::string_view(start, std::size_t(p - start));
        m_p = p + 1;
        return true;
    }
    // A member's name and its colon, up to the value.
    bool key(std::string_view& name) {
        if (!space() || !string(name) || !space() || *m_p != ':')
            return false;
        ++m_p;
        return space();
    }
    bool word(std::string_view w) {
        // A mismatch leaves m_p where it was, so the caller can try another word or skip the
        // value. What follows a match is not looked at: in "truex" the x fails where a comma or a
        // closing bracket is due.
        if (std::size_t(m_end - m_p) < w.size() || std::string_view(m_p, w.size()) != w)
            return false;
        m_p += w.size();
        return true;
    }
    bool digitsAt() {
        const char* start = m_p;
        while (m_p < m_end && *m_p >= '0' && *m_p <= '9')
            ++m_p;
        return m_p > start;
    }
    // JSON's number, finite, and not a negative zero (which QJsonDocument
    // keeps as an integer 0 in some spellings and not in others).
    bool number(double& v) {
        const char* start = m_p;
        if (m_p < m_end && *m_p == '-')
            ++m_p;
        // JSON allows no leading zero: of 012 only the 0 is taken, and the caller then meets a 1
        // where the value should have ended.
        if (m_p < m_end && *m_p == '0')
            ++m_p;
        else if (!digitsAt())
            return false;
        if (m_p < m_end && *m_p == '.') {
            ++m_p;
            if (!digitsAt())
                return false;
        }
        if (m_p < m_end && (*m_p == 'e' || *m_p == 'E')) {
            ++m_p;
            if (m_p < m_end && (*m_p == '+' || *m_p == '-'))
                ++m_p;
            if (!digitsAt())
                return false;
        }
        // The grammar was checked above because from_chars is looser, taking 012 for instance. A
        // number beyond double's range, such as 1e999, comes back as an error and so as not sure.
        const auto [ptr, ec] = std::from_chars(start, m_p, v);
        return ec == std::errc() && ptr == m_p && std::isfinite(v) && !(v == 0 && *start == '-');
    }
    bool isNumberStart() const { return *m_p == '-' || (*m_p >= '0' && *m_p <= '9'); }

    // Any value, read past.
    bool skip(int depth) {
        // Recursion goes one level deeper per container and stops at kMaxQuickDepth, which bounds
        // the stack. In [[1]] the outer bracket is met at depth 0 and the inner at 1.
        if (m_p == m_end)
            return false;
        switch (*m_p) {
        case '{':
        case '[': {
            if (depth >= kMaxQuickDepth)
                return false;
            const char close = *m_p == '{' ? '}' : ']';
            ++m_p;
            if (!space())
                return false;
            // An empty container is settled before the loop, where each turn requires a value; so
            // [] passes and [1,] does not.
            if (*m_p == close) {
                ++m_p;
                return true;
            }
            for (;;) {
                if (close == '}') {
                    std::string_view name;
                    if (!key(name))
                        return false;
                }
                if (!skip(depth + 1) || !space())
                    return false;
                if (*m_p == close) {
                    ++m_p;
                    return true;
                }
                if (*m_p != ',')
                    return false;
                ++m_p;
                if (!space())
                    return false;
            }
        }
        case '"': {
            std::string_view s;
            return string(s);
        }
        case 't':
            return word("true");
        case 'f':
            return word("false");
        case 'n':
            return word("null");
        default: {
            // The value is thrown away, but a number that number() refuses still makes the whole
            // reading unsure.
            double v = 0;
            return number(v);
        }
        }
    }

    bool optionalNumber(std::optional<double>& out) {
        // A null or a value of another type leaves the slot empty, as the document reader does,
        // but must still be well formed to be passed.
        if (!isNumberStart())
            return skip(0);
        double v = 0;
        if (!number(v))
            return false;
        out = v;
        return true;
    }

    bool member(const Key& key, StateFields& f) {
        switch (key.what) {
        case What::Position:
            return optionalNumber(f.positions[key.index]);
        case What::Heater:
            return optionalNumber(f.heaters[key.index]);
        case What::SetPoint:
            return optionalNumber(f.setPoints[key.index]);
        case What::EndStop:
            // Two tries at one value work because a failed word() does not move.
            if (word("true"))
                f.endStops[key.index] = true;
            else if (word("false"))
                f.endStops[key.index] = false;
            else
                return skip(0);
            return true;
        case What::Port: {
            std::string_view s;
            // A value that is no string leaves the port alone; a string with an escape or
            // non-ASCII text ends the quick reading.
            if (*m_p != '"')
                return skip(0);
            if (!string(s))
                return false;
            // Latin-1 is enough, as string() lets only ASCII through.
            f.port = QString::fromLatin1(s.data(), qsizetype(s.size()));
            return true;
        }
        case What::PortOpen:
            // A false needs no branch of its own: it is skipped like a null, and the field keeps
            // the value it started with.
            if (word("true"))
                f.portOpen = true;
            else
                return skip(0);
            return true;
        case What::Baud: {
            if (!isNumberStart())
                return skip(0);
            double v = 0;
            if (!number(v))
                return false;
            // As QJsonValue::toInt: a whole number within int's range, else none.
            if (std::trunc(v) == v && v >= double(std::numeric_limits<int>::min()) &&
                v <= double(std::numeric_limits<int>::max()))
                f.baud = int(v);
            // A number that does not fit is no refusal: 9600.5 leaves the field as it was and
            // reading goes on, while 1.152e5 gives 115200.
            return true;
        }
        case What::Reported:
            return *m_p == '{' ? reported(f) : skip(0);
        case What::Time: {
            std::string_view s;
            if (*m_p != '"')
                return skip(0);
            if (!string(s))
                return false;
            // An unreadable time leaves this field invalid but does not make the reading unsure.
            f.time = timeOfText(s);
            return true;
        }
        case What::Other:
            break;
        }
        return skip(0);
    }

    // The report times: every quantity's key once, each a time or not.
    bool reported(StateFields& f) {
        // Entered with m_p on the opening brace, which member() has checked.
        ++m_p; // '{'
        if (!space())
            return false;
        Newest newest;
        if (*m_p != '}') {
            std::uint32_t seen = 0;
            const KeyTable& names = m_keys.reported;
            for (;;) {
                std::string_view name;
                if (!key(name))
                    return false;
                const std::size_t k = names.find(name);
                // Stricter than the top level: an unknown name is refused here, because its time
                // would count in the document reader, which takes every text in the object. The
                // size test comes first so that an unknown name's index is never used as a shift.
                if (k == names.size() || (seen & (1u << k)))
                    return false;
                seen |= 1u << k;
                // Other values are stepped over with depth 1, as they already lie one object deep.
                if (*m_p == '"') {
                    std::string_view s;
                    if (!string(s))
                        return false;
                    newest.add(s);
                } else if (!skip(1)) {
                    return false;
                }
                if (!space())
                    return false;
                if (*m_p == '}')
                    break;
                if (*m_p != ',')
                    return false;
                ++m_p;
            }
        }
        // Both the empty object and the loop's end arrive with m_p still on the brace.
        ++m_p; // '}'
        // The views handed to `newest` point into the payload, which is still there.
        f.lastReport = newest.take();
        return true;
    }

    const Keys& m_keys;
    const char* m_p;
    const char* m_end;
};

// A bit a key in the readers' `seen`.
static_assert(quantities::kCount <= 32);
// The 5 are port, port_open, baud, reported and time; heaters count twice, for readings and set
// points. With 5 positions and 6 end stops that makes 16 + 2 * kHeaters, so 8 heaters are the most
// 32 bits can hold; a shift past them would be undefined.
static_assert(kPositions + kEndStops + 2 * quantities::kHeaters + 5 <= 32);

std::optional<double> number(const QJsonObject& o, const QByteArray& key) {
    // A missing key gives an undefined value, which is no double and so becomes empty.
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isDouble() ? std::optional<double>(v.toDouble()) : std::nullopt;
}

QDateTime timeOfValue(const QJsonValue& v) {
    return v.isString() ? timeOf(v.toString()) : QDateTime();
}

} // namespace

bool StateFields::operator==(const StateFields& o) const {
    return positions == o.positions && heaters == o.heaters && setPoints == o.setPoints &&
           endStops == o.endStops && port == o.port && portOpen == o.portOpen && baud == o.baud &&
           lastReport == o.lastReport && time == o.time;
}

QDateTime timeOf(const QString& text) {
    // Named so that the bytes live until the view over them has been read.
    const QByteArray utf8 = text.toUtf8();
    return timeOfText(std::string_view(utf8.constData(), std::size_t(utf8.size())));
}

QuickState readStateQuickly(const QByteArray& payload) {
    QuickState state;
    state.sure = Quick(payload).read(state.fields);
    // Wipes what was read before the doubt arose, so no half-filled fields leave this function.
    if (!state.sure)
        state.fields = StateFields{};
    return state;
}

// Fails only when the payload is not a JSON object. A single key that is missing or of the wrong
// type just leaves its field empty or at a default.
std::optional<StateFields> readStateByDocument(const QByteArray& payload) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(payload, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    StateFields f;
    // Index k pairs a name with its meaning, as the quick reader does, but here each key is looked
    // up in the parsed object whatever its place in the text.
    for (std::size_t k = 0; k < keys().top.size(); ++k) {
        const Key& key = keys().top[k];
        const QByteArray& name = keys().topNames.name(k);
        const QJsonValue v = o.value(QLatin1String(name));
        switch (key.what) {
        case What::Position:
            f.positions[key.index] = number(o, name);
            break;
        case What::Heater:
            f.heaters[key.index] = number(o, name);
            break;
        case What::SetPoint:
            f.setPoints[key.index] = number(o, name);
            break;
        case What::EndStop:
            f.endStops[key.index] = v.isBool() ? std::optional<bool>(v.toBool()) : std::nullopt;
            break;
        case What::Port:
            f.port = v.toString();
            break;
        case What::PortOpen:
            f.portOpen = v.toBool();
            break;
        case What::Baud:
            // Gives 0 for a missing value, a fraction or a number outside int's range.
            f.baud = v.toInt();
            break;
        case What::Reported: {
            const QJsonObject reported = v.toObject();
            Newest newest;
            std::vector<QByteArray> texts; // what the views in `newest` point into
            texts.reserve(std::size_t(reported.size()));
            for (auto it = reported.begin(); it != reported.end(); ++it) {
                if (!it.value().isString())
                    continue;
                // The encoded text is kept beyond this statement because take(), after the loop,
                // may still read the newest one.
                texts.push_back(it.value().toString().toUtf8());
                newest.add(
                    std::string_view(texts.back().constData(), std::size_t(texts.back().size())));
            }
            f.lastReport = newest.take();
            break;
        }
        case What::Time:
            f.time = timeOfValue(v);
            break;
        case What::Other:
            break;
        }
    }
    return f;
}

std::optional<StateFields> readState(const QByteArray& payload) {
    // Not sure does not mean malformed: only the document reader can reject a payload. One that
    // stops the quick reader, say by an escape in the port's name, is simply read again from the
    // start.
    QuickState quick = readStateQuickly(payload);
    if (quick.sure)
        return std::move(quick.fields);
    return readStateByDocument(payload);
}

} // namespace fleet
