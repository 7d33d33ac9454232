#include "support/session_bus.h"

namespace sonavell::testing {

namespace {
constexpr std::chrono::seconds kStartLimit { 20 };
}

// dbus-daemon prints its address once it accepts connections. Its complaint
// that it may not raise its file limit goes to /dev/null with the rest of its
// output: nothing a test can act on.
SessionBus::SessionBus()
    : m_daemon({ "dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=3" }, kStartLimit)
{
}

} // namespace sonavell::testing
