/*
 * Resolves a port name to a device path: an entry of that name in the user's ports folder wins,
 * otherwise COM1 to COM15 map to fixed /dev names, and an empty string means neither matched.
 */
#include "serial/PortNames.h"

#include <cstdlib>
#include <sys/stat.h>

namespace serial {

namespace {

struct TableRow {
    int first, last; // COM numbers
    const char* device;
};
constexpr TableRow kDeviceTable[] = {
    {1, 4, "/dev/ttyS"},
    {5, 10, "/dev/ttyUSB"},
    {11, 15, "/dev/ttyACM"},
};

} // namespace

std::string portsDir() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    if (config && *config) {
        base = config;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home ? home : "") + "/.config";
    }
    return base + "/cnc-console/ports";
}

int comNumber(std::string_view name) {
    // No leading zero, so COM07 is not a second spelling of COM7.
    if (name.size() < 4 || name.size() > 5 || name.substr(0, 3) != "COM" || name[3] == '0')
        return 0;
    int n = 0;
    for (char c : name.substr(3)) {
        if (c < '0' || c > '9')
            return 0;
        n = n * 10 + (c - '0');
    }
    return n;
}

bool safeName(std::string_view name) {
    // A NUL would cut the path short at c_str().
    return !name.empty() && name != "." && name != ".." &&
           name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

std::string devicePath(std::string_view name) {
    if (!safeName(name))
        return {};
    const std::string link = portsDir() + "/" + std::string(name);
    struct stat st {};
    // lstat does not follow the link, so a dangling one still wins over the table.
    if (::lstat(link.c_str(), &st) == 0)
        return link;
    const int n = comNumber(name);
    for (const TableRow& row : kDeviceTable) {
        // COM7 gives 7 - 5, /dev/ttyUSB2; 0 matches no row.
        if (n >= row.first && n <= row.last)
            return row.device + std::to_string(n - row.first);
    }
    return {};
}

} // namespace serial
