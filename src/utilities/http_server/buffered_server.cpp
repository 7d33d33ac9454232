#include "utilities/http_server/buffered_server.h"

#include "common/os/sockets.h"

#include <chrono>

namespace sonavell::httpserver {

namespace {

// How often an idle keep-alive connection looks whether the server stops.
constexpr int kIdleSliceMs = 50;

int toMilliseconds(time_t seconds, time_t microseconds)
{
    return static_cast<int>(seconds * 1000 + microseconds / 1000);
}

// A head that two readers could read differently: a proxy in front and this
// server might each take another Host (which site is meant), or another
// length (where this request ends and a smuggled next one begins). The
// library would read the first of each.
bool isAmbiguousHead(const httplib::Request& request)
{
    if (request.get_header_value_count("Host") > 1)
        return true;
    auto lengths = request.headers.equal_range("Content-Length");
    for (auto it = lengths.first; it != lengths.second; ++it) {
        if (it->second != lengths.first->second)
            return true;
    }
    return false;
}

} // namespace

void closeConnection(socket_t sock)
{
    ::shutdown(sock, os::kShutdownBoth);
    os::closeSocket(sock);
}

BufferedServer::BufferedServer(ConnectionOptions options)
    : m_options(options)
{
}

BufferedServer::~BufferedServer() = default;

bool BufferedServer::bindWithDeepBacklog(const std::string& host, int port)
{
    if (!bind_to_port(host, port))
        return false;
    // Listening again on a listening socket only changes its backlog.
    return ::listen(svr_sock_, SOMAXCONN) == 0;
}

int BufferedServer::bindToAnyPortWithDeepBacklog(const std::string& host)
{
    int port = bind_to_any_port(host);
    if (port <= 0)
        return -1;
    return ::listen(svr_sock_, SOMAXCONN) == 0 ? port : -1;
}

std::unique_ptr<ConnectionStream> BufferedServer::openStream(socket_t sock) const
{
    return std::make_unique<ConnectionStream>(sock, toMilliseconds(read_timeout_sec_, read_timeout_usec_),
        toMilliseconds(write_timeout_sec_, write_timeout_usec_), m_options);
}

bool BufferedServer::awaitNextRequest(socket_t sock) const
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(keep_alive_timeout_sec_);
    while (!stopping()) {
        pollfd entry{sock, POLLIN, 0};
        int ready = os::pollSockets(&entry, 1, kIdleSliceMs);
        if (ready < 0 && os::isInterrupted(os::lastSocketError()))
            continue;
        if (ready != 0)
            return ready > 0;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
    }
    return false;
}

BufferedServer::Outcome BufferedServer::serveRequests(ConnectionStream& stream, std::size_t& requestsLeft, Next next)
{
    for (bool first = true; requestsLeft > 0; first = false) {
        if (next == Next::ReturnWhenIdle) {
            // Once a request is answered, the client is rarely quick enough
            // to have sent the next one: asking again would cost a call that
            // the caller's own readiness check makes anyway.
            if (!first && !stream.hasBufferedBytes())
                return Outcome::Idle;
            auto arrival = stream.takeWhatArrived();
            if (arrival == ConnectionStream::Arrival::Idle)
                return Outcome::Idle;
            if (arrival == ConnectionStream::Arrival::Closed)
                return Outcome::Closed;
        } else if (!stream.hasBufferedBytes() && !awaitNextRequest(stream.socket())) {
            return Outcome::Closed;
        }
        stream.beginRequest();
        bool closed = false;
        bool ambiguous = false;
        // The library hands the request to this step once its headers are
        // read, before the body. It offers the step no way to answer; a
        // request without a method is one no route takes, no body is read
        // for, and the library itself answers 400.
        bool served = process_request(stream, requestsLeft == 1, closed, [&](httplib::Request& request) {
            stream.headArrived();
            if (isAmbiguousHead(request)) {
                ambiguous = true;
                request.method.clear();
            }
        });
        served = stream.flush() && served;
        --requestsLeft;
        // A head that came too late may have been answered 400; the client
        // is still sending, and must not start another request here. After
        // an ambiguous head, where the next request starts is unknown.
        if (!served || closed || ambiguous || stream.headMissing())
            return Outcome::Closed;
    }
    return Outcome::Closed;
}

bool BufferedServer::process_and_close_socket(socket_t sock)
{
    auto stream = openStream(sock);
    std::size_t requestsLeft = keep_alive_max_count_;
    serveRequests(*stream, requestsLeft, Next::Wait);
    closeConnection(sock);
    return true;
}

} // namespace sonavell::httpserver
