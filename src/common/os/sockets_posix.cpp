#include "common/os/sockets.h"

#include <unistd.h>

#include <cerrno>

namespace sonavell::os {

bool startSockets() { return true; }

Socket openSocket(int family, int type, int protocol, Blocking blocking)
{
    return ::socket(family, type | SOCK_CLOEXEC | (blocking == Blocking::No ? SOCK_NONBLOCK : 0), protocol);
}

int closeSocket(Socket socket) { return ::close(socket); }

int allowListenerRebind(Socket socket)
{
    int yes = 1;
    return ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
}

int pollSockets(pollfd* entries, std::size_t count, int timeoutMs)
{
    return ::poll(entries, static_cast<nfds_t>(count), timeoutMs);
}

int lastSocketError() { return errno; }

bool isInterrupted(int error) { return error == EINTR; }

bool wouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

bool isConnectInProgress(int error) { return error == EINPROGRESS; }

ssize_t receiveWithoutWaiting(Socket socket, char* out, std::size_t bytes)
{
    return ::recv(socket, out, bytes, MSG_DONTWAIT);
}

ssize_t receive(Socket socket, char* out, std::size_t bytes) { return ::recv(socket, out, bytes, 0); }

ssize_t send(Socket socket, const char* bytes, std::size_t count) { return ::send(socket, bytes, count, MSG_NOSIGNAL); }

} // namespace sonavell::os
