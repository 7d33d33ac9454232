#pragma once
// A private D-Bus session bus for tests: a dbus-daemon of its own, so tests
// never see (or disturb) the desktop's bus and never leave one behind.
#include <string>
#include <sys/types.h>

namespace sonavell::testing {

class SessionBus {
public:
    // Starts dbus-daemon and waits until it has printed its address, which it
    // does once it accepts connections. ok() is false when it could not start.
    SessionBus();
    ~SessionBus();
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    bool ok() const { return !m_address.empty(); }
    // Ready for DBUS_SESSION_BUS_ADDRESS.
    const std::string& address() const { return m_address; }

private:
    pid_t m_pid = -1;
    std::string m_address;
};

} // namespace sonavell::testing
