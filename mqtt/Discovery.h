#pragma once
// Home Assistant's MQTT discovery, when asked for: one device per console,
// named after the machine, with a sensor per position, set position, heater
// and heater set-point and a binary sensor per end-stop. Every entity reads the JSON state
// message through its value_template and is available only while both the
// status and the link topic say "online" (availability_mode all): a kept value
// is never shown as the machine's now. Home Assistant needs no configuration
// of its own. The
// configurations are retained; removing them publishes each topic empty.
#include "mqtt/MqttOptions.h"
#include "protocol/Quantities.h"

#include <QByteArray>
#include <cstddef>
#include <vector>

namespace mqtt {

inline constexpr const char* kDiscoveryPrefix = "homeassistant";

struct DiscoveryMessage {
    QByteArray topic;   // PREFIX/sensor/NODE/OBJECT/config
    QByteArray payload; // the entity's configuration; empty to remove it
};

// Every entity the console announces: a sensor or binary sensor per state
// topic, one per heater set-point, and the event entity of the event topic.
inline constexpr std::size_t kDiscoveryCount = quantities::kCount + quantities::kHeaters + 1;

// The configurations for `settings` (its name and discovery prefix), or the
// same topics with empty payloads when `remove`.
std::vector<DiscoveryMessage> discoveryMessages(const Settings& settings, bool remove);

// The machine's name as discovery's ids allow it ([A-Za-z0-9_-]): letters,
// digits and '-' stay, every other byte of its UTF-8 becomes _XX (hex), so
// two names never share an id.
QByteArray discoveryId(const QString& name);

} // namespace mqtt
