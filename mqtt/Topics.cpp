/*
 * Builds the payloads of the topics from report lines, shown values, the port and events, and
 * takes frame messages apart again. Report lines become UTF-8, either one payload each or gathered
 * by FrameMessages into JSON arrays that lie end to end in one buffer. The state message is made
 * in two steps: stateMembers() collects the values and statePayload() adds the time. A reading
 * that is unknown or no finite number becomes null, so the JSON stays valid.
 */
#include "mqtt/Topics.h"

#include "protocol/Cp1251.h"
#include "protocol/ShownBytes.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace mqtt {

// A leaf "state/a/b" gives "a_b"; the 6 is the length of the prefix.
QByteArray jsonKey(const quantities::Quantity& quantity) {
    QByteArray key(quantity.leaf);
    if (key.startsWith("state/"))
        key.remove(0, 6);
    return key.replace('/', '_');
}

QByteArray reportPayload(std::string_view line) {
    QByteArray out;
    appendReportPayload(out, line);
    return out;
}

// Bytes from 0x80 up are read as Windows-1251: 0xC0, the Cyrillic capital A, leaves as the two
// bytes D0 90. One trailing carriage return is taken off, not several.
void appendReportPayload(QByteArray& out, std::string_view line) {
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    // Plain ASCII, as nearly every report is, is UTF-8 already.
    const bool ascii = std::all_of(line.begin(), line.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii)
        out.append(line.data(), static_cast<qsizetype>(line.size()));
    else
        out.append(cp1251::decode(line).toUtf8());
}

void FrameMessages::clear() {
    // A buffer still shared, as by messages waiting to be sent, is left to its other holders, and
    // a new one of the same size is reserved.
    if (m_bytes.isDetached()) {
        m_bytes.resize(0);
    } else {
        const qsizetype size = m_bytes.size();
        m_bytes = QByteArray();
        m_bytes.reserve(size);
    }
    m_messages.clear();
}

// The callback writes one JSON string at the end of the buffer. It runs twice for a line that does
// not fit the open message, so it must do nothing but append.
template <typename Append> void FrameMessages::add(Append append) {
    // The open message ends in ']': the line goes before it.
    if (!m_messages.empty() && m_messages.back().lines < kFrameLines) {
        Message& open = m_messages.back();
        const qsizetype before = m_bytes.size();
        // The closing bracket comes off and is set again behind the new line: ["a"], 5 bytes,
        // becomes ["a", "b"], 10 bytes.
        m_bytes.chop(1);
        m_bytes += ", ";
        append(m_bytes);
        m_bytes += ']';
        if (m_bytes.size() - open.offset <= kFrameBytes) {
            open.length = m_bytes.size() - open.offset;
            ++open.lines;
            return;
        }
        // Too long with this line: cut back to just before the old bracket and closed as it was.
        // The message's length and line count have not been touched yet.
        m_bytes.resize(before - 1);
        m_bytes += ']';
    }
    // The first line is taken whatever its size, so one longer than kFrameBytes makes a message of
    // its own above that limit.
    Message message;
    message.offset = m_bytes.size();
    m_bytes += '[';
    append(m_bytes);
    m_bytes += ']';
    message.length = m_bytes.size() - message.offset;
    message.lines = 1;
    m_messages.push_back(message);
}

void FrameMessages::addLine(std::string_view line) {
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    const bool ascii = std::all_of(line.begin(), line.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) {
        add([&](QByteArray& out) { appendJsonString(out, line); });
        return;
    }
    const QByteArray utf8 = cp1251::decode(line).toUtf8();
    add([&](QByteArray& out) {
        appendJsonString(out, std::string_view(utf8.constData(), size_t(utf8.size())));
    });
}

// Takes queued lines, which reportPayload() has already made UTF-8; decoding them again would turn
// each Cyrillic letter into two wrong ones.
void FrameMessages::addPayload(std::string_view utf8) {
    add([&](QByteArray& out) { appendJsonString(out, utf8); });
}

// Undoes FrameMessages for one message. Bytes that are not valid JSON yield no lines.
std::vector<QByteArray> frameLines(const QByteArray& message) {
    std::vector<QByteArray> lines;
    const QJsonDocument document = QJsonDocument::fromJson(message);
    for (const QJsonValue& line : document.array())
        lines.push_back(line.toString().toUtf8());
    return lines;
}

