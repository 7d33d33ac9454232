#include "support/ports.h"

#include "common/os/sockets.h"

namespace sonavell::testing {

std::uint16_t freeLoopbackPort()
{
    os::Socket fd = os::openSocket(AF_INET, SOCK_STREAM, 0);
    if (fd == os::kNoSocket)
        return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    std::uint16_t port = 0;
    socklen_t length = sizeof(address);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    os::closeSocket(fd);
    return port;
}

} // namespace sonavell::testing
