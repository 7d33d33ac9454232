#pragma once
// What this machine listens on: read from /proc/net/tcp{,6}, or on Windows
// from the system's table of TCP listeners (IPv4 only).
#include <string>
#include <vector>

namespace sonavell::testing {

// Local addresses of the listening TCP sockets on `port`, in /proc's hex form
// ("0100007F" is 127.0.0.1, "00000000" every interface).
std::vector<std::string> listeningAddresses(int port);

} // namespace sonavell::testing
