#pragma once
#include "common/error.h"

namespace sonavell::localservices {

// The address every local service listens on. The services serve programs and
// plug-in pages on this machine only.
inline constexpr const char* kLoopbackHost = "127.0.0.1";

// The first port of [first, last] on which a listener can be opened on the
// loopback interface, tried upward; the probe's listener is closed at once.
// Error: "no open ports found between <first> and <last>".
ErrorOr<int> findOpenPort(int first, int last);

} // namespace sonavell::localservices
