#include "services/local/port_finder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sonavell::localservices {

namespace {

bool canListenOn(int port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // The server binds with SO_REUSEADDR too; probing the same way keeps a port
    // in TIME_WAIT usable, as it will be for the server.
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, kLoopbackHost, &address.sin_addr);
    bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 && ::listen(fd, 1) == 0;
    ::close(fd);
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
