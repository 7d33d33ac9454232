#pragma once
// The local services' HTTP server: the library's request handling, routing
// and replies over the shared buffered connection stream (see
// utilities/http_server/buffered_server.h), listening with a deep backlog.
//
// Connections are not given a thread each. On Linux an idle keep-alive
// connection waits in an epoll set, and a few workers (two per core) take
// connections whose next request has begun to arrive, serve what has
// arrived, and put them back. With one thread per open connection, 64 busy
// SDK clients meant 64 threads taking turns on two cores, and the slowest
// turns set the tail of the reply times. A worker that has to wait for the
// rest of a request first makes sure another worker is free to take ready
// connections, so a slow client never holds the others up. Elsewhere each
// connection is served start to finish on a worker of a growing pool.
//
// Thread contract: as httplib::Server.

#include "utilities/http_server/buffered_server.h"

namespace sonavell::localservices {

class ConnectionServer final : public httpserver::BufferedServer {
public:
    // A request's head must arrive within `requestHeadLimit` of its first byte.
    explicit ConnectionServer(std::chrono::milliseconds requestHeadLimit = httpserver::kStandardRequestHeadLimit);
    ~ConnectionServer() override;

private:
    bool process_and_close_socket(socket_t sock) override;

    class ReadyConnections;
    // Set while the server listens; owned by the library as its task queue.
    ReadyConnections* m_ready = nullptr;
};

} // namespace sonavell::localservices
