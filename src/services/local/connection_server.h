#pragma once
// The local services' HTTP server: the library's request handling, routing
// and replies over the shared buffered connection stream (see
// utilities/http_server/buffered_server.h), listening with a deep backlog.
//
// Thread contract: as httplib::Server.

#include "utilities/http_server/buffered_server.h"

namespace sonavell::localservices {

class ConnectionServer final : public httpserver::BufferedServer {
};

} // namespace sonavell::localservices
