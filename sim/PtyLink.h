#pragma once
// The simulator's end of the line: a pseudo-terminal whose slave is linked in
// the console's port folder under the first free COM name from the wanted one
// on, so that the console opens it like any port. The link goes with the object.
#include <string>

namespace sim {

class PtyLink {
public:
    PtyLink() = default;
    PtyLink(const PtyLink&) = delete;
    PtyLink& operator=(const PtyLink&) = delete;
    ~PtyLink();

    // A link that exists and points at a device is taken; a stale one is replaced.
    bool open(const std::string& portsDir, const std::string& wantedName);
    int master() const { return m_master; }
    const std::string& name() const { return m_name; }
    const std::string& linkPath() const { return m_link; }
    const std::string& device() const { return m_device; }

private:
    int m_master = -1;
    int m_slave = -1; // held so that the line stays up while no console is attached
    std::string m_name;
    std::string m_link;
    std::string m_device;
};

} // namespace sim
