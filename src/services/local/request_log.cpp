#include "services/local/request_log.h"

#include <iterator>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <simdjson.h>

namespace sonavell::localservices {

namespace {

// UTC with nanoseconds. Computed from the calendar directly: the C library's
// time conversions take a process-wide lock, one per request.
std::string rfc3339Nano(std::chrono::system_clock::time_point at)
{
    using namespace std::chrono;
    auto day = floor<days>(at);
    year_month_day date{day};
    hh_mm_ss time{duration_cast<nanoseconds>(at - day)};
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:09}Z", static_cast<int>(date.year()),
        static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), time.hours().count(),
        time.minutes().count(), time.seconds().count(), time.subseconds().count());
}

bool isSignInCallback(const std::string& path)
{
    return path.starts_with("/auth/") && path.ends_with("/callback");
}

// Appends `text` as a JSON string the way the JSON library writes one:
// short escapes for quote, backslash, \b \f \n \r \t, \u00xx for the other
// control characters, everything else as it is. Text that is not UTF-8 (a
// client may send anything in a header) goes through the library itself,
// which puts U+FFFD in place of each bad sequence.
void appendJsonString(fmt::memory_buffer& out, std::string_view text)
{
    if (!simdjson::validate_utf8(text.data(), text.size())) {
        out.append(nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        return;
    }
    out.push_back('"');
    for (char c : text) {
        switch (c) {
        case '"':
            out.append(std::string_view("\\\""));
            break;
        case '\\':
            out.append(std::string_view("\\\\"));
            break;
        case '\b':
            out.append(std::string_view("\\b"));
            break;
        case '\f':
            out.append(std::string_view("\\f"));
            break;
        case '\n':
            out.append(std::string_view("\\n"));
            break;
        case '\r':
            out.append(std::string_view("\\r"));
            break;
        case '\t':
            out.append(std::string_view("\\t"));
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20)
                fmt::format_to(std::back_inserter(out), "\\u{:04x}", static_cast<unsigned>(c));
            else
                out.push_back(c);
        }
    }
    out.push_back('"');
}

std::string_view loggableURIText(const httplib::Request& request)
{
    if (isSignInCallback(request.path))
        return request.path;
    return request.target.empty() ? request.path : request.target;
}

} // namespace

std::string loggableURI(const httplib::Request& request)
{
    return std::string(loggableURIText(request));
}

std::string humanDuration(std::chrono::nanoseconds duration)
{
    auto ns = static_cast<double>(duration.count());
    if (ns < 1e3)
        return fmt::format("{}ns", duration.count());
    if (ns < 1e6)
        return fmt::format("{:g}µs", ns / 1e3);
    if (ns < 1e9)
        return fmt::format("{:g}ms", ns / 1e6);
    return fmt::format("{:g}s", ns / 1e9);
}

std::string formatRequestLogLine(const httplib::Request& request, const httplib::Response& response,
    std::chrono::system_clock::time_point startedAt, std::chrono::nanoseconds latency)
{
    // Made for every request, so written straight into one buffer instead of
    // built as a JSON document first.
    fmt::memory_buffer line;
    auto out = std::back_inserter(line);
    auto field = [&](std::string_view key) {
        line.push_back(line.size() == 0 ? '{' : ',');
        line.push_back('"');
        line.append(key);
        line.append(std::string_view("\":"));
    };
    auto header = [&](const char* name) {
        // The first value, as the library's own lookup gives it.
        auto [found, end] = request.headers.equal_range(name);
        return found == end ? std::string_view() : std::string_view(found->second);
    };
    field("time");
    appendJsonString(line, rfc3339Nano(startedAt));
    field("id");
    appendJsonString(line, header("X-Request-Id"));
    field("remote_ip");
    appendJsonString(line, request.remote_addr);
    field("host");
    appendJsonString(line, header("Host"));
    field("method");
    appendJsonString(line, request.method);
    field("uri");
    appendJsonString(line, loggableURIText(request));
    field("user_agent");
    appendJsonString(line, header("User-Agent"));
    field("status");
    fmt::format_to(out, "{}", response.status);
    field("error");
    appendJsonString(line, "");
    field("latency");
    fmt::format_to(out, "{}", latency.count());
    field("latency_human");
    appendJsonString(line, humanDuration(latency));
    field("bytes_in");
    fmt::format_to(out, "{}", request.body.size());
    field("bytes_out");
    fmt::format_to(out, "{}", response.body.size());
    line.push_back('}');
    return fmt::to_string(line);
}

std::string formatRecoveryLogLine(std::string_view failure, std::string_view stacks, std::chrono::system_clock::time_point at)
{
    nlohmann::ordered_json line;
    line["time"] = rfc3339Nano(at);
    line["level"] = "error";
    line["message"] = fmt::format("recovered from a failing handler: {}", failure);
    line["stack"] = stacks;
    return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace sonavell::localservices
