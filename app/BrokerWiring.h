#pragma once
// Where the publisher meets the main window: the window's report and port
// signals feed it, and its broker status becomes the tooltip of the status
// bar's last panel (whose text stays empty) and a line on standard error
// whenever the connection's state changes. The window knows nothing of MQTT.
#include "mqtt/Publisher.h"

class TForm1;

namespace mqtt {

void attach(Publisher& publisher, TForm1& window);

} // namespace mqtt
