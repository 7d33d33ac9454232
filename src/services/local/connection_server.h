#pragma once
// The local services' HTTP server: the library's request handling, routing
// and replies, over a connection stream of its own that costs few system
// calls per request. The library's stream asks the kernel whether the socket
// is readable before every read and whether it is writable and still alive
// before every write, looks up both addresses of the connection for every
// request, and sends a reply's head and body separately: about a dozen calls
// for one SDK tick. This stream buffers a reply and sends it whole once the
// request is handled, reads without asking first when bytes are waiting, and
// looks each address up once per connection.
//
// The library also listens with a backlog of 5 connections: a burst of new
// connections (64 SDK clients starting at once) overflowed it, and the kernel
// dropped their handshakes, to be retried a second or more later.
//
// Thread contract: as httplib::Server; each connection is served start to
// finish on one worker of the server's task queue.

#include <string>

#include <httplib.h>

namespace sonavell::localservices {

class ConnectionServer final : public httplib::Server {
public:
    // Binds as the library does, with a listen backlog as deep as the system
    // allows. Thread contract: before listening starts.
    bool bindWithDeepBacklog(const std::string& host, int port);

private:
    bool process_and_close_socket(socket_t sock) override;

    // Waits until the next request begins to arrive; false when the
    // connection stays idle past the keep-alive time, closes, or the server
    // stops.
    bool awaitNextRequest(socket_t sock) const;
};

} // namespace sonavell::localservices
