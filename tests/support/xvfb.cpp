#include "support/xvfb.h"

namespace sonavell::testing {

namespace {
constexpr std::chrono::seconds kStartLimit { 20 };

std::string displayOf(const std::string& number)
{
    auto end = number.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : ":" + number.substr(0, end + 1);
}
}

// Xvfb writes the display number once it is ready for clients.
// -noreset: by default the server resets when its last client leaves, and a
// test that connects right after a probe disconnected is refused.
Xvfb::Xvfb()
    : m_server({ "Xvfb", "-displayfd", "3", "-noreset", "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "+extension",
          "RECORD" },
          kStartLimit)
    , m_display(displayOf(m_server.firstLine()))
{
}

} // namespace sonavell::testing
