#include "utilities/http/http.h"

#include "common/http_status.h"

#include <curl/curl.h>
#include <strings.h>

#include <charconv>
#include <memory>
#include <mutex>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace sonavell::http {

namespace {

constexpr long kDownloadBufferBytes = 32768;
constexpr long kMaxRedirects = 10;

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct MimeDeleter {
    void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;
using MimeHandle = std::unique_ptr<curl_mime, MimeDeleter>;

// Tracks the status line of the reply being received; a redirect or an
// interim 1xx reply starts a new one.
struct StatusLineCollector {
    std::string statusLine;

    void onHeaderLine(std::string_view line)
    {
        if (auto status = statusLineFromHeader(line))
            statusLine = std::move(*status);
    }
};

size_t collectHeader(char* data, size_t size, size_t count, void* user)
{
    static_cast<StatusLineCollector*>(user)->onHeaderLine({data, size * count});
    return size * count;
}

size_t collectBody(char* data, size_t size, size_t count, void* user)
{
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// Notices a peer that has gone silent: libcurl calls the progress function
// about once a second even when nothing arrives.
struct StallWatch {
    std::chrono::steady_clock::duration timeout {};
    curl_off_t lastMoved = -1;
    std::chrono::steady_clock::time_point lastProgress = std::chrono::steady_clock::now();
    bool stalled = false;

    // Whether the transfer should stop: no byte moved for `timeout`.
    bool check(curl_off_t moved)
    {
        auto now = std::chrono::steady_clock::now();
        if (moved != lastMoved) {
            lastMoved = moved;
            lastProgress = now;
            return false;
        }
        stalled = now - lastProgress >= timeout;
        return stalled;
    }
};

int watchBothWays(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent)
{
    return static_cast<StallWatch*>(user)->check(received + sent) ? 1 : 0;
}

void applyLimits(CURL* handle, const Limits& limits, StallWatch& watch)
{
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count()));
    if (limits.total)
        curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.total->count()));
    watch.timeout = limits.stall;
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, watchBothWays);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &watch);
}

// "30 s", or "250 ms" for a limit that is not whole seconds.
std::string durationText(std::chrono::milliseconds duration)
{
    if (duration.count() % 1000 == 0)
        return fmt::format("{} s", duration.count() / 1000);
    return fmt::format("{} ms", duration.count());
}

std::string methodForMessage(std::string_view method)
{
    // "Post", "Get", ... the way transport errors name the request.
    std::string name(method);
    for (size_t i = 1; i < name.size(); ++i)
        name[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[i])));
    return name;
}

std::string curlErrorText(CURLcode code, const char* errorBuffer)
{
    if (errorBuffer && errorBuffer[0])
        return errorBuffer;
    return curl_easy_strerror(code);
}

ErrorOr<EasyHandle> newHandle(const std::string& url, char* errorBuffer)
{
    ensureCurlReady();
    EasyHandle handle(curl_easy_init());
    if (!handle)
        return fail("could not create an HTTP request");
    CURL* h = handle.get();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, kUserAgent);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    return handle;
}

HeaderList buildHeaders(const std::vector<std::string>& lines, bool suppressDefaultContentType)
{
    curl_slist* list = nullptr;
    bool hasContentType = false;
    for (auto const& line : lines) {
        hasContentType = hasContentType || (line.size() >= 13 && strncasecmp(line.c_str(), "content-type:", 13) == 0);
        list = curl_slist_append(list, line.c_str());
    }
    // libcurl would otherwise add a form Content-Type of its own to a POST
    // and an "Expect: 100-continue" round trip to a large body.
    if (suppressDefaultContentType && !hasContentType)
        list = curl_slist_append(list, "Content-Type:");
    list = curl_slist_append(list, "Expect:");
    return HeaderList(list);
}

Error transportError(const std::string& method, const std::string& url, CURLcode code, const char* errorBuffer)
{
    return Error::format("{} \"{}\": {}", methodForMessage(method), url, curlErrorText(code, errorBuffer));
}

