#pragma once
// The HTTP library's request handling, routing and replies over the shared
// buffered connection stream (see buffered_server.h), listening with a deep
// backlog: the server of the local services and of the development server.
//
// Connections are not given a thread each. On Linux an idle keep-alive
// connection waits in an epoll set, and a few workers (two per core) take
// connections whose next request has begun to arrive, serve what has
// arrived, and put them back. With one thread per open connection, 64 busy
// SDK clients meant 64 threads taking turns on two cores, and the slowest
// turns set the tail of the reply times; and a few hundred idle connections
// held every worker of a fixed pool while new clients waited. A worker that
// has to wait for the rest of a request first makes sure another worker is
// free to take ready connections, so a slow client never holds the others
// up; the options' deadlines bound how long it waits. Elsewhere each
// connection is served start to finish on a worker of a growing pool.
//
// Thread contract: as httplib::Server.

#include "utilities/http_server/buffered_server.h"

namespace sonavell::httpserver {

class ConnectionServer : public BufferedServer {
public:
    explicit ConnectionServer(ConnectionOptions options = {});
    ~ConnectionServer() override;

private:
    bool process_and_close_socket(socket_t sock) override;

    class ReadyConnections;
    // Set while the server listens; owned by the library as its task queue.
    ReadyConnections* m_ready = nullptr;
};

} // namespace sonavell::httpserver
