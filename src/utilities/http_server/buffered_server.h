#pragma once
// The HTTP library's server (routing, handlers, replies) speaking to its
// connections through a stream and keep-alive loop of our own, shared by the
// local services and the development server.
//
// The library's own stream asks the kernel whether the socket is readable
// before every read and whether it is writable and still alive before every
// write, looks up both addresses of the connection for every request, and
// sends a reply's head and body separately: about a dozen calls for one small
// request. This stream reads without asking first when bytes are waiting,
// buffers a reply and sends it whole once the request is handled (large
// replies in pieces), and looks each address up once per connection. Its read
// buffer lasts as long as the connection, so pipelined requests keep their
// bytes.
//
// Two things differ between the servers and are options: the reason phrase
// written into each status line (the library calls every status it has no
// name for "Internal Server Error"), and a deadline for a request's line and
// headers (the library's read time-out is per read, so a client sending a
// byte every few seconds would keep a worker for as long as it likes).
//
// The library listens with a backlog of 5 connections; a burst of new
// connections overflows it and the kernel drops their handshakes, to be
// retried a second or more later. bindWithDeepBacklog listens as deep as
// the system allows.
//
// Thread contract: as httplib::Server; a connection is served by one thread
// at a time.

#include "utilities/http_server/buffered_server_options.h"
#include "utilities/http_server/connection_stream.h"

#include <cstddef>
#include <memory>
#include <string>

#include <httplib.h>

namespace sonavell::httpserver {

class BufferedServer : public httplib::Server {
public:
    explicit BufferedServer(ConnectionOptions options = {});
    ~BufferedServer() override;

    // Bind as the library does, then listen with the deepest backlog the
    // system allows. Thread contract: before listening starts.
    bool bindWithDeepBacklog(const std::string& host, int port);
    // The port bound, or -1.
    int bindToAnyPortWithDeepBacklog(const std::string& host);

protected:
    // Thread contract: before listening starts.
    void setConnectionOptions(ConnectionOptions options) { m_options = options; }

    enum class Next {
        // The connection waits for its next request on this thread, up to
        // the keep-alive time.
        Wait,
        // Serve what has arrived and return when no further request is
        // buffered; the caller waits for the connection to become readable.
        ReturnWhenIdle,
    };
    enum class Outcome { Closed, Idle };
    // Serves requests on one connection until it closes, its request count
    // runs out, or (ReturnWhenIdle) no request waits. requestsLeft counts
    // down across calls for the same connection.
    Outcome serveRequests(ConnectionStream& stream, std::size_t& requestsLeft, Next next);
    std::unique_ptr<ConnectionStream> openStream(socket_t sock) const;

    // One thread serves the connection start to finish.
    bool process_and_close_socket(socket_t sock) override;

    bool stopping() const { return svr_sock_ == INVALID_SOCKET; }

private:
    // Waits until the next request begins to arrive; false when the
    // connection stays idle past the keep-alive time, closes, or the server
    // stops.
    bool awaitNextRequest(socket_t sock) const;

    ConnectionOptions m_options;
};

// Shuts the connection down and closes its socket.
void closeConnection(socket_t sock);

} // namespace sonavell::httpserver
