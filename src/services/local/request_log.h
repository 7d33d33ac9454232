#pragma once
#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include <httplib.h>

namespace sonavell::localservices {

// One JSON object per request on one line: "time", "id", "remote_ip", "host",
// "method", "uri", "user_agent", "status", "error", "latency",
// "latency_human", "bytes_in", "bytes_out".
std::string formatRequestLogLine(const httplib::Request& request, const httplib::Response& response,
    std::chrono::system_clock::time_point startedAt, std::chrono::nanoseconds latency);

// The line the failure recovery writes to the same log: "time", "level"
// ("error"), "message" (the failure) and "stack".
std::string formatRecoveryLogLine(std::string_view failure, std::string_view stacks, std::chrono::system_clock::time_point at);

// The request's address as it may be logged: the sign-in callback routes carry
// the provider's one-time code in their query, which never reaches a log.
std::string loggableURI(const httplib::Request& request);

// "850ns", "12.5µs", "3.2ms", "1.5s" — the shape people read in request logs.
std::string humanDuration(std::chrono::nanoseconds duration);

} // namespace sonavell::localservices
