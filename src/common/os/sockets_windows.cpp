#include "common/os/sockets.h"

#include <climits>

namespace sonavell::os {

namespace {

int clampedLength(std::size_t bytes) { return bytes > INT_MAX ? INT_MAX : static_cast<int>(bytes); }

} // namespace

bool startSockets()
{
    // Once for the whole process; never cleaned up, as sockets may be in use
    // until exit.
    static const bool started = [] {
        WSADATA data {};
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

Socket openSocket(int family, int type, int protocol, Blocking blocking)
{
    if (!startSockets())
        return kNoSocket;
    Socket socket = ::WSASocketW(family, type, protocol, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (socket == kNoSocket || blocking == Blocking::Yes)
        return socket;
    u_long nonBlocking = 1;
    if (::ioctlsocket(socket, FIONBIO, &nonBlocking) != 0) {
        int error = ::WSAGetLastError();
        ::closesocket(socket);
        ::WSASetLastError(error);
        return kNoSocket;
    }
    return socket;
}

int closeSocket(Socket socket) { return ::closesocket(socket); }

int allowListenerRebind(Socket socket)
{
    BOOL yes = TRUE;
    return ::setsockopt(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes), sizeof(yes));
}

int pollSockets(pollfd* entries, std::size_t count, int timeoutMs)
{
    return ::WSAPoll(entries, static_cast<ULONG>(count), timeoutMs);
}

int lastSocketError() { return ::WSAGetLastError(); }

bool isInterrupted(int error) { return error == WSAEINTR; }

bool wouldBlock(int error) { return error == WSAEWOULDBLOCK; }

// Winsock reports a non-blocking connect under way as a call that would block.
bool isConnectInProgress(int error) { return error == WSAEWOULDBLOCK || error == WSAEINPROGRESS; }

ssize_t receiveWithoutWaiting(Socket socket, char* out, std::size_t bytes)
{
    // Winsock has no per-call "don't wait": look first, then receive what is there.
    pollfd entry { socket, POLLIN, 0 };
    int ready = ::WSAPoll(&entry, 1, 0);
    if (ready < 0)
        return -1;
    if (ready == 0) {
        ::WSASetLastError(WSAEWOULDBLOCK);
        return -1;
    }
    return ::recv(socket, out, clampedLength(bytes), 0);
}

ssize_t receive(Socket socket, char* out, std::size_t bytes) { return ::recv(socket, out, clampedLength(bytes), 0); }

// Winsock never raises a signal for a gone peer.
ssize_t send(Socket socket, const char* bytes, std::size_t count)
{
    return ::send(socket, bytes, clampedLength(count), 0);
}

} // namespace sonavell::os
