#include "services/local/request_log.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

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

} // namespace

std::string loggableURI(const httplib::Request& request)
{
    if (isSignInCallback(request.path))
        return request.path;
    return request.target.empty() ? request.path : request.target;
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
    nlohmann::ordered_json line;
    line["time"] = rfc3339Nano(startedAt);
    line["id"] = request.get_header_value("X-Request-Id");
    line["remote_ip"] = request.remote_addr;
    line["host"] = request.get_header_value("Host");
    line["method"] = request.method;
    line["uri"] = loggableURI(request);
    line["user_agent"] = request.get_header_value("User-Agent");
    line["status"] = response.status;
    line["error"] = "";
    line["latency"] = latency.count();
    line["latency_human"] = humanDuration(latency);
    line["bytes_in"] = request.body.size();
    line["bytes_out"] = response.body.size();
    return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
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
