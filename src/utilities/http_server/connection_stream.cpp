#include "utilities/http_server/connection_stream.h"

#include "common/os/sockets.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <string_view>

namespace sonavell::httpserver {

namespace {

constexpr std::size_t kReadBufferBytes = 4096;
// A reply larger than this (a file, a download) goes out in pieces of about
// this size instead of being held whole.
constexpr std::size_t kWriteBufferBytes = 64 * 1024;
constexpr std::string_view kStatusLinePrefix = "HTTP/1.1 ";

int pollFor(socket_t sock, short events, int timeoutMs)
{
    pollfd entry{sock, events, 0};
    int ready = 0;
    do {
        ready = os::pollSockets(&entry, 1, timeoutMs);
    } while (ready < 0 && os::isInterrupted(os::lastSocketError()));
    return ready;
}

std::pair<std::string, int> addressOf(bool peer, socket_t sock)
{
    std::pair<std::string, int> result{"", 0};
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

} // namespace

ConnectionStream::ConnectionStream(socket_t sock, int readTimeoutMs, int writeTimeoutMs, ConnectionOptions options)
    : m_sock(sock)
    , m_readTimeoutMs(readTimeoutMs)
    , m_writeTimeoutMs(writeTimeoutMs)
    , m_options(options)
{
}

void ConnectionStream::beginRequest()
{
    m_atStatusLine = true;
    m_bodyStart.reset();
    // Counted from the request's first byte: the wait before it is the
    // keep-alive time's to bound.
    if (m_options.requestHeadLimit)
        m_headDeadline = std::chrono::steady_clock::now() + *m_options.requestHeadLimit;
}

void ConnectionStream::headArrived()
{
    m_headDeadline.reset();
    if (m_options.minimumBodyPace) {
        m_bodyStart = std::chrono::steady_clock::now();
        m_bodyBytes = 0;
    }
}

ConnectionStream::Arrival ConnectionStream::takeWhatArrived()
{
    if (hasBufferedBytes())
        return Arrival::Ready;
    if (m_broken)
        return Arrival::Closed;
    m_readBuffer.resize(kReadBufferBytes);
    ssize_t received = receive(Wait::No);
    bool idle = received < 0 && os::wouldBlock(os::lastSocketError());
    m_readBuffer.resize(received > 0 ? static_cast<std::size_t>(received) : 0);
    m_readOffset = 0;
    if (received > 0)
        return Arrival::Ready;
    return idle ? Arrival::Idle : Arrival::Closed;
}

bool ConnectionStream::flush()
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

bool ConnectionStream::is_readable() const
{
    return hasBufferedBytes() || pollFor(m_sock, POLLIN, readWaitMs()) > 0;
}

bool ConnectionStream::is_writable() const
{
    return !m_writeFailed && pollFor(m_sock, POLLOUT, m_writeTimeoutMs) > 0;
}

ssize_t ConnectionStream::read(char* ptr, size_t size)
{
    if (!hasBufferedBytes()) {
        if (m_broken)
            return -1;
        // Whatever was written so far goes first: a client waiting for
        // "100 Continue" sends its body only once it has it.
        if (!m_writeBuffer.empty() && !flush())
            return -1;
        m_readBuffer.resize(kReadBufferBytes);
        // Bytes already here are taken even past a deadline: the deadlines
        // bound how long the client takes, not how long a handler took
        // between two reads.
        ssize_t received = receive(Wait::No);
        if (received < 0 && os::wouldBlock(os::lastSocketError())) {
            int waitMs = readWaitMs();
            if (waitMs <= 0) {
                m_readBuffer.clear();
                m_broken = true;
                return -1;
            }
            if (m_beforeWaiting)
                m_beforeWaiting();
            if (pollFor(m_sock, POLLIN, waitMs) <= 0) {
                m_readBuffer.clear();
                m_broken = true;
                return -1;
            }
            received = receive(Wait::Yes);
        }
        m_readBuffer.resize(received > 0 ? static_cast<std::size_t>(received) : 0);
        m_readOffset = 0;
        if (received <= 0) {
            m_broken = true;
            return received;
        }
    }
    std::size_t taken = std::min(size, m_readBuffer.size() - m_readOffset);
    std::copy_n(m_readBuffer.data() + m_readOffset, taken, ptr);
    m_readOffset += taken;
    if (m_bodyStart)
        m_bodyBytes += taken;
    return static_cast<ssize_t>(taken);
}

ssize_t ConnectionStream::write(const char* ptr, size_t size)
{
    if (m_writeFailed)
        return -1;
    std::string_view bytes(ptr, size);
    if (m_options.reasonPhrase && m_atStatusLine && bytes.starts_with(kStatusLinePrefix))
        appendStatusLine(bytes);
    else {
        m_atStatusLine = false;
        m_writeBuffer.append(bytes);
    }
    if (m_writeBuffer.size() >= kWriteBufferBytes && !flush())
        return -1;
    return static_cast<ssize_t>(size);
}

void ConnectionStream::appendStatusLine(std::string_view bytes)
{
    auto lineEnd = bytes.find("\r\n");
    int status = 0;
    const char* codeStart = bytes.data() + kStatusLinePrefix.size();
    auto parsed = std::from_chars(codeStart, bytes.data() + std::min(bytes.size(), kStatusLinePrefix.size() + 3), status);
    if (lineEnd == std::string_view::npos || parsed.ec != std::errc{}) {
        m_atStatusLine = false;
        m_writeBuffer.append(bytes);
        return;
    }
    // An interim 100 Continue comes before the response proper.
    m_atStatusLine = status < 200;
    fmt::format_to(std::back_inserter(m_writeBuffer), "{}{} {}", kStatusLinePrefix, status, m_options.reasonPhrase(status));
    m_writeBuffer.append(bytes.substr(lineEnd));
}

void ConnectionStream::get_remote_ip_and_port(std::string& ip, int& port) const
{
    if (!m_peer)
        m_peer = addressOf(true, m_sock);
    std::tie(ip, port) = *m_peer;
}

void ConnectionStream::get_local_ip_and_port(std::string& ip, int& port) const
{
    if (!m_local)
        m_local = addressOf(false, m_sock);
    std::tie(ip, port) = *m_local;
}

ssize_t ConnectionStream::receive(Wait wait)
{
    ssize_t received = 0;
    do {
        received = wait == Wait::Yes ? os::receive(m_sock, m_readBuffer.data(), m_readBuffer.size())
                                     : os::receiveWithoutWaiting(m_sock, m_readBuffer.data(), m_readBuffer.size());
    } while (received < 0 && os::isInterrupted(os::lastSocketError()));
    return received;
}

int ConnectionStream::readWaitMs() const
{
    std::optional<std::chrono::steady_clock::time_point> deadline = m_headDeadline;
    if (!deadline && m_bodyStart) {
        // Each byte buys the time the pace allows for it.
        auto const& pace = *m_options.minimumBodyPace;
        auto earned = std::chrono::milliseconds(m_bodyBytes * 1000 / std::max<std::size_t>(pace.bytesPerSecond, 1));
        deadline = *m_bodyStart + pace.grace + earned;
    }
    if (!deadline)
        return m_readTimeoutMs;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, m_readTimeoutMs));
}

} // namespace sonavell::httpserver
