#pragma once
// Connectivity probe: can this machine reach the API server? It opens a TCP
// connection to the host and port of the current environment's API server
// and closes it at once; nothing is sent. A probe to a public DNS resolver
// would answer "offline" on networks that block outbound DNS even though the
// API server is reachable.
//
// Thread contract: stateless; any number of threads may probe at once. A probe
// blocks its caller for at most about the time-out (plus the name look-up).

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/error.h"

namespace sonavell::internet {

inline constexpr std::chrono::milliseconds kProbeTimeout { 2000 };

struct ProbeTarget {
    std::string host;
    std::uint16_t port = 0;
};

// Host and port of an http:// or https:// base address (default ports 80 and
// 443; an IPv6 literal in brackets is accepted).
ErrorOr<ProbeTarget> ProbeTargetFromURL(std::string_view url);

// Probes the current environment's API server.
bool CheckInternetConnection();

// Probes any target; for tests and for callers that know their server.
bool CheckInternetConnection(const ProbeTarget& target, std::chrono::milliseconds timeout = kProbeTimeout);

} // namespace sonavell::internet
