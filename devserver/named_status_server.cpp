#include "named_status_server.h"

#include "common/http_status.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>

#include <fmt/format.h>

namespace sonavell::devserver {

namespace {

constexpr std::size_t kReadBufferBytes = 4096;
// How often an idle keep-alive connection looks whether the server stops.
constexpr int kIdleSliceMs = 50;
constexpr std::string_view kStatusLinePrefix = "HTTP/1.1 ";

int toMilliseconds(time_t seconds, time_t microseconds)
{
    return static_cast<int>(seconds * 1000 + microseconds / 1000);
}

int pollFor(socket_t sock, short events, int timeoutMs)
{
    pollfd entry { sock, events, 0 };
    int ready = 0;
    do {
        ready = ::poll(&entry, 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    return ready;
}

void addressOf(bool peer, socket_t sock, std::string& ip, int& port)
{
    sockaddr_storage address {};
    socklen_t length = sizeof(address);
    int got = peer ? ::getpeername(sock, reinterpret_cast<sockaddr*>(&address), &length)
                   : ::getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length);
    if (got != 0)
        return;
    std::array<char, INET6_ADDRSTRLEN> text {};
    if (address.ss_family == AF_INET) {
        auto const& v4 = reinterpret_cast<const sockaddr_in&>(address);
        ::inet_ntop(AF_INET, &v4.sin_addr, text.data(), text.size());
        port = ntohs(v4.sin_port);
    } else if (address.ss_family == AF_INET6) {
        auto const& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        ::inet_ntop(AF_INET6, &v6.sin6_addr, text.data(), text.size());
        port = ntohs(v6.sin6_port);
    }
    ip = text.data();
}

// One connection's stream: reads through a buffer that lasts as long as the
// connection (so pipelined requests keep their bytes), stops reading a
// request's head at its deadline, and writes each response's status line with
// this server's reason phrase.
class ConnectionStream final : public httplib::Stream {
public:
    ConnectionStream(socket_t sock, int readTimeoutMs, int writeTimeoutMs)
        : m_sock(sock)
        , m_readTimeoutMs(readTimeoutMs)
        , m_writeTimeoutMs(writeTimeoutMs)
    {
    }

    // The next write begins a response.
    void beginResponse() { m_atStatusLine = true; }
    bool hasBufferedBytes() const { return m_readOffset < m_readBuffer.size(); }

    // Reads of the coming request's line and headers end at the deadline.
    void limitHeadUntil(std::chrono::steady_clock::time_point deadline) { m_headDeadline = deadline; }
    void headArrived() { m_headDeadline.reset(); }
    // The last request's head did not arrive whole (too late, or unreadable).
    bool headMissing() const { return m_headDeadline.has_value(); }

    bool is_readable() const override { return hasBufferedBytes() || pollFor(m_sock, POLLIN, readWaitMs()) > 0; }
    bool is_writable() const override { return pollFor(m_sock, POLLOUT, m_writeTimeoutMs) > 0; }

    ssize_t read(char* ptr, size_t size) override
    {
        if (!hasBufferedBytes()) {
            int waitMs = readWaitMs();
            if (waitMs <= 0 || pollFor(m_sock, POLLIN, waitMs) <= 0)
                return -1;
            m_readBuffer.resize(kReadBufferBytes);
            ssize_t received = 0;
            do {
                received = ::recv(m_sock, m_readBuffer.data(), m_readBuffer.size(), 0);
            } while (received < 0 && errno == EINTR);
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
        std::string_view bytes(ptr, size);
        if (m_atStatusLine && bytes.starts_with(kStatusLinePrefix)) {
            auto lineEnd = bytes.find("\r\n");
            int status = 0;
            auto codeStart = bytes.data() + kStatusLinePrefix.size();
            auto parsed = std::from_chars(codeStart, bytes.data() + std::min(bytes.size(), kStatusLinePrefix.size() + 3), status);
            if (lineEnd != std::string_view::npos && parsed.ec == std::errc {}) {
                // An interim 100 Continue comes before the response proper.
                m_atStatusLine = status < 200;
                std::string line = fmt::format("{}{} {}", kStatusLinePrefix, status, reasonPhrase(status));
                if (!sendAll(line) || !sendAll(bytes.substr(lineEnd)))
                    return -1;
                return static_cast<ssize_t>(size);
            }
        }
        m_atStatusLine = false;
        return sendAll(bytes) ? static_cast<ssize_t>(size) : -1;
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override { addressOf(true, m_sock, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { addressOf(false, m_sock, ip, port); }
    socket_t socket() const override { return m_sock; }

private:
    // The read time-out, cut short by the head's deadline while the head is
    // still arriving.
    int readWaitMs() const
    {
        if (!m_headDeadline)
            return m_readTimeoutMs;
        auto left = std::chrono::ceil<std::chrono::milliseconds>(*m_headDeadline - std::chrono::steady_clock::now());
        return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, m_readTimeoutMs));
    }

    bool sendAll(std::string_view bytes)
    {
        while (!bytes.empty()) {
            if (!is_writable())
                return false;
            ssize_t sent = ::send(m_sock, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent < 0 && errno == EINTR)
                continue;
            if (sent <= 0)
                return false;
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        }
        return true;
    }

    socket_t m_sock;
    int m_readTimeoutMs;
    int m_writeTimeoutMs;
    std::string m_readBuffer;
    std::size_t m_readOffset = 0;
    bool m_atStatusLine = true;
    std::optional<std::chrono::steady_clock::time_point> m_headDeadline;
};

} // namespace

std::string_view reasonPhrase(int status)
{
    // Registration answers 209 for an email that is taken.
    if (status == 209)
        return "Conflict";
    return standardReasonPhrase(status);
}

bool NamedStatusServer::awaitNextRequest(socket_t sock, bool bytesBuffered) const
{
    if (bytesBuffered)
        return true;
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

bool NamedStatusServer::process_and_close_socket(socket_t sock)
{
    ConnectionStream stream(sock, toMilliseconds(read_timeout_sec_, read_timeout_usec_),
        toMilliseconds(write_timeout_sec_, write_timeout_usec_));
    bool served = false;
    for (std::size_t left = keep_alive_max_count_; left > 0 && awaitNextRequest(sock, stream.hasBufferedBytes()); --left) {
        stream.beginResponse();
        // Counted from the request's first byte: the wait before it is the
        // keep-alive time's to bound.
        stream.limitHeadUntil(std::chrono::steady_clock::now() + m_requestHeadLimit);
        bool closed = false;
        // The library hands the request to this step once its headers are
        // read, before the body.
        served = process_request(stream, left == 1, closed, [&stream](httplib::Request&) { stream.headArrived(); });
        // A head that came too late may have been answered 400; the client
        // is still sending, and must not start another request here.
        if (!served || closed || stream.headMissing())
            break;
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return served;
}

} // namespace sonavell::devserver
