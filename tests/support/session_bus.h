#pragma once
// A private D-Bus session bus for tests: a dbus-daemon of its own, so tests
// never see (or disturb) the desktop's bus and never leave one behind.
#include "support/reporting_child.h"

#include <string>

namespace sonavell::testing {

class SessionBus {
public:
    // Starts dbus-daemon and waits until it has printed its address, which it
    // does once it accepts connections. ok() is false when it could not start.
    SessionBus();
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    bool ok() const { return !address().empty(); }
    // Ready for DBUS_SESSION_BUS_ADDRESS.
    const std::string& address() const { return m_daemon.firstLine(); }

private:
    ReportingChild m_daemon;
};

} // namespace sonavell::testing
