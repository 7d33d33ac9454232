#include "server.h"

#include "credentials.h"
#include "demo_seed.h"
#include "http_support.h"
#include "server_state.h"

#include <cstdio>
#include <exception>

namespace sonavell::devserver {

namespace {

constexpr const char* kDatabaseFile = "devserver.sqlite3";
constexpr const char* kStorageFolder = "storage";
constexpr auto kDataFolderPermissions = std::filesystem::perms::owner_all;
// A client that sends nothing for this long in the middle of a request is
// dropped, so a stalled request gives its worker back soon; one that
// trickles its headers or its body is dropped at the limits of the settings.
constexpr time_t kReadTimeoutSeconds = 5;

void installCommonHandlers(ServerState& state)
{
    auto& http = state.http;
    http.set_payload_max_length(state.settings.maxUploadBytes);
    http.set_read_timeout(kReadTimeoutSeconds, 0);
    http.set_keep_alive_timeout(state.settings.keepAlive.count());
    http.setSlowClientLimits(state.settings.requestHeadLimit, state.settings.minimumBodyPace);
    // The page runs from the app's own scheme, so every answer must allow any origin.
    http.set_default_headers({ { "Access-Control-Allow-Origin", "*" } });
    http.set_pre_routing_handler([](const httplib::Request& request, httplib::Response& response) {
        // A request that announces neither a length nor chunks has an empty
        // body; the library would instead wait for the connection to close
        // and then refuse the request. The body is read after this step, so
        // the length is filled in here (the request object is the server's
        // own, handed to this step read-only).
        if (!request.has_header("Content-Length") && !request.has_header("Transfer-Encoding")
            && (request.method == "POST" || request.method == "PUT" || request.method == "PATCH" || request.method == "DELETE"))
            const_cast<httplib::Request&>(request).headers.emplace("Content-Length", "0");
        if (request.method != "OPTIONS")
            return httplib::Server::HandlerResponse::Unhandled;
        response.status = 204;
        response.set_header("Access-Control-Allow-Methods", "GET, POST, PUT, PATCH, DELETE, OPTIONS");
        response.set_header("Access-Control-Allow-Headers", "Authorization, Content-Type, Accept, Origin");
        return httplib::Server::HandlerResponse::Handled;
    });
    http.set_exception_handler([](const httplib::Request&, httplib::Response& response, std::exception_ptr failure) {
        std::string what = "unexpected failure";
        try {
            if (failure)
                std::rethrow_exception(failure);
        } catch (const std::exception& exception) {
            what = exception.what();
        } catch (...) {
        }
        std::fprintf(stderr, "request failed: %s\n", what.c_str());
        sendError(response, 500, "internal.error", "internal server error");
    });
    // Errors the library answers itself (no route, body too large, broken
    // multipart) get the same JSON shape as ours.
    http.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& response) {
        if (!response.body.empty())
            return httplib::Server::HandlerResponse::Unhandled;
        switch (response.status) {
        case 404: sendNotFound(response, "no such path"); break;
        case 413: sendError(response, 413, "internal.too_large", "request body too large"); break;
        default: sendError(response, response.status, "internal.bad_request", "bad request"); break;
        }
        return httplib::Server::HandlerResponse::Handled;
    }));
    if (state.settings.logRequests || state.observeRequests) {
        http.set_logger([&state](const httplib::Request& request, const httplib::Response& response) {
            if (state.settings.logRequests) {
                std::printf("%s %s %d\n", request.method.c_str(), request.path.c_str(), response.status);
                std::fflush(stdout);
            }
            if (state.observeRequests)
                state.observeRequests(request.method, request.path, response.status);
        });
    }
}

} // namespace

DevServer::DevServer(std::unique_ptr<State> state) : m_state(std::move(state)) {}

DevServer::~DevServer() { stop(); }

