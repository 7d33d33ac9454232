#pragma once
#include <cstdint>

namespace sonavell::testing {

// A TCP port on 127.0.0.1 that was free a moment ago (bound to port 0, read
// back, released). Prefer letting a server bind port 0 itself when it can.
std::uint16_t freeLoopbackPort();

} // namespace sonavell::testing
