#pragma once
// The socket calls whose form differs between POSIX sockets and Winsock:
// the socket's type, closing, poll, the last error and its meaning, and
// sending without a SIGPIPE. Everything else (bind, listen, connect, recv,
// getaddrinfo...) has one form on both and is called directly.
//
// Thread contract: any thread.

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#endif

#include <sys/types.h>

#include <cstddef>

namespace sonavell::os {

#ifdef _WIN32
using Socket = SOCKET;
inline const Socket kNoSocket = INVALID_SOCKET;
inline constexpr int kShutdownBoth = SD_BOTH;
#else
using Socket = int;
inline constexpr Socket kNoSocket = -1;
inline constexpr int kShutdownBoth = SHUT_RDWR;
#endif

// Starts the system's socket layer once per process (Winsock needs it before
// any socket call, getaddrinfo included); false when it cannot start. A no-op
// on POSIX. openSocket calls it itself.
bool startSockets();

enum class Blocking { Yes, No };
// A socket never inherited by a child process; kNoSocket on failure.
Socket openSocket(int family, int type, int protocol, Blocking blocking = Blocking::Yes);
int closeSocket(Socket socket);
// Lets a listener bind where a closed connection still waits out its
// TIME_WAIT, but never beside a live listener: SO_REUSEADDR on POSIX;
// on Windows, where SO_REUSEADDR would let two listeners share a port and
// TIME_WAIT never blocks a bind, SO_EXCLUSIVEADDRUSE.
int allowListenerRebind(Socket socket);
// poll() over sockets: the same entries and answer.
int pollSockets(pollfd* entries, std::size_t count, int timeoutMs);

// The error of the calling thread's last failed socket call.
int lastSocketError();
// A call cut short by a signal, to be made again.
bool isInterrupted(int error);
// A call on a non-blocking socket (or a receive that must not wait) that
// would have had to wait.
bool wouldBlock(int error);
// A non-blocking connect that is still under way.
bool isConnectInProgress(int error);

// Receives only what has already arrived: -1 with wouldBlock() when nothing has.
ssize_t receiveWithoutWaiting(Socket socket, char* out, std::size_t bytes);
ssize_t receive(Socket socket, char* out, std::size_t bytes);
// Sends without raising SIGPIPE when the peer has gone.
ssize_t send(Socket socket, const char* bytes, std::size_t count);

} // namespace sonavell::os