ErrorOr<std::unique_ptr<DevServer>> DevServer::start(ServerOptions options)
{
    TRY(initialiseCrypto());
    auto state = std::make_unique<State>();
    state->settings = std::move(options.settings);
    state->observeRequests = std::move(options.observeRequests);
    state->beforeStorageBody = std::move(options.beforeStorageBody);
    auto const& settings = state->settings;

    std::error_code error;
    std::filesystem::create_directories(settings.dataDir, error);
    if (error)
        return failf("cannot create data folder {}: {}", settings.dataDir.string(), error.message());
    // Accounts, uploads and conversions are the user's alone; a folder made
    // by an older version is made private too.
    std::filesystem::permissions(settings.dataDir, kDataFolderPermissions, std::filesystem::perm_options::replace, error);
    if (error)
        return failf("cannot make data folder {} private: {}", settings.dataDir.string(), error.message());
    state->store = TRY(DataStore::open(settings.dataDir / kDatabaseFile));
    state->storage = TRY(ObjectStorage::open(settings.dataDir / kStorageFolder));
    state->signer.emplace(settings.signingKey.empty() ? randomHex(32) : settings.signingKey);

    if (settings.seedDemo) {
        auto report = TRY(seedDemo(*state->store, *state->storage, settings, 0, options.stop));
        if (report.accountCreated)
            std::printf("seeded the demo account %s\n", settings.demoEmail.c_str());
        if (!report.tracksAvailable)
            std::printf("this build has no demo track generator; no demo tracks seeded\n");
        else if (report.tracksAdded > 0)
            std::printf("seeded %d demo tracks\n", report.tracksAdded);
        if (report.playlistsAdded > 0)
            std::printf("seeded %d playlists of the demo account\n", report.playlistsAdded);
        if (report.conversionQueued)
            std::printf("queued a conversion of the demo account; it finishes in a few seconds\n");
    }

    installCommonHandlers(*state);
    addAccountRoutes(*state);
    addProviderRoutes(*state);
    addCatalogueRoutes(*state);
    addPlaylistRoutes(*state);
    addConversionRoutes(*state);
    addLogRoutes(*state);
    addSiteRoutes(*state);

    int port = settings.listenPort;
    if (port == 0) {
        port = state->http.bindToAnyPortWithDeepBacklog(settings.listenHost);
        if (port <= 0)
            return failf("cannot listen on {}:0", settings.listenHost);
    } else if (!state->http.bindWithDeepBacklog(settings.listenHost, port)) {
        return failf("cannot listen on {}:{}", settings.listenHost, port);
    }
    state->port = static_cast<std::uint16_t>(port);
    // A wildcard address is no place to send a browser; the machine's own name is.
    bool wildcard = settings.listenHost == "0.0.0.0" || settings.listenHost == "::" || settings.listenHost.empty();
    state->baseUrl = settings.publicBaseUrl.empty()
        ? fmt::format("http://{}:{}", wildcard ? "localhost" : settings.listenHost, port)
        : settings.publicBaseUrl;

    auto engine = options.conversionEngine ? std::move(options.conversionEngine) : builtInConversionEngine();
    state->worker = std::make_unique<ConversionWorker>(*state->store, *state->storage, std::move(engine));
    TRY(state->worker->start());

    // The socket is already listening, so clients may connect before the
    // accept loop runs; they wait in the backlog.
    state->listener = std::thread([raw = state.get()] {
        raw->http.listen_after_bind();
        raw->listenerDone = true;
    });
    // stop() only takes effect once the accept loop runs, so make sure it does
    // before anyone can call it.
    while (!state->http.is_running() && !state->listenerDone)
        std::this_thread::yield();
    return std::unique_ptr<DevServer>(new DevServer(std::move(state)));
}

std::uint16_t DevServer::port() const { return m_state->port; }
const std::string& DevServer::baseUrl() const { return m_state->baseUrl; }
const Settings& DevServer::settings() const { return m_state->settings; }

ErrorOr<void> DevServer::addTrack(std::span<const std::uint8_t> package)
{
    auto result = TRY(ingestPackage(*m_state->store, *m_state->storage, package, "", std::nullopt, true));
    switch (result.status) {
    case IngestResult::Status::Rejected: return fail(result.reason);
    case IngestResult::Status::Conflict: return failf("track {} belongs to a user", result.track.id);
    case IngestResult::Status::Stored: break;
    }
    return {};
}

void DevServer::stop()
{
    if (!m_state || m_state->stopped)
        return;
    m_state->stopped = true;
    m_state->http.stop();
    if (m_state->listener.joinable())
        m_state->listener.join();
    if (m_state->worker)
        m_state->worker->stop();
}

} // namespace sonavell::devserver