// Bytes from 0x80 up belong to UTF-8 sequences and pass untouched; only ASCII that shown::plain()
// turns down is rewritten.
QByteArray textPayload(const QByteArray& shown) {
    const auto passed = [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 0x80 || shown::plain(byte);
    };
    if (std::all_of(shown.begin(), shown.end(), passed))
        return shown;
    std::string out;
    out.reserve(std::size_t(shown.size()) + 8);
    for (const char c : shown) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80)
            out += c;
        else
            shown::appendAscii(out, byte);
    }
    return QByteArray::fromStdString(out);
}

QByteArray portPayload(bool open, const QString& name, int baud) {
    return JsonObject().boolean("open", open).string("name", name).integer("baud", baud).text();
}

QByteArray jsonNumber(const QByteArray& text) {
    // JSON's own grammar, with a leading '+' and bare leading zeros allowed
    // as read-outs show them, and spaces around.
    static const QRegularExpression plain(
        QStringLiteral("^\\s*[-+]?(\\d+(\\.\\d*)?|\\.\\d+)([eE][-+]?\\d+)?\\s*$"));
    const QString t = QString::fromUtf8(text);
    if (!plain.match(t).hasMatch())
        return QByteArrayLiteral("null");
    bool ok = false;
    const double value = t.trimmed().toDouble(&ok);
    // Text can fit the pattern and still be too large for a double, as 1e999 is.
    if (!ok || !std::isfinite(value))
        return QByteArrayLiteral("null");
    // The shortest digits that read back as the same double: "+07.50" leaves as 7.5.
    return QByteArray::number(value, 'g', QLocale::FloatingPointShortest);
}

QByteArray setPointKey(std::size_t heater) {
    return jsonKey(quantities::kQuantities[quantities::heater(heater)]) + "_set";
}

JsonObject stateMembers(const StateValues& values) {
    using quantities::Kind;
    const auto shown = [&](size_t i) {
        return i < values.shown.size() ? values.shown[i] : QByteArray(kInitialState);
    };
    // The layout's "0" before a first report is no reading.
    const auto known = [&](size_t i) { return values.reported[i].has_value(); };
    JsonObject members;
    JsonObject texts;
    JsonObject reported;
    for (size_t i = 0; i < kStateTopicCount; ++i) {
        const quantities::Quantity& q = quantities::kQuantities[i];
        if (known(i))
            reported.string(jsonKey(q), values.reported[i]->toUTC().toString(Qt::ISODateWithMs));
        else
            reported.raw(jsonKey(q), "null");
        if (q.kind == Kind::EndStop)
            continue;
        // A shown value that is no number is null here, but its text can still be read under
        // "text".
        members.raw(jsonKey(q), known(i) ? jsonNumber(shown(i)) : QByteArrayLiteral("null"));
        if (known(i))
            texts.string(jsonKey(q), QString::fromUtf8(shown(i)));
        else
            texts.raw(jsonKey(q), "null");
    }
    for (size_t h = 0; h < quantities::kHeaters; ++h) {
        const std::optional<double>& setPoint = values.setPoints[h];
        members.raw(setPointKey(h),
                    setPoint && std::isfinite(*setPoint)
                        ? QByteArray::number(*setPoint, 'g', QLocale::FloatingPointShortest)
                        : QByteArrayLiteral("null"));
    }
    for (size_t i = 0; i < kStateTopicCount; ++i) {
        const quantities::Quantity& q = quantities::kQuantities[i];
        if (q.kind != Kind::EndStop)
            continue;
        // Only "1", with spaces around it allowed, is true; other text from a reported end stop is
        // false.
        if (known(i))
            members.boolean(jsonKey(q), shown(i).trimmed() == "1");
        else
            members.raw(jsonKey(q), "null");
    }
    return members.object("text", texts)
        .object("reported", reported)
        .string("port", values.port)
        .boolean("port_open", values.portOpen)
        .integer("baud", values.baud);
}

// The members come by value, so the time goes into a copy and the caller's object can be sent
// again with another time.
QByteArray statePayload(JsonObject members, const QDateTime& time) {
    return members.string("time", time.toUTC().toString(Qt::ISODateWithMs)).text();
}

QByteArray eventPayload(const events::Event& event) {
    JsonObject members;
    members.string("kind", QString::fromLatin1(events::name(event.kind)));
    // The index is checked before the table is read; an event with no quantity, or one past the
    // table, gets null.
    if (event.quantity && *event.quantity < quantities::kCount)
        members.string("quantity",
                       QString::fromLatin1(quantities::kQuantities[*event.quantity].name));
    else
        members.raw("quantity", "null");
    return members.string("text", event.text)
        .integer("count", event.count)
        .string("time", event.time.toUTC().toString(Qt::ISODateWithMs))
        .text();
}

} // namespace mqtt
