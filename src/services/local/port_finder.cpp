#include "services/local/port_finder.h"

#include "common/os/sockets.h"

namespace sonavell::localservices {

namespace {

bool canListenOn(int port)
{
    os::Socket fd = os::openSocket(AF_INET, SOCK_STREAM, 0);
    if (fd == os::kNoSocket)
        return false;
    // The server binds with the same options; probing the same way keeps a
    // port in TIME_WAIT usable, as it will be for the server.
    os::allowListenerRebind(fd);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, kLoopbackHost, &address.sin_addr);
    bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 && ::listen(fd, 1) == 0;
    os::closeSocket(fd);
    return ok;
}

} // namespace

ErrorOr<int> findOpenPort(int first, int last)
{
    for (int port = first; port <= last; ++port) {
        if (canListenOn(port))
            return port;
    }
    return failf("no open ports found between {} and {}", first, last);
}

} // namespace sonavell::localservices
