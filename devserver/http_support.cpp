#include "http_support.h"

#include "bounded_json.h"

#include <cctype>
#include <cstdint>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace sonavell::devserver {

void sendJson(httplib::Response& response, int status, const nlohmann::json& body)
{
    response.status = status;
    response.set_content(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), "application/json");
}

void sendError(httplib::Response& response, int status, std::string_view code, std::string_view message)
{
    sendJson(response, status, { { "Code", code }, { "Msg", message }, { "message", message } });
}

void sendBadRequest(httplib::Response& response, std::string_view message)
{
    sendError(response, 400, "internal.bad_request", message);
}

void sendNotFound(httplib::Response& response, std::string_view message)
{
    sendError(response, 404, "internal.not_found", message);
}

void sendInternalError(httplib::Response& response, const Error& error)
{
    sendError(response, 500, "internal.error", error.message());
}

std::optional<nlohmann::json> jsonObjectBody(const httplib::Request& request, httplib::Response& response)
{
    if (request.body.size() > kMaxJsonBodyBytes) {
        sendError(response, 413, "internal.too_large", "request body too large");
        return std::nullopt;
    }
    auto body = parseBoundedJson(request.body);
    if (!body) {
        sendBadRequest(response,
            body.error() == JsonFault::TooDeep ? "the JSON body is nested too deeply" : "malformed JSON body");
        return std::nullopt;
    }
    if (!body->is_object()) {
        sendBadRequest(response, "the body must be a JSON object");
        return std::nullopt;
    }
    return std::move(*body);
}

ErrorOr<std::optional<std::string>> textField(const nlohmann::json& body, const char* key)
{
    auto it = body.find(key);
    if (it == body.end() || it->is_null())
        return std::optional<std::string> {};
    if (!it->is_string())
        return failf("\"{}\" must be a string", key);
    return std::optional<std::string>(it->get<std::string>());
}

ErrorOr<std::string> requiredText(const nlohmann::json& body, const char* key)
{
    auto value = TRY(textField(body, key));
    if (!value)
        return failf("\"{}\" is required", key);
    return *value;
}

ErrorOr<std::optional<std::int64_t>> integerField(const nlohmann::json& body, const char* key)
{
    auto it = body.find(key);
    if (it == body.end() || it->is_null())
        return std::optional<std::int64_t> {};
    if (!it->is_number_integer()
        || (it->is_number_unsigned() && it->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)))
        return failf("\"{}\" must be a whole number", key);
    return std::optional<std::int64_t>(it->get<std::int64_t>());
}

ErrorOr<std::optional<double>> numberField(const nlohmann::json& body, const char* key)
{
    auto it = body.find(key);
    if (it == body.end() || it->is_null())
        return std::optional<double> {};
    if (!it->is_number())
        return failf("\"{}\" must be a number", key);
    return std::optional<double>(it->get<double>());
}

void discardBody(const httplib::Request& request, const httplib::ContentReader& body)
{
    auto drop = [](const char*, std::size_t) { return true; };
    // The reader's multipart form takes only multipart bodies, its plain
    // form only the others.
    if (request.is_multipart_form_data())
        body([](const httplib::MultipartFormData&) { return true; }, drop);
    else
        body(drop);
}

std::optional<std::string> bearerToken(const httplib::Request& request)
{
    std::string header = request.get_header_value("Authorization");
    constexpr std::string_view scheme = "bearer ";
    if (header.size() <= scheme.size())
        return std::nullopt;
    for (std::size_t i = 0; i < scheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(header[i])) != scheme[i])
            return std::nullopt;
    std::string token = trimmed(std::string_view(header).substr(scheme.size()));
    if (token.empty())
        return std::nullopt;
    return token;
}

std::string trimmed(std::string_view text)
{
    auto length = static_cast<std::int32_t>(text.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    std::int32_t start = 0;
    while (start < length) {
        std::int32_t next = start;
        UChar32 c = 0;
        U8_NEXT(bytes, next, length, c);
        if (c < 0 || !u_isUWhiteSpace(c))
            break;
        start = next;
    }
    std::int32_t end = length;
    while (end > start) {
        std::int32_t previous = end;
        UChar32 c = 0;
        U8_PREV(bytes, start, previous, c);
        if (c < 0 || !u_isUWhiteSpace(c))
            break;
        end = previous;
    }
    return std::string(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
}

std::size_t characterCount(std::string_view text)
{
    auto length = static_cast<std::int32_t>(text.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    std::size_t count = 0;
    for (std::int32_t at = 0; at < length; ++count)
        U8_FWD_1(bytes, at, length);
    return count;
}

} // namespace sonavell::devserver
