/*
 * Builds the Home Assistant configuration messages as concatenated JSON text, one for each entry
 * of the quantities table. The machine's name becomes an id that goes into the topics and entity
 * ids, and JSON common to all entities is built once before the loop. Nothing is sent or
 * remembered here: the result depends on the arguments and the table.
 */
#include "mqtt/Discovery.h"

#include "mqtt/Topics.h"

namespace mqtt {

namespace {

// Multi-byte UTF-8 can be copied byte by byte, since its bytes are above 0x7f and never equal a
// quote or a backslash.
QByteArray quoted(const QByteArray& utf8) {
    QByteArray out = "\"";
    for (const char c : utf8) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + '"';
}

// "X position", "X set position", "Heater T1", "X min end-stop"
QByteArray entityName(const quantities::Quantity& q) {
    using quantities::Kind;
    // For a key like x_min, left(1) gives the axis "X" and mid(2) skips the separator to give
    // "min".
    const QByteArray key = jsonKey(q);
    const QByteArray axis = key.left(1).toUpper();
    switch (q.kind) {
    case Kind::Position:
        return axis + " position";
    case Kind::SetPosition:
        return axis + " set position";
    case Kind::Temperature:
        return "Heater " + key.toUpper();
    case Kind::EndStop:
        return axis + ' ' + key.mid(2) + " end-stop";
    }
    return key;
}

} // namespace

// "Mill 2" becomes "Mill_202": the space is 0x20, and the 2 stays. '_' is itself escaped, as _5f,
// or the names "a " and "a_20" would share an id.
QByteArray discoveryId(const QString& name) {
    QByteArray id;
    for (const char c : name.toUtf8()) {
        // Plain char may be signed; a byte above 0x7f must not reach the hex conversion as a
        // negative number.
        const auto u = static_cast<unsigned char>(c);
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-')
            id += c;
        else
            id += '_' + QByteArray::number(u, 16).rightJustified(2, '0');
    }
    return id;
}

std::vector<DiscoveryMessage> discoveryMessages(const Settings& settings, bool remove) {
    const QByteArray node = "cnc_" + discoveryId(settings.name);
    const QByteArray prefix = settings.discoveryPrefix.isEmpty()
                                  ? QByteArray(kDiscoveryPrefix)
                                  : settings.discoveryPrefix.toUtf8();
    const QByteArray device = "{\"identifiers\": [" + quoted(node) +
                              "], \"name\": " + quoted(settings.name.toUtf8()) +
                              ", \"model\": \"cnc-console\"}";
    // Starts with a comma and leaves the object open: it follows object_id, and the template
    // fields and closing brace come after it.
    const QByteArray common = ", \"state_topic\": " + quoted(settings.topic(kStateLeaf)) +
                              ", \"availability_topic\": " + quoted(settings.topic(kStatusLeaf)) +
                              ", \"payload_available\": \"" + kOnline +
                              "\", \"payload_not_available\": \"" + kOffline +
                              "\", \"device\": " + device;
    std::vector<DiscoveryMessage> messages;
    for (const quantities::Quantity& q : quantities::kQuantities) {
        const bool endStop = q.kind == quantities::Kind::EndStop;
        const QByteArray key = jsonKey(q);
        const QByteArray id = node + '_' + key;
        DiscoveryMessage m;
        // Built the same way for a removal, which must hit the very topics published before. A
        // changed name or prefix gives other topics, so removal needs the old settings.
        m.topic =
            prefix + (endStop ? "/binary_sensor/" : "/sensor/") + node + '/' + key + "/config";
        if (!remove) {
            m.payload = "{\"name\": " + quoted(entityName(q)) + ", \"unique_id\": " + quoted(id) +
                        ", \"object_id\": " + quoted(id) + common;
            // The template tests truth, so a null value renders OFF here, not unknown.
            if (endStop) {
                m.payload += ", \"value_template\": \"{{ 'ON' if value_json." + key +
                             " else 'OFF' }}\", \"payload_on\": \"ON\", \"payload_off\": \"OFF\"";
            } else {
                // null (a read-out that shows no number) renders "None":
                // Home Assistant takes that as unknown.
                m.payload += ", \"value_template\": \"{{ value_json." + key +
                             " }}\", \"state_class\": \"measurement\"";
                if (q.kind == quantities::Kind::Temperature)
                    m.payload += ", \"device_class\": \"temperature\"";
                // An empty unit leaves the field out; the pointer itself must not be null.
                if (*q.unit)
                    m.payload += ", \"unit_of_measurement\": \"" + QByteArray(q.unit) + '"';
            }
            m.payload += '}';
        }
        messages.push_back(std::move(m));
    }
    return messages;
}

} // namespace mqtt
