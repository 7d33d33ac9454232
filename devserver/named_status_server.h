#pragma once
// An HTTP server that names every status it sends. The library writes the
// status line itself and calls every status it has no name for "Internal
// Server Error", which would tell a client that reads the line (a log, a
// proxy, a person with curl) the opposite of what 209 means here. This server
// speaks to its connections through a stream of its own that puts the right
// reason phrase into each status line; everything else is the library's.
//
// Thread contract: as httplib::Server; each connection is served on one of
// its worker threads.

#include <httplib.h>

#include <string_view>

namespace sonavell::devserver {

// The reason phrase this server sends with a status: the standard one, the
// server's own for the non-standard statuses it answers, or empty (a valid,
// if terse, status line) for any other.
std::string_view reasonPhrase(int status);

class NamedStatusServer : public httplib::Server {
private:
    bool process_and_close_socket(socket_t sock) override;

    // Waits until the next request begins to arrive; false when the
    // connection stays idle past the keep-alive time, closes, or the server
    // stops.
    bool awaitNextRequest(socket_t sock, bool bytesBuffered) const;
};

} // namespace sonavell::devserver
