#pragma once
// A private X server for tests that need a display. Xvfb picks a free display
// number itself (-displayfd), so tests running in parallel never collide.
#include "support/reporting_child.h"

#include <string>

namespace sonavell::testing {

class Xvfb {
public:
    // Starts Xvfb with a 1920x1080x24 screen and waits until it accepts
    // connections. ok() is false when Xvfb is missing or failed to start.
    Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    bool ok() const { return !m_display.empty(); }
    // ":N", ready for DISPLAY.
    const std::string& display() const { return m_display; }

private:
    ReportingChild m_server;
    std::string m_display;
};

} // namespace sonavell::testing
