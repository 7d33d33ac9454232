#include "support/loopback_connection.h"

#ifndef _WIN32
#include <fcntl.h>
#endif

#include <cstdint>
#include <utility>

namespace sonavell::testing {
namespace {

sockaddr_in loopback(int port)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

bool makeBlocking(os::Socket socket)
{
#ifdef _WIN32
    u_long nonBlocking = 0;
    return ::ioctlsocket(socket, FIONBIO, &nonBlocking) == 0;
#else
    int flags = ::fcntl(socket, F_GETFL);
    return flags >= 0 && ::fcntl(socket, F_SETFL, flags & ~O_NONBLOCK) == 0;
#endif
}

} // namespace

LoopbackConnection::LoopbackConnection(int port, std::chrono::milliseconds receiveLimit)
    : m_socket(os::openSocket(AF_INET, SOCK_STREAM, 0))
{
    if (m_socket == os::kNoSocket)
        return;
    setReceiveLimit(receiveLimit);
    auto address = loopback(port);
    m_connected = ::connect(m_socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

LoopbackConnection::LoopbackConnection(Started, int port)
    : m_socket(os::openSocket(AF_INET, SOCK_STREAM, 0, os::Blocking::No))
{
    if (m_socket == os::kNoSocket)
        return;
    auto address = loopback(port);
    ::connect(m_socket, reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

LoopbackConnection::LoopbackConnection(LoopbackConnection&& other) noexcept
    : m_socket(std::exchange(other.m_socket, os::kNoSocket))
    , m_connected(std::exchange(other.m_connected, false))
{
}

LoopbackConnection::~LoopbackConnection()
{
    if (m_socket != os::kNoSocket)
        os::closeSocket(m_socket);
}

bool LoopbackConnection::finishConnecting(std::chrono::milliseconds within)
{
    pollfd entry { m_socket, POLLOUT, 0 };
    int error = 0;
    socklen_t length = sizeof error;
    m_connected = os::pollSockets(&entry, 1, static_cast<int>(within.count())) == 1
        && ::getsockopt(m_socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) == 0 && error == 0
        && makeBlocking(m_socket);
    if (m_connected)
        setReceiveLimit(std::chrono::seconds(10));
    return m_connected;
}

void LoopbackConnection::setReceiveLimit(std::chrono::milliseconds limit)
{
#ifdef _WIN32
    DWORD milliseconds = static_cast<DWORD>(limit.count());
    ::setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&milliseconds), sizeof milliseconds);
#else
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit);
    timeval value { static_cast<time_t>(seconds.count()),
        static_cast<suseconds_t>(std::chrono::duration_cast<std::chrono::microseconds>(limit - seconds).count()) };
    ::setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value);
#endif
}

bool LoopbackConnection::send(std::string_view text)
{
    while (m_connected && !text.empty()) {
        auto sent = os::send(m_socket, text.data(), text.size());
        if (sent <= 0)
            return false;
        text.remove_prefix(static_cast<std::size_t>(sent));
    }
    return m_connected;
}

std::string LoopbackConnection::receiveSome()
{
    char chunk[16384];
    auto got = m_connected ? os::receive(m_socket, chunk, sizeof chunk) : -1;
    return got > 0 ? std::string(chunk, static_cast<std::size_t>(got)) : std::string();
}

std::string LoopbackConnection::receiveUntil(std::string_view wanted)
{
    std::string received;
    while (received.find(wanted) == std::string::npos) {
        auto more = receiveSome();
        if (more.empty())
            break;
        received += more;
    }
    return received;
}

std::string LoopbackConnection::receiveAll()
{
    std::string received;
    for (std::string more; !(more = receiveSome()).empty();)
        received += more;
    return received;
}

bool LoopbackConnection::closedByServer()
{
    char byte;
    return m_connected && os::receive(m_socket, &byte, 1) == 0;
}

bool LoopbackConnection::openAndSilent()
{
    char byte;
    return m_connected && os::receiveWithoutWaiting(m_socket, &byte, 1) < 0 && os::wouldBlock(os::lastSocketError());
}

std::vector<LoopbackConnection> connectBurst(int port, int count)
{
    std::vector<LoopbackConnection> started;
    for (int i = 0; i < count; ++i)
        started.push_back(LoopbackConnection(LoopbackConnection::Started {}, port));
    std::vector<LoopbackConnection> established;
    for (auto& connection : started) {
        if (connection.finishConnecting(std::chrono::milliseconds(500)))
            established.push_back(std::move(connection));
    }
    return established;
}

} // namespace sonavell::testing
