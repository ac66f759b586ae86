/*
 * Turns the table of machine quantities into the topics and JSON configurations that announce a
 * console to Home Assistant. discoveryMessages() walks the list entities() makes from
 * quantities::kQuantities, gives each entry a config topic and, unless removing, a payload, and
 * ends with one event entity. Topics and ids derive from settings.name through discoveryId(), so a
 * removal reaches the announced topics only when called with the same name and discovery prefix.
 * Nothing is published here and no state is kept between calls.
 */
#include "mqtt/Discovery.h"

#include "events/Events.h"
#include "mqtt/Json.h"
#include "mqtt/Topics.h"

namespace mqtt {

namespace {

// "X position", "X set position", "Heater T1", "X min end-stop"
QString entityName(const quantities::Quantity& q) {
    using quantities::Kind;
    // The label is cut out of the JSON key, so it depends on the key's shape: the first character
    // is the axis and, for an end-stop, everything from the third character on is the side. A key
    // x_min gives X and min, hence "X min end-stop".
    const QString key = QString::fromLatin1(jsonKey(q));
    const QString axis = key.left(1).toUpper();
    switch (q.kind) {
    case Kind::Position:
        return axis + QStringLiteral(" position");
    case Kind::SetPosition:
        return axis + QStringLiteral(" set position");
    case Kind::Temperature:
        return QStringLiteral("Heater ") + key.toUpper();
    case Kind::EndStop:
        return axis + QLatin1Char(' ') + key.mid(2) + QStringLiteral(" end-stop");
    }
    return key;
}

// An entity id as Home Assistant forms them: lower-case letters, digits and
// single '_' between them ("cnc_mill_203_x_pos").
QByteArray slug(const QByteArray& id) {
    // A '_' is added only when there is output that does not already end in one, so leading
    // separators vanish and runs shrink to one: "cnc_A--b" becomes "cnc_a_b". Different ids can
    // therefore share a slug; unique_id uses the id before this step.
    QByteArray out;
    for (const char c : id) {
        const char lower = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
        if ((lower >= 'a' && lower <= 'z') || (lower >= '0' && lower <= '9'))
            out += lower;
        else if (!out.isEmpty() && !out.endsWith('_'))
            out += '_';
    }
    // A separator at the end shows itself only once the input is used up: "mill-" is "mill_" here
    // and leaves as "mill".
    while (out.endsWith('_'))
        out.chop(1);
    return out;
}

// One entity to announce, before it has a topic. deviceClass and unit are borrowed pointers whose
// first character is tested later, so "none" is an empty string, not a null pointer.
struct Entity {
    QByteArray key; // the state message's key
    QString name;
    bool binary = false;
    const char* deviceClass = "";
    const char* unit = "";
};

std::vector<Entity> entities() {
    std::vector<Entity> all;
    for (const quantities::Quantity& q : quantities::kQuantities) {
        const quantities::KindRow& kind = quantities::describe(q.kind);
        all.push_back({jsonKey(q), entityName(q), kind.binary, kind.deviceClass, q.unit});
        // A heater's set-point beside it, as a printer's panel shows both.
        if (q.kind != quantities::Kind::Temperature)
            continue;
        // setPointKey() wants the heater's index, which is recovered by comparing addresses. This
        // works only while q is a reference into kQuantities: a copy would match no heater and the
        // set-points would be lost.
        for (size_t h = 0; h < quantities::kHeaters; ++h) {
            if (&quantities::kQuantities[quantities::heater(h)] == &q)
                all.push_back({setPointKey(h), entityName(q) + QStringLiteral(" set-point"), false,
                               kind.deviceClass, q.unit});
        }
    }
    return all;
}

} // namespace

QByteArray discoveryId(const QString& name) {
    QByteArray id;
    for (const char c : name.toUtf8()) {
        // Without the cast a byte above 0x7f would be negative where char is signed, and its hex
        // would be longer than two digits. A space becomes "_20", a tab "_09" through the padding,
        // and '_' itself "_5f", so an escape cannot be confused with a plain underscore.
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
    // An empty setting falls back to the default prefix, since a topic starting with '/' would lie
    // outside the tree Home Assistant listens to.
    const QByteArray prefix = settings.discoveryPrefix.isEmpty()
                                  ? QByteArray(kDiscoveryPrefix)
                                  : settings.discoveryPrefix.toUtf8();
    const QString version = QStringLiteral(CNC_VERSION);
    const JsonObject device = JsonObject()
                                  .strings("identifiers", {QString::fromLatin1(node)})
                                  .string("name", settings.name)
                                  .string("model", QStringLiteral("cnc-console"))
                                  .string("sw_version", version);
    const JsonObject origin = JsonObject()
                                  .string("name", QStringLiteral("cnc-console"))
                                  .string("sw_version", version)
                                  .string("support_url", QStringLiteral(CNC_SUPPORT_URL));
    // A value is available while the console is connected (status) and its
    // values are live (link): otherwise Home Assistant shows "unavailable",
    // not a kept value as if it were now.
    QByteArray availability = "[";
    for (const char* leaf : {kStatusLeaf, kLinkLeaf}) {
        // A size above 1 means something already follows the opening bracket, so the comma goes
        // between entries and not before the first.
        if (availability.size() > 1)
            availability += ", ";
        availability += JsonObject()
                            .string("topic", QString::fromUtf8(settings.topic(leaf)))
                            .string("payload_available", QString::fromLatin1(kOnline))
                            .string("payload_not_available", QString::fromLatin1(kOffline))
                            .text();
    }
    availability += ']';
    std::vector<DiscoveryMessage> messages;
    for (const Entity& e : entities()) {
        const QByteArray id = node + '_' + e.key;
        const QByteArray component = e.binary ? "binary_sensor" : "sensor";
        DiscoveryMessage m;
        // For a machine named "Mill 3" and the key x_pos, node is "cnc_Mill_203" and, with the
        // default prefix, the topic is "homeassistant/sensor/cnc_Mill_203/x_pos/config".
        m.topic = prefix + '/' + component + '/' + node + '/' + e.key + "/config";
        if (!remove) {
            JsonObject config;
            config.string("name", e.name)
                .string("unique_id", QString::fromLatin1(id))
                .string("default_entity_id", QString::fromLatin1(component + '.' + slug(id)))
                .string("object_id", QString::fromLatin1(id)) // Home Assistant before 2025.10
                .string("state_topic", QString::fromUtf8(settings.topic(kStateLeaf)))
                .raw("availability", availability)
                .string("availability_mode", QStringLiteral("all"))
                .object("device", device)
                .object("origin", origin);
            // The key lands in the template as value_json.KEY, so it has to be a plain identifier:
            // a '-' in it would be read as a subtraction.
            const QString key = QString::fromLatin1(e.key);
            if (e.binary) {
                // Never reported: "None", which Home Assistant takes as unknown.
                config
                    .string("value_template",
                            QStringLiteral("{{ None if value_json.%1 is none else "
                                           "('ON' if value_json.%1 else 'OFF') }}")
                                .arg(key))
                    .string("payload_on", QStringLiteral("ON"))
                    .string("payload_off", QStringLiteral("OFF"));
            } else {
                // null (a read-out that shows no number, a set-point never
                // sent) renders "None": Home Assistant takes that as unknown.
                config.string("value_template", QStringLiteral("{{ value_json.%1 }}").arg(key))
                    .string("state_class", QStringLiteral("measurement"));
                // Device class and unit are left out when empty, not sent as empty strings.
                if (*e.deviceClass)
                    config.string("device_class", QString::fromLatin1(e.deviceClass));
                if (*e.unit)
                    config.string("unit_of_measurement", QString::fromUtf8(e.unit));
            }
            m.payload = config.text();
        }
        // Added in both modes: when removing, the payload is still empty, which clears the
        // retained configuration at the broker.
        messages.push_back(std::move(m));
    }
    // The events, for automations: Home Assistant's event entity reads the
    // kind as its event_type; the rest of the message become its attributes.
    DiscoveryMessage eventEntity;
    const QByteArray id = node + "_event";
    eventEntity.topic = prefix + "/event/" + node + "/event/config";
    if (!remove) {
        // Home Assistant accepts only event types listed in the configuration, so the list is
        // taken from the whole of kKindNames.
        QStringList types;
        for (const char* kind : events::kKindNames)
            types << QString::fromLatin1(kind);
        // Unlike the sensors, this entity depends on the status topic alone and stays available
        // while the link is offline. The template copies the message and adds event_type, so kind
        // stays among the attributes.
        eventEntity.payload =
            JsonObject()
                .string("name", QStringLiteral("Events"))
                .string("unique_id", QString::fromLatin1(id))
                .string("default_entity_id", QString::fromLatin1("event." + slug(id)))
                .string("object_id", QString::fromLatin1(id))
                .string("state_topic", QString::fromUtf8(settings.topic(kEventLeaf)))
                .strings("event_types", types)
                .string(
                    "value_template",
                    QStringLiteral("{{ dict(value_json, event_type=value_json.kind) | tojson }}"))
                .string("availability_topic", QString::fromUtf8(settings.topic(kStatusLeaf)))
                .string("payload_available", QString::fromLatin1(kOnline))
                .string("payload_not_available", QString::fromLatin1(kOffline))
                .object("device", device)
                .object("origin", origin)
                .text();
    }
    messages.push_back(std::move(eventEntity));
    return messages;
}

} // namespace mqtt
