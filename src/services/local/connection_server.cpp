#include "services/local/connection_server.h"

#include "common/os/sockets.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace sonavell::localservices {

namespace {

constexpr std::size_t kReadBufferBytes = 4096;
// A reply larger than this (a plug-in's file, a cover) goes out in pieces of
// about this size instead of being held whole.
constexpr std::size_t kWriteBufferBytes = 64 * 1024;
// How often an idle keep-alive connection looks whether the server stops.
constexpr int kIdleSliceMs = 50;

int toMilliseconds(time_t seconds, time_t microseconds)
{
    return static_cast<int>(seconds * 1000 + microseconds / 1000);
}

int pollFor(socket_t sock, short events, int timeoutMs)
{
    pollfd entry{sock, events, 0};
    int ready = 0;
    do {
        ready = os::pollSockets(&entry, 1, timeoutMs);
    } while (ready < 0 && os::isInterrupted(os::lastSocketError()));
    return ready;
}

using Address = std::pair<std::string, int>;

Address addressOf(bool peer, socket_t sock)
{
    Address result{"", 0};
    sockaddr_storage address{};
    socklen_t length = sizeof(address);
    int got = peer ? ::getpeername(sock, reinterpret_cast<sockaddr*>(&address), &length)
                   : ::getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length);
    if (got != 0)
        return result;
    std::array<char, INET6_ADDRSTRLEN> text{};
    if (address.ss_family == AF_INET) {
        auto const& v4 = reinterpret_cast<const sockaddr_in&>(address);
        ::inet_ntop(AF_INET, &v4.sin_addr, text.data(), text.size());
        result.second = ntohs(v4.sin_port);
    } else if (address.ss_family == AF_INET6) {
        auto const& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        ::inet_ntop(AF_INET6, &v6.sin6_addr, text.data(), text.size());
        result.second = ntohs(v6.sin6_port);
    }
    result.first = text.data();
    return result;
}

// One connection's stream. Reads go through a buffer that lasts as long as
// the connection, so pipelined requests keep their bytes. Writes collect in
// a buffer that is sent when the request is handled, when it grows large, and
// before the stream waits for more input (a client waiting for "100 Continue"
// must get it before it sends the body).
class ConnectionStream final : public httplib::Stream {
public:
    ConnectionStream(socket_t sock, int readTimeoutMs, int writeTimeoutMs)
        : m_sock(sock)
        , m_readTimeoutMs(readTimeoutMs)
        , m_writeTimeoutMs(writeTimeoutMs)
    {
    }

    bool hasBufferedBytes() const { return m_readOffset < m_readBuffer.size(); }

    // Sends what the handling of a request wrote. False when the client is gone.
    bool flush()
    {
        std::string_view pending(m_writeBuffer);
        bool sent = true;
        while (!pending.empty()) {
            // The socket blocks; its send time-out (set by the library on
            // accept) bounds a client that stops reading.
            ssize_t written = os::send(m_sock, pending.data(), pending.size());
            if (written < 0 && os::isInterrupted(os::lastSocketError()))
                continue;
            if (written <= 0) {
                sent = false;
                break;
            }
            pending.remove_prefix(static_cast<std::size_t>(written));
        }
        m_writeBuffer.clear();
        m_writeFailed = m_writeFailed || !sent;
        return sent;
    }

    bool is_readable() const override { return hasBufferedBytes() || pollFor(m_sock, POLLIN, m_readTimeoutMs) > 0; }
    bool is_writable() const override { return !m_writeFailed && pollFor(m_sock, POLLOUT, m_writeTimeoutMs) > 0; }

    ssize_t read(char* ptr, size_t size) override
    {
        if (!hasBufferedBytes()) {
            if (!m_writeBuffer.empty() && !flush())
                return -1;
            m_readBuffer.resize(kReadBufferBytes);
            ssize_t received = receive(Wait::No);
            if (received < 0 && os::wouldBlock(os::lastSocketError())) {
                if (pollFor(m_sock, POLLIN, m_readTimeoutMs) <= 0) {
                    m_readBuffer.clear();
                    return -1;
                }
                received = receive(Wait::Yes);
            }
            m_readBuffer.resize(received > 0 ? static_cast<std::size_t>(received) : 0);
            m_readOffset = 0;
            if (received <= 0)
                return received;
        }
        std::size_t taken = std::min(size, m_readBuffer.size() - m_readOffset);
        std::copy_n(m_readBuffer.data() + m_readOffset, taken, ptr);
        m_readOffset += taken;
        return static_cast<ssize_t>(taken);
    }

    ssize_t write(const char* ptr, size_t size) override
    {
        if (m_writeFailed)
            return -1;
        m_writeBuffer.append(ptr, size);
        if (m_writeBuffer.size() >= kWriteBufferBytes && !flush())
            return -1;
        return static_cast<ssize_t>(size);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override
    {
        if (!m_peer)
            m_peer = addressOf(true, m_sock);
        std::tie(ip, port) = *m_peer;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override
    {
        if (!m_local)
            m_local = addressOf(false, m_sock);
        std::tie(ip, port) = *m_local;
    }
    socket_t socket() const override { return m_sock; }

private:
    enum class Wait { Yes, No };
    ssize_t receive(Wait wait)
    {
        ssize_t received = 0;
        do {
            received = wait == Wait::Yes ? os::receive(m_sock, m_readBuffer.data(), m_readBuffer.size())
                                         : os::receiveWithoutWaiting(m_sock, m_readBuffer.data(), m_readBuffer.size());
        } while (received < 0 && os::isInterrupted(os::lastSocketError()));
        return received;
    }

    socket_t m_sock;
    int m_readTimeoutMs;
    int m_writeTimeoutMs;
    std::string m_readBuffer;
    std::size_t m_readOffset = 0;
    std::string m_writeBuffer;
    bool m_writeFailed = false;
    mutable std::optional<Address> m_peer;
    mutable std::optional<Address> m_local;
};

} // namespace

bool ConnectionServer::bindWithDeepBacklog(const std::string& host, int port)
{
    if (!bind_to_port(host, port))
        return false;
    // Listening again on a listening socket only changes its backlog.
    return ::listen(svr_sock_, SOMAXCONN) == 0;
}

bool ConnectionServer::awaitNextRequest(socket_t sock) const
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(keep_alive_timeout_sec_);
    while (svr_sock_ != INVALID_SOCKET) {
        int ready = pollFor(sock, POLLIN, kIdleSliceMs);
        if (ready != 0)
            return ready > 0;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
    }
    return false;
}

bool ConnectionServer::process_and_close_socket(socket_t sock)
{
    ConnectionStream stream(sock, toMilliseconds(read_timeout_sec_, read_timeout_usec_),
        toMilliseconds(write_timeout_sec_, write_timeout_usec_));
    bool served = false;
    for (std::size_t left = keep_alive_max_count_;
        left > 0 && (stream.hasBufferedBytes() || awaitNextRequest(sock)); --left) {
        bool closed = false;
        served = process_request(stream, left == 1, closed, nullptr);
        served = stream.flush() && served;
        if (!served || closed)
            break;
    }
    ::shutdown(sock, os::kShutdownBoth);
    os::closeSocket(sock);
    return served;
}

} // namespace sonavell::localservices
