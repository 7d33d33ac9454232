#pragma once
// An HTTP server that names every status it sends and bounds how long a
// slow client may take. The library writes the status line itself and calls
// every status it has no name for "Internal Server Error", which would tell a
// client that reads the line (a log, a proxy, a person with curl) the
// opposite of what 209 means here. Its read time-out is per read, so a client
// sending a byte every few seconds keeps a worker for as long as it likes;
// enough of them take every worker. Both are options of the shared buffered
// connection stream (utilities/http_server/buffered_server.h), served by the
// shared event-driven connection server; everything else is the library's.
//
// Thread contract: as httplib::Server.

#include "utilities/http_server/connection_server.h"

#include <chrono>
#include <string_view>

namespace sonavell::devserver {

// The reason phrase this server sends with a status: the standard one, the
// server's own for the non-standard statuses it answers, or empty (a valid,
// if terse, status line) for any other.
std::string_view reasonPhrase(int status);

class NamedStatusServer : public httpserver::ConnectionServer {
public:
    NamedStatusServer();

    // How long a request's line and headers may take, counted from its first
    // byte, and the pace its body must keep; a connection that misses either
    // is closed. Thread contract: before listening starts.
    void setSlowClientLimits(std::chrono::milliseconds headLimit, httpserver::BodyPace bodyPace);
};

} // namespace sonavell::devserver
