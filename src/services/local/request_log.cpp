#include "services/local/request_log.h"

#include <ctime>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace sonavell::localservices {

namespace {

std::string rfc3339Nano(std::chrono::system_clock::time_point at)
{
    auto sinceEpoch = at.time_since_epoch();
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch);
    auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch - seconds).count();
    std::time_t whole = seconds.count();
    std::tm local{};
    localtime_r(&whole, &local);
    char date[32];
    std::strftime(date, sizeof(date), "%Y-%m-%dT%H:%M:%S", &local);
    long offset = local.tm_gmtoff;
    std::string zone = "Z";
    if (offset != 0) {
        char sign = offset < 0 ? '-' : '+';
        offset = offset < 0 ? -offset : offset;
        zone = fmt::format("{}{:02}:{:02}", sign, offset / 3600, (offset % 3600) / 60);
    }
    // Trailing zeros of the fraction are dropped, as RFC 3339 readers expect.
    std::string fraction = fmt::format("{:09}", nanos);
    while (!fraction.empty() && fraction.back() == '0')
        fraction.pop_back();
    return fmt::format("{}{}{}{}", date, fraction.empty() ? "" : ".", fraction, zone);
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

} // namespace sonavell::localservices
