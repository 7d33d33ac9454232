#include "support/silent_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace sonavell::testing {

namespace {

// A listening socket on 127.0.0.1, port chosen by the system.
int listenOnLoopback(int backlog, std::uint16_t& port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, backlog) != 0)
        return fd;
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

std::string loopbackURL(std::uint16_t port) { return "http://127.0.0.1:" + std::to_string(port); }

} // namespace

SilentServer::SilentServer()
{
    m_listenFd = listenOnLoopback(64, m_port);
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC);
    // The socket listens before the constructor returns, so a client may
    // connect at once; the thread only takes connections off the queue.
    m_thread = std::thread([this] {
        for (;;) {
            pollfd fds[2] = { { m_listenFd, POLLIN, 0 }, { m_wakeFd, POLLIN, 0 } };
            if (::poll(fds, 2, -1) < 0 || fds[1].revents)
                return;
            int connection = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection >= 0) {
                std::lock_guard lock(m_mutex);
                m_connections.push_back(connection);
            }
        }
    });
}

SilentServer::~SilentServer()
{
    std::uint64_t one = 1;
    (void)!::write(m_wakeFd, &one, sizeof one);
    m_thread.join();
    for (int fd : m_connections)
        ::close(fd);
    ::close(m_wakeFd);
    ::close(m_listenFd);
}

std::string SilentServer::url() const { return loopbackURL(m_port); }

int SilentServer::accepted() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_connections.size());
}

UnreachableServer::UnreachableServer()
{
    m_listenFd = listenOnLoopback(0, m_port);
    // Never accepted: these fill the queue, and the system drops later attempts.
    for (int i = 0; i < 4; ++i) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(m_port);
        (void)::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        m_fillers.push_back(fd);
    }
}

UnreachableServer::~UnreachableServer()
{
    for (int fd : m_fillers)
        ::close(fd);
    ::close(m_listenFd);
}

std::string UnreachableServer::url() const { return loopbackURL(m_port); }

} // namespace sonavell::testing
