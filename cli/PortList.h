#pragma once
// Where each port name of the list leads, for --list-ports and the tooltips of
// the port list: the name -> serial::devicePath (a link in the port folder, or
// the fixed table) -> whether that device is there now and may be opened. And
// the adapters under /dev/serial/by-id, with the line that links one as a name.
#include <QString>
#include <QStringList>
#include <vector>

namespace ports {

enum class State {
    NoDevice, // the name maps to nothing (the empty name)
    Missing,  // nothing at the device path, or a link that leads nowhere
    NoAccess, // present, but this user may not open it
    Present,
};

struct PortInfo {
    QString name;
    QString device;      // the device path the name leads to; empty for NoDevice
    bool linked = false; // through a link in the port folder
    State state = State::NoDevice;
};

// The port names of the window's list, COM1 to COM15 (without the empty entry).
QStringList portNames();

PortInfo describe(const QString& name);

// One line for a tooltip: "COM4: /dev/pts/3 (ссылка в папке портов), есть".
QString summary(const PortInfo& info);

struct SerialDevice {
    QString path;   // /dev/serial/by-id/usb-...
    QString target; // the device it stands for now, e.g. /dev/ttyUSB0
};

inline constexpr const char* kById = "/dev/serial/by-id";

// The links in `dir`, sorted by name; none when the folder is missing.
std::vector<SerialDevice> serialDevices(const QString& dir = QString::fromLatin1(kById));

// The text with its control characters written as \xHH.
QString printable(const QString& text);
// The whole --list-ports report.
QString report(const QString& byIdDir = QString::fromLatin1(kById));

// `text` as one word for a POSIX shell.
QString shellQuoted(const QString& text);

} // namespace ports