// How a request that got no reply failed: an address that cannot be asked
// for at all, or a request that was sent and never answered.
StreamFailure unansweredFailure(CURLcode code)
{
    bool badAddress = code == CURLE_URL_MALFORMAT || code == CURLE_UNSUPPORTED_PROTOCOL;
    return badAddress ? StreamFailure::Address : StreamFailure::Request;
}

// Performs a request whose reply is kept whole in memory, within its limits.
std::expected<Response, StreamError> performCollecting(CURL* handle, const std::string& method, const std::string& url,
    const char* errorBuffer, const Limits& limits)
{
    StatusLineCollector collector;
    std::string body;
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, collectHeader);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &collector);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, collectBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
    StallWatch watch;
    applyLimits(handle, limits, watch);

    CURLcode code = curl_easy_perform(handle);
    if (code != CURLE_OK) {
        long status = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        Error error = watch.stalled
            ? Error::format("{} \"{}\": no bytes received for {}", methodForMessage(method), url,
                  durationText(std::chrono::duration_cast<std::chrono::milliseconds>(watch.timeout)))
            : transportError(method, url, code, errorBuffer);
        return std::unexpected(StreamError { status == 0 ? unansweredFailure(code) : StreamFailure::Body, std::move(error) });
    }
    Response response;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &response.status);
    response.statusLine = collector.statusLine.empty() ? std::to_string(response.status) : collector.statusLine;
    response.body = std::move(body);
    return response;
}

} // namespace

std::optional<std::string> statusLineFromHeader(std::string_view line)
{
    if (!line.starts_with("HTTP/"))
        return std::nullopt;
    auto trim = [](std::string_view text) {
        while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
            text.remove_prefix(1);
        while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ' || text.back() == '\t'))
            text.remove_suffix(1);
        return text;
    };
    auto space = line.find(' ');
    std::string_view rest = trim(space == std::string_view::npos ? std::string_view {} : line.substr(space + 1));
    auto codeEnd = rest.find(' ');
    std::string_view code = rest.substr(0, codeEnd);
    std::string_view reason = codeEnd == std::string_view::npos ? std::string_view {} : trim(rest.substr(codeEnd + 1));
    if (!reason.empty())
        return std::string(rest);
    // HTTP/2 and HTTP/3 send no reason phrase, and HTTP/1.1 allows an empty
    // one; the line still names the status in words.
    long status = 0;
    auto parsed = std::from_chars(code.data(), code.data() + code.size(), status);
    std::string_view standard = parsed.ec == std::errc {} && parsed.ptr == code.data() + code.size() ? standardReasonPhrase(status) : std::string_view {};
    if (standard.empty())
        return std::string(code);
    return fmt::format("{} {}", code, standard);
}

Error errorFromReply(const Response& response)
{
    // API servers put their own words under "message" (or "Msg").
    auto body = nlohmann::json::parse(response.body, nullptr, false);
    if (body.is_object()) {
        for (auto const* key : { "message", "Msg" }) {
            auto found = body.find(key);
            if (found != body.end() && found->is_string() && !found->get_ref<const std::string&>().empty())
                return Error(found->get<std::string>());
        }
    }
    return Error(response.statusLine.empty() ? std::to_string(response.status) : response.statusLine);
}

void ensureCurlReady()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

ErrorOr<Response> perform(const Request& request)
{
    auto response = performDetailed(request);
    if (!response)
        return fail(std::move(response.error().error));
    return std::move(*response);
}

std::expected<Response, StreamError> performDetailed(const Request& request)
{
    char errorBuffer[CURL_ERROR_SIZE] = {};
    auto made = newHandle(request.url, errorBuffer);
    if (!made)
        return std::unexpected(StreamError { StreamFailure::Request, made.error() });
    EasyHandle handle = std::move(*made);
    CURL* h = handle.get();

    bool sendsBody = request.method != "GET";
    if (request.method == "GET") {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "POST") {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
    } else {
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    if (request.body) {
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body->data());
    } else if (request.method == "POST") {
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t { 0 });
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, "");
    }

    HeaderList headers = buildHeaders(request.headers, sendsBody);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());

    return performCollecting(h, request.method, request.url, errorBuffer, request.limits);
}

