#pragma once
// The simulator's end of the line: a pseudo-terminal whose slave is linked in
// the console's port folder under the first free COM name from the wanted one
// on, so that the console opens it like any port. The link goes with the object.
#include <string>

namespace sim {

class PtyPort {
public:
    PtyPort() = default;
    PtyPort(const PtyPort&) = delete;
    PtyPort& operator=(const PtyPort&) = delete;
    ~PtyPort();

    // A link that exists and points at a device is taken; a stale one is replaced.
    bool open(const std::string& portsDir, const std::string& wantedName);
    int master() const { return m_master; }
    const std::string& name() const { return m_name; }
    const std::string& symlinkPath() const { return m_link; }
    const std::string& device() const { return m_device; }

private:
    // The slave is not held: a console refuses a device that another process
    // holds. While no console has it open, the master reports a hang-up.
    int m_master = -1;
    std::string m_name;
    std::string m_link;
    std::string m_device;
};

} // namespace sim
