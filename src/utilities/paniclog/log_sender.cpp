#include "utilities/paniclog/paniclog.h"

#include "utilities/config/config.h"

#include <algorithm>
#include <mutex>

#include <curl/curl.h>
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

size_t discardBody(char*, size_t size, size_t count, void*) { return size * count; }

struct CurlHandle {
    CURL* handle = curl_easy_init();
    curl_slist* headers = nullptr;
    ~CurlHandle()
    {
        curl_slist_free_all(headers);
        if (handle)
            curl_easy_cleanup(handle);
    }
};

ErrorOr<void> postLog(const Deadline& deadline, const std::string& accessToken, const std::string& body,
    const SendTexts& texts)
{
    static std::once_flag curlReady;
    std::call_once(curlReady, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(kLogClientTimeout);
    if (deadline) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return fail(fmt::format(fmt::runtime(texts.sendFailed), "context deadline exceeded"));
        limit = std::min(limit, left);
    }

    CurlHandle curl;
    if (!curl.handle)
        return fail(fmt::format(fmt::runtime(texts.createFailed), "cannot make an HTTP client handle"));
    auto url = logServerURL() + std::string(kLogPath);
    auto authorization = fmt::format("Authorization: Bearer {}", accessToken);
    for (auto header : { std::string("Content-Type: application/json"), authorization,
             fmt::format("User-Agent: {}", kUserAgent) }) {
        auto* more = curl_slist_append(curl.headers, header.c_str());
        if (!more)
            return fail(fmt::format(fmt::runtime(texts.createFailed), "cannot add a header"));
        curl.headers = more;
    }

    char errorText[CURL_ERROR_SIZE] = {};
    bool configured = curl_easy_setopt(curl.handle, CURLOPT_URL, url.c_str()) == CURLE_OK
        && curl_easy_setopt(curl.handle, CURLOPT_HTTPHEADER, curl.headers) == CURLE_OK
        && curl_easy_setopt(curl.handle, CURLOPT_POST, 1L) == CURLE_OK
        && curl_easy_setopt(curl.handle, CURLOPT_POSTFIELDS, body.data()) == CURLE_OK
        && curl_easy_setopt(curl.handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size())) == CURLE_OK
        && curl_easy_setopt(curl.handle, CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count())) == CURLE_OK
        && curl_easy_setopt(curl.handle, CURLOPT_NOSIGNAL, 1L) == CURLE_OK
        && curl_easy_setopt(curl.handle, CURLOPT_WRITEFUNCTION, discardBody) == CURLE_OK
        && curl_easy_setopt(curl.handle, CURLOPT_ERRORBUFFER, errorText) == CURLE_OK;
    if (!configured)
        return fail(fmt::format(fmt::runtime(texts.createFailed), "cannot configure the request"));

    CURLcode result = curl_easy_perform(curl.handle);
    if (result != CURLE_OK) {
        std::string reason = errorText[0] ? errorText : curl_easy_strerror(result);
        // An address the client cannot even form a request for.
        bool badAddress = result == CURLE_URL_MALFORMAT || result == CURLE_UNSUPPORTED_PROTOCOL;
        return fail(fmt::format(fmt::runtime(badAddress ? texts.createFailed : texts.sendFailed), reason));
    }
    long status = 0;
    curl_easy_getinfo(curl.handle, CURLINFO_RESPONSE_CODE, &status);
    if (status != kStatusOK && status != kStatusCreated)
        return failf("server returned status {}", status);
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
