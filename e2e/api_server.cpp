#include "e2e/api_server.h"

#include "object_storage.h"
#include "server.h"
#include "support/test_home.h"

#include <httplib.h>

#include <algorithm>

#include <fmt/format.h>

namespace sonavell::e2e {

namespace {

constexpr time_t kHttpTimeoutSeconds = 60;

struct ParsedURL {
    std::string origin; // scheme://host:port
    std::string target; // path and query
};

ErrorOr<ParsedURL> parse(std::string_view url)
{
    auto schemeEnd = url.find("://");
    if (schemeEnd == std::string_view::npos || url.substr(0, schemeEnd) != "http")
        return failf("not an http address: {}", url);
    auto pathStart = url.find('/', schemeEnd + 3);
    if (pathStart == std::string_view::npos)
        return ParsedURL{std::string(url), "/"};
    return ParsedURL{std::string(url.substr(0, pathStart)), std::string(url.substr(pathStart))};
}

} // namespace

nlohmann::json HttpReply::json() const
{
    auto parsed = nlohmann::json::parse(body, nullptr, false);
    return parsed.is_discarded() ? nlohmann::json() : parsed;
}

ErrorOr<HttpReply> httpRequest(std::string_view method, std::string_view url, std::string_view body, std::string_view token)
{
    auto address = TRY(parse(url));
    httplib::Client client(address.origin);
    client.set_connection_timeout(kHttpTimeoutSeconds, 0);
    client.set_read_timeout(kHttpTimeoutSeconds, 0);
    httplib::Headers headers;
    if (!token.empty())
        headers.emplace("Authorization", fmt::format("Bearer {}", token));
    httplib::Request request;
    request.method = std::string(method);
    request.path = address.target;
    request.headers = std::move(headers);
    if (!body.empty()) {
        request.body = std::string(body);
        request.set_header("Content-Type", "application/json");
    }
    auto result = client.send(request);
    if (!result)
        return failf("{} {}: {}", method, url, httplib::to_string(result.error()));
    return HttpReply{result->status, result->body, result->get_header_value("Location")};
}

ErrorOr<std::unique_ptr<ApiServer>> ApiServer::start(Seed seed)
{
    std::unique_ptr<ApiServer> api(new ApiServer());
    devserver::Settings settings;
    settings.listenHost = "127.0.0.1";
    settings.listenPort = 0;
    settings.dataDir = testing::makeTempDir("api");
    settings.logRequests = false;
    settings.seedDemo = seed == Seed::DemoContent;
    TRY(api->listen(settings));
    return api;
}

ErrorOr<void> ApiServer::listen(const devserver::Settings& settings)
{
    devserver::ServerOptions options{settings, {}, {}};
    options.observeRequests = [this](std::string_view method, std::string_view path, int status) {
        std::lock_guard lock(m_mutex);
        m_requests.push_back({std::string(method), std::string(path), status});
    };
    options.beforeStorageBody = [this](std::string_view key) { waitWhileHeld(key); };
    m_server = TRY(devserver::DevServer::start(std::move(options)));
    // A restart comes back where the app was pointed, on data seeded already.
    auto again = std::make_unique<devserver::Settings>(settings);
    again->listenPort = m_server->port();
    again->seedDemo = false;
    m_settings = std::move(again);
    return {};
}

void ApiServer::stop()
{
    if (m_server)
        m_server->stop();
}

ErrorOr<void> ApiServer::restart()
{
    stop();
    m_server.reset();
    return listen(devserver::Settings(*m_settings));
}

ApiServer::~ApiServer()
{
    {
        // A held download would keep the server's stop waiting for ever.
        std::lock_guard lock(m_mutex);
        m_ending = true;
    }
    m_released.notify_all();
    if (m_server)
        m_server->stop();
}

std::string ApiServer::baseUrl() const { return fmt::format("http://127.0.0.1:{}", m_settings->listenPort); }

std::vector<SeenRequest> ApiServer::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

std::size_t ApiServer::countRequests(std::string_view method, std::string_view path) const
{
    std::lock_guard lock(m_mutex);
    return static_cast<std::size_t>(std::ranges::count_if(
        m_requests, [&](auto const& seen) { return seen.method == method && seen.path == path; }));
}

std::string ApiServer::demoEmail() const { return m_server->settings().demoEmail; }
std::string ApiServer::demoPassword() const { return m_server->settings().demoPassword; }

ErrorOr<nlohmann::json> ApiServer::registerUser(std::string_view email, std::string_view password,
    std::string_view firstName, std::string_view lastName)
{
    nlohmann::json record{{"email", email}, {"password", password}, {"firstName", firstName}, {"lastName", lastName},
        {"phoneNumber", "+1 555 0100"}};
    auto reply = TRY(httpRequest("POST", baseUrl() + "/api/user", record.dump()));
    if (reply.status != 201 && reply.status != 200)
        return failf("registering {}: status {}: {}", email, reply.status, reply.body);
    return reply.json();
}

ErrorOr<void> ApiServer::revokeToken(std::string_view token)
{
    auto reply = TRY(httpRequest("POST", baseUrl() + "/api/user/logout", {}, token));
    if (reply.status / 100 != 2)
        return failf("revoking a token: status {}: {}", reply.status, reply.body);
    return {};
}

ErrorOr<void> ApiServer::addTrack(std::span<const std::uint8_t> package) { return m_server->addTrack(package); }

void ApiServer::holdPackage(std::string_view trackId)
{
    std::lock_guard lock(m_mutex);
    m_heldKeys.insert(devserver::packageKey(trackId));
}

void ApiServer::releasePackage(std::string_view trackId)
{
    {
        std::lock_guard lock(m_mutex);
        m_heldKeys.erase(devserver::packageKey(trackId));
    }
    m_released.notify_all();
}

std::size_t ApiServer::heldDownloads(std::string_view trackId) const
{
    std::lock_guard lock(m_mutex);
    return static_cast<std::size_t>(std::ranges::count(m_waitingKeys, devserver::packageKey(trackId)));
}

void ApiServer::waitWhileHeld(std::string_view key)
{
    std::unique_lock lock(m_mutex);
    if (m_ending || !m_heldKeys.contains(key))
        return;
    m_waitingKeys.emplace_back(key);
    m_released.wait(lock, [&] { return m_ending || !m_heldKeys.contains(key); });
    m_waitingKeys.erase(std::ranges::find(m_waitingKeys, key));
}

} // namespace sonavell::e2e