std::expected<Response, StreamError> postForm(
    const std::string& url, std::vector<std::string> headerLines, const std::vector<FormPart>& parts, const Limits& limits)
{
    char errorBuffer[CURL_ERROR_SIZE] = {};
    auto made = newHandle(url, errorBuffer);
    if (!made)
        return std::unexpected(StreamError { StreamFailure::Build, made.error() });
    EasyHandle handle = std::move(*made);
    CURL* h = handle.get();

    MimeHandle mime(curl_mime_init(h));
    if (!mime)
        return std::unexpected(StreamError { StreamFailure::Build, Error("could not create a multipart form") });
    for (auto const& part : parts) {
        curl_mimepart* field = curl_mime_addpart(mime.get());
        if (!field
            || curl_mime_name(field, part.name.c_str()) != CURLE_OK
            || curl_mime_data(field, part.data.data(), part.data.size()) != CURLE_OK
            || (part.fileName && curl_mime_filename(field, part.fileName->c_str()) != CURLE_OK)
            || (part.contentType && curl_mime_type(field, part.contentType->c_str()) != CURLE_OK))
            return std::unexpected(StreamError { StreamFailure::Build, Error::format("could not add the form field {}", part.name) });
    }
    curl_easy_setopt(h, CURLOPT_MIMEPOST, mime.get());

    HeaderList headers = buildHeaders(headerLines, false);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());

    return performCollecting(h, "POST", url, errorBuffer, limits);
}

namespace {

struct StreamState {
    CURL* handle = nullptr;
    const StreamHandlers* handlers = nullptr;
    StatusLineCollector collector;
    bool replied = false;
    std::optional<Error> handlerError;

    StallWatch watch;

    bool deliverReply()
    {
        if (replied)
            return true;
        replied = true;
        long status = 0;
        curl_off_t length = -1;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        std::string statusLine = collector.statusLine.empty() ? std::to_string(status) : collector.statusLine;
        auto result = handlers->onReply(status, statusLine, static_cast<std::int64_t>(length));
        if (!result) {
            handlerError = std::move(result.error());
            return false;
        }
        return true;
    }
};

size_t streamHeader(char* data, size_t size, size_t count, void* user)
{
    static_cast<StreamState*>(user)->collector.onHeaderLine({data, size * count});
    return size * count;
}

size_t streamBody(char* data, size_t size, size_t count, void* user)
{
    auto* state = static_cast<StreamState*>(user);
    if (!state->deliverReply())
        return 0;
    auto result = state->handlers->onData({data, size * count});
    if (!result) {
        state->handlerError = std::move(result.error());
        return 0;
    }
    return size * count;
}

// A download counts only what it receives.
int watchReceived(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t)
{
    return static_cast<StreamState*>(user)->watch.check(received) ? 1 : 0;
}

} // namespace

std::expected<void, StreamError> streamGet(const std::string& url, const StreamHandlers& handlers, const StreamOptions& options)
{
    char errorBuffer[CURL_ERROR_SIZE] = {};
    auto handle = newHandle(url, errorBuffer);
    if (!handle)
        return std::unexpected(StreamError { StreamFailure::Request, handle.error() });
    CURL* h = handle->get();

    StreamState state;
    state.handle = h;
    state.handlers = &handlers;

    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, kDownloadBufferBytes);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connectTimeout.count()));
    state.watch.timeout = options.stallTimeout;
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, watchReceived);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &state);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, streamHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &state);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, streamBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &state);

    CURLcode code = curl_easy_perform(h);
    if (state.handlerError)
        return std::unexpected(StreamError { StreamFailure::Handler, *state.handlerError });
    if (code != CURLE_OK) {
        long status = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        Error error = state.watch.stalled
            ? Error::format("Get \"{}\": no bytes received for {} s", url, options.stallTimeout.count())
            : transportError("GET", url, code, errorBuffer);
        if (status == 0)
            return std::unexpected(StreamError { unansweredFailure(code), error });
        // The reply had begun: its status and length still decide first.
        if (!state.deliverReply())
            return std::unexpected(StreamError { StreamFailure::Handler, *state.handlerError });
        return std::unexpected(StreamError { StreamFailure::Body, error });
    }
    if (!state.deliverReply())
        return std::unexpected(StreamError { StreamFailure::Handler, *state.handlerError });
    return {};
}

} // namespace sonavell::http
