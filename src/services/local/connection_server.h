#pragma once
// The local services' HTTP server: the shared event-driven connection server
// (utilities/http_server/connection_server.h) with the standard deadline for
// a request's head.
//
// Thread contract: as httplib::Server.

#include "utilities/http_server/connection_server.h"

#include <chrono>

namespace sonavell::localservices {

class ConnectionServer final : public httpserver::ConnectionServer {
public:
    // A request's head must arrive within `requestHeadLimit` of its first byte.
    explicit ConnectionServer(std::chrono::milliseconds requestHeadLimit = httpserver::kStandardRequestHeadLimit)
        : httpserver::ConnectionServer({ .requestHeadLimit = requestHeadLimit })
    {
    }
};

} // namespace sonavell::localservices
