#pragma once
// A private X server for tests that need a display. Xvfb picks a free display
// number itself (-displayfd), so tests running in parallel never collide.
#include <string>
#include <sys/types.h>

namespace sonavell::testing {

class Xvfb {
public:
    // Starts Xvfb with a 1920x1080x24 screen and waits until it accepts
    // connections. ok() is false when Xvfb is missing or failed to start.
    Xvfb();
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    bool ok() const { return !m_display.empty(); }
    // ":N", ready for DISPLAY.
    const std::string& display() const { return m_display; }

private:
    pid_t m_pid = -1;
    std::string m_display;
};

} // namespace sonavell::testing
