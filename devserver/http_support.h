#pragma once
// Small helpers every route shares: JSON replies, the error body, reading a
// JSON request body, and reading typed fields out of it.

#include "common/error.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace sonavell::devserver {

// JSON bodies are small records; anything bigger is refused before parsing.
constexpr std::size_t kMaxJsonBodyBytes = 1024 * 1024;

void sendJson(httplib::Response& response, int status, const nlohmann::json& body);
// {"Code": code, "Msg": message, "message": message}: the page reads "Msg" on
// registration and "message" elsewhere.
void sendError(httplib::Response& response, int status, std::string_view code, std::string_view message);
void sendBadRequest(httplib::Response& response, std::string_view message);
void sendNotFound(httplib::Response& response, std::string_view message);
void sendInternalError(httplib::Response& response, const Error& error);

// The body as a JSON object; on failure the 4xx reply is already sent.
std::optional<nlohmann::json> jsonObjectBody(const httplib::Request& request, httplib::Response& response);

// Field readers: absent or null gives nullopt; a wrong type is an error naming the key.
ErrorOr<std::optional<std::string>> textField(const nlohmann::json& body, const char* key);
ErrorOr<std::string> requiredText(const nlohmann::json& body, const char* key);
ErrorOr<std::optional<std::int64_t>> integerField(const nlohmann::json& body, const char* key);
ErrorOr<std::optional<double>> numberField(const nlohmann::json& body, const char* key);

// Reads and drops the body of a request that a streaming route refuses
// before reading it, so the connection can carry the next request.
void discardBody(const httplib::Request& request, const httplib::ContentReader& body);

// The bearer token of the "Authorization" header, if any.
std::optional<std::string> bearerToken(const httplib::Request& request);

// Without the white space (as Unicode defines it) at either end.
std::string trimmed(std::string_view text);
// Characters (Unicode code points) of UTF-8 text; each ill-formed byte
// counts as one.
std::size_t characterCount(std::string_view text);

} // namespace sonavell::devserver
