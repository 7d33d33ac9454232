#pragma once
// The program's HTTP client over libcurl, for the catalogue client, the
// failure reports and the sign-in forward: one easy handle per request,
// released on every path; TLS verification on; http and https only; the
// program's User-Agent; time limits from one Limits record.
//
// Thread contract: every function may be called from any thread at the same
// time; nothing is shared between calls but libcurl's global state, which
// ensureCurlReady() sets up once.

#include "common/error.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sonavell::http {

inline constexpr const char* kUserAgent = "sonavell-desktop/0.1.0";

// How long one request may wait. A server that accepts the connection and
// never answers would otherwise hold its caller (and the page's loading
// overlay) for ever.
struct Limits {
    // Name lookup, TCP and TLS together.
    std::chrono::milliseconds connect { std::chrono::seconds(10) };
    // The request fails when no byte moves, in either direction, for this long.
    std::chrono::milliseconds stall { std::chrono::seconds(30) };
    // The whole request, for a caller that must be done by a given moment
    // (a failure report while the program ends, the sign-in forward).
    std::optional<std::chrono::milliseconds> total {};
};

struct Request {
    std::string method = "GET";
    std::string url;
    // Complete header lines, "Name: value".
    std::vector<std::string> headers;
    std::optional<std::string> body;
    Limits limits {};
};

struct Response {
    long status = 0;
    // Code and reason, "404 Not Found".
    std::string statusLine;
    std::string body;
};

// Whether a status is a success (2xx).
inline bool isSuccess(long status) { return status >= 200 && status < 300; }

// The code and reason of a status header line ("HTTP/2 404" gives "404 Not
// Found"; a reason the server sent is kept); nullopt for other header lines.
std::optional<std::string> statusLineFromHeader(std::string_view line);

// The error a refused request carries: the server's "message" (or "Msg")
// field of a JSON body, else the status line.
Error errorFromReply(const Response& response);

// Sends a request and reads the whole reply within the request's limits. A
// transport failure (a time limit included) is the error; any status is a reply.
ErrorOr<Response> perform(const Request& request);

enum class StreamFailure {
    // The address cannot be requested: malformed, or not http or https.
    Address,
    // The request never got a reply (connect, DNS, TLS...).
    Request,
    // The request could not be built (a multipart form part was refused).
    Build,
    // The reply started but its body could not be read to the end.
    Body,
    // A handler refused; the error is the handler's own.
    Handler,
};

struct StreamError {
    StreamFailure kind;
    Error error;
};

// As perform(), telling a request that got no reply (StreamFailure::Request)
// from a reply whose body could not be read (StreamFailure::Body).
std::expected<Response, StreamError> performDetailed(const Request& request);

// One multipart form part, sent with libcurl's MIME encoder.
struct FormPart {
    std::string name;
    std::string data;
    std::optional<std::string> fileName;
    std::optional<std::string> contentType;
};

// POSTs a multipart form (RFC 7578, libcurl picks the random boundary). A
// long upload is not cut short: the stall limit counts bytes sent as well.
std::expected<Response, StreamError> postForm(
    const std::string& url, std::vector<std::string> headers, const std::vector<FormPart>& parts, const Limits& limits = {});

// A streamed GET for downloads. The callbacks run on the calling thread.
struct StreamHandlers {
    // Called once, before the first body byte (or after the transfer when the
    // body is empty), with the final reply's status, status line and announced
    // length (-1 when none). An error stops the transfer and is returned.
    std::function<ErrorOr<void>(long status, const std::string& statusLine, std::int64_t contentLength)> onReply;
    // Called with body bytes; an error stops the transfer and is returned.
    std::function<ErrorOr<void>(std::span<const char>)> onData;
};

struct StreamOptions {
    // A transfer that receives no bytes for this long fails.
    std::chrono::seconds stallTimeout { 60 };
    std::chrono::milliseconds connectTimeout = Limits {}.connect;
};

std::expected<void, StreamError> streamGet(const std::string& url, const StreamHandlers& handlers, const StreamOptions& options);

// Makes libcurl's global state ready; safe to call any number of times.
void ensureCurlReady();

} // namespace sonavell::http
