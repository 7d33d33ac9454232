#pragma once
// What differs between the servers that share the buffered connection
// stream (see buffered_server.h).

#include <chrono>
#include <cstddef>
#include <optional>
#include <string_view>

namespace sonavell::httpserver {

using ReasonPhrase = std::string_view (*)(int status);

// Time enough for any client on this machine to send a request's head; a
// client sending a byte at a time keeps a worker no longer than this.
inline constexpr std::chrono::milliseconds kStandardRequestHeadLimit{5000};

// A body has `grace` to begin, and from then on must arrive at
// `bytesPerSecond` on average, counted from the end of the request's head.
struct BodyPace {
    std::chrono::milliseconds grace{0};
    std::size_t bytesPerSecond = 0;
};

struct ConnectionOptions {
    // When set, each response's status line carries this phrase.
    ReasonPhrase reasonPhrase = nullptr;
    // When set, a request's line and headers must arrive within this time of
    // its first byte, or the connection is closed. The body is not counted.
    std::optional<std::chrono::milliseconds> requestHeadLimit;
    // When set, a request's body must keep up this pace, or the connection
    // is closed: the read time-out alone lets a client send a byte every few
    // seconds and keep a worker for as long as its body lasts.
    std::optional<BodyPace> minimumBodyPace;
};

} // namespace sonavell::httpserver
