#include "utilities/paniclog/paniclog.h"

#include "utilities/config/config.h"
#include "utilities/http/http.h"

#include <algorithm>
#include <mutex>

#include <fmt/format.h>

namespace sonavell::paniclog {

namespace {

constexpr long kStatusOK = 200;
constexpr long kStatusCreated = 201;

std::mutex g_serverMutex;
std::string g_serverOverride;

std::string logServerURL()
{
    {
        std::lock_guard lock(g_serverMutex);
        if (!g_serverOverride.empty())
            return g_serverOverride;
    }
    return config::Get().ServerURL;
}

// The messages that differ between the two record kinds.
struct SendTexts {
    std::string_view createFailed;
    std::string_view sendFailed;
};

constexpr SendTexts kPanicTexts { "failed to create request: {}", "failed to send log: {}" };
constexpr SendTexts kWarningTexts { "failed to create warning request: {}", "failed to send warning log: {}" };

ErrorOr<void> postLog(const Deadline& deadline, const std::string& accessToken, const std::string& body,
    const SendTexts& texts)
{
    auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(kLogClientTimeout);
    if (deadline) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return fail(fmt::format(fmt::runtime(texts.sendFailed), "context deadline exceeded"));
        limit = std::min(limit, left);
    }

    http::Limits limits;
    limits.total = limit;
    auto response = http::performDetailed({ "POST", logServerURL() + std::string(kLogPath),
        { "Content-Type: application/json", fmt::format("Authorization: Bearer {}", accessToken) }, body, limits });
    if (!response) {
        // An address the client cannot even form a request for.
        bool badAddress = response.error().kind == http::StreamFailure::Address;
        return fail(fmt::format(fmt::runtime(badAddress ? texts.createFailed : texts.sendFailed), response.error().error.message()));
    }
    if (response->status != kStatusOK && response->status != kStatusCreated)
        return failf("server returned status {}", response->status);
    return {};
}

} // namespace

void SetLogServerURL(std::string baseURL)
{
    std::lock_guard lock(g_serverMutex);
    g_serverOverride = std::move(baseURL);
}

ErrorOr<void> SendPanicLog(Deadline deadline, const std::string& accessToken, const std::string& failure,
    const std::string& stackTrace)
{
    LogPayload payload {
        .Client = std::string(kClientName),
        .Level = "error",
        .Message = fmt::format("Panic: {}", failure),
        .StackTrace = stackTrace,
        .Version = std::string(kVersion),
    };
    std::string body;
    try {
        body = ToJson(payload);
    } catch (const std::exception& error) {
        return failf("failed to marshal log payload: {}", error.what());
    }
    return postLog(deadline, accessToken, body, kPanicTexts);
}

ErrorOr<void> SendWarningLog(Deadline deadline, const std::string& accessToken, const std::string& message)
{
    LogPayload payload {
        .Client = std::string(kClientName),
        .Level = "warning",
        .Message = message,
        .StackTrace = {},
        .Version = std::string(kVersion),
    };
    std::string body;
    try {
        body = ToJson(payload);
    } catch (const std::exception& error) {
        return failf("WARNING: failed to marshal warning log payload: {}", error.what());
    }
    return postLog(deadline, accessToken, body, kWarningTexts);
}

} // namespace sonavell::paniclog
