#include "app/localservices/local_services.h"

#include "app/playback/playback_control.h"
#include "services/local/auth_routes.h"
#include "services/local/http_service.h"
#include "services/local/image_routes.h"
#include "services/local/sdk_routes.h"
#include "utilities/config/config.h"
#include "utilities/paniclog/task_guard.h"
#include "zevracore/zevracore.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include <fmt/format.h>

namespace sonavell::app {

namespace {

// How often shutdown asks a server to stop again: a stop that lands before
// the server started listening is lost.
constexpr auto kStopRetryInterval = std::chrono::milliseconds(20);
constexpr int kHighestPort = 65535;

std::optional<int> parsePort(std::string_view text)
{
    int port = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (error != std::errc() || end != text.data() + text.size() || port < 1 || port > kHighestPort)
        return std::nullopt;
    return port;
}

std::optional<PortRange> parseRange(std::string_view text)
{
    auto dash = text.find('-');
    auto first = parsePort(text.substr(0, dash));
    auto last = dash == std::string_view::npos ? first : parsePort(text.substr(dash + 1));
    if (!first || !last || *last < *first)
        return std::nullopt;
    return PortRange{*first, *last};
}

[[noreturn]] void exitForService(LogSink& log, std::string_view line)
{
    log.logError(line);
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(kNoPortExitStatus);
}

} // namespace

ErrorOr<ServicePorts> parseServicePorts(std::string_view text, ServicePorts base)
{
    while (!text.empty()) {
        auto comma = text.find(',');
        auto item = text.substr(0, comma);
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
        auto equals = item.find('=');
        if (equals == std::string_view::npos)
            return failf("{}: expected name=first-last, got \"{}\"", kServicePortsVariable, item);
        auto name = item.substr(0, equals);
        auto range = parseRange(item.substr(equals + 1));
        if (!range)
            return failf("{}: bad port range \"{}\"", kServicePortsVariable, item.substr(equals + 1));
        if (name == "image")
            base.image = *range;
        else if (name == "auth")
            base.auth = *range;
        else if (name == "sdk")
            base.sdk = *range;
        else
            return failf("{}: unknown service \"{}\"", kServicePortsVariable, name);
    }
    return base;
}

LocalServices::LocalServices(ShellContext& shell, const TaskGuards& guards, LocalServicesHooks hooks)
    : m_shell(shell)
    , m_guards(guards)
    , m_hooks(std::move(hooks))
{
    if (const char* override = std::getenv(kServicePortsVariable)) {
        if (auto parsed = parseServicePorts(override))
            m_ports = *parsed;
        else
            fmt::print(stderr, "{}\n", parsed.error().message());
    }
}

LocalServices::~LocalServices()
{
    std::unique_lock lock(m_mutex);
    m_stopping = true;
    m_changed.notify_all();
    while (m_serving > 0) {
        for (auto& service : m_services)
            service->stop();
        m_changed.wait_for(lock, kStopRetryInterval);
    }
    lock.unlock();
    m_tasks.clear();
}

void LocalServices::startImageService() { ensureStarted(Service::Image); }
void LocalServices::startAuthCallbackService() { ensureStarted(Service::Auth); }
void LocalServices::startSDKService() { ensureStarted(Service::SDK); }

ErrorOr<std::string> LocalServices::ImageService() { return portOnceListening(Service::Image); }
ErrorOr<std::string> LocalServices::AuthService() { return portOnceListening(Service::Auth); }
ErrorOr<std::string> LocalServices::SDKService() { return portOnceListening(Service::SDK); }

void LocalServices::ensureStarted(Service service)
{
    static constexpr std::array<std::string_view, kServiceCount> kTaskNames{
        "image service", "sign-in callback service", "SDK service"};
    auto guard = m_guards.guard(paniclog::Exit::Yes, Emitting::No);
    std::lock_guard lock(m_mutex);
    // A second listener would move the recorded port and leave the first
    // one running unseen.
    if (m_stopping || slot(service).started)
        return;
    slot(service).started = true;
    m_tasks.emplace_back([this, name = std::string(kTaskNames[static_cast<std::size_t>(service)]), guard = std::move(guard), service] {
        paniclog::RunGuarded(name, guard, [&] { serve(service); });
    });
}

ErrorOr<std::string> LocalServices::portOnceListening(Service service)
{
    ensureStarted(service);
    std::unique_lock lock(m_mutex);
    // A service that finds no port ends the process or says why it does not
    // run, so the wait ends either way.
    m_changed.wait(lock, [&] {
        return m_stopping || !slot(service).port.empty() || !slot(service).started || !slot(service).unavailable.empty();
    });
    if (!slot(service).unavailable.empty())
        return fail(slot(service).unavailable);
    if (slot(service).port.empty())
        return fail("the service is not running");
    return slot(service).port;
}

void LocalServices::startHTTPService(int first, int last, std::string_view,
    std::function<void(httplib::Server&)> setupRoutes, std::function<void(std::string)> recordPort,
    std::function<localservices::SharedWith(const httplib::Request&)> crossOrigin,
    std::function<void(const Error&)> noPort)
{
    // Counted from before the bind, so shutdown waits for a server that is
    // still being set up and stops it once it listens.
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return;
        ++m_serving;
    }
    auto finished = [this] {
        {
            std::lock_guard lock(m_mutex);
            --m_serving;
        }
        m_changed.notify_all();
    };
    auto bound = localservices::LocalHttpService::bind({
        .firstPort = first,
        .lastPort = last,
        .setupRoutes = std::move(setupRoutes),
        .recordPort = [recordPort = std::move(recordPort)](const std::string& port) { recordPort(port); },
        .crossOrigin = std::move(crossOrigin),
    });
    if (!bound && noPort) {
        finished();
        noPort(bound.error());
        return;
    }
    if (!bound)
        exitForService(m_shell, bound.error().message());
    std::shared_ptr<localservices::LocalHttpService> service = std::move(*bound);
    {
        std::lock_guard lock(m_mutex);
        m_services.push_back(service);
    }
    auto served = service->serve();
    finished();
    if (!served)
        exitForService(m_shell, fmt::format("fatal: {}", served.error().message()));
}

ErrorOr<std::vector<std::uint8_t>> LocalServices::coverOf(const std::string& trackId) const
{
    auto dir = m_hooks.dataFolder();
    if (!dir)
        return fail("the data folder does not exist");
    // The catalogue client owns how a track id maps to its package; it also
    // refuses ids that are not one path segment.
    if (auto client = m_hooks.client())
        return client->GetTrackImageBytes(*dir, trackId);
    auto cover = TRY(zevracore::CoverFromFileName(
        std::filesystem::path(*dir) / (trackId + std::string(zevracore::kPackageExtension))));
    return std::move(cover.Content);
}

void LocalServices::serve(Service service)
{
    // The port is known to callers waiting for it only once the service
    // listens (or is about to: the bind follows at once).
    auto listening = [this, service](std::string const& port) {
        {
            std::lock_guard lock(m_mutex);
            slot(service).port = port;
        }
        m_changed.notify_all();
    };
    switch (service) {
    case Service::Image:
        return serveImages(listening);
    case Service::Auth:
        return serveSignInCallbacks(listening);
    case Service::SDK:
        return serveSDK(listening);
    }
}

void LocalServices::serveImages(std::function<void(std::string const&)> listening)
{
    startHTTPService(m_ports.image.first, m_ports.image.last, "image",
        [this](httplib::Server& server) {
            localservices::setupImageRoutes(
                server, [this](const std::string& trackId) { return coverOf(trackId); }, m_shell);
        },
        [listening](std::string port) {
            config::SetImageServerPort(port);
            listening(port);
        },
        &localservices::imageServiceSharing);
}

void LocalServices::serveSignInCallbacks(std::function<void(std::string const&)> listening)
{
    startHTTPService(m_ports.auth.first, m_ports.auth.last, "auth",
        [this](httplib::Server& server) {
            localservices::setupAuthRoutes(server, {
                .apiServerURL = [] { return config::Get().ServerURL; },
                .authPort = [] { return config::GetAuthServerPort(); },
                .hideWindow = [this] { m_shell.hideWindow(); },
                .showWindow = [this] { m_shell.showWindow(); },
                .signedIn = [this](const std::string& provider, const std::string& answer) {
                    m_shell.emitEvent(provider + std::string(kSignInEventSuffix), answer);
                },
                .pendingSignIn = &m_pendingSignIn,
            });
        },
        [listening](std::string port) {
            config::SetAuthServerPort(port);
            listening(port);
        },
        {},
        [this](const Error& error) {
            // Another program (another copy of this one without a session
            // bus, say) holds the port: only provider sign-in is lost.
            m_shell.logError(fmt::format("sign-in callback service not started, provider sign-in is unavailable: {}",
                error.message()));
            {
                std::lock_guard lock(m_mutex);
                slot(Service::Auth).unavailable = fmt::format(fmt::runtime(kProviderSignInUnavailable), m_ports.auth.first);
            }
            m_changed.notify_all();
        });
}

void LocalServices::serveSDK(std::function<void(std::string const&)> listening)
{
    startHTTPService(m_ports.sdk.first, m_ports.sdk.last, "sdk",
        [this](httplib::Server& server) {
            localservices::setupSDKRoutes(
                server, [this](std::int64_t amount) { return m_hooks.sendTick(amount); },
                [] { return config::GetSDKServerPort(); });
            localservices::setupPluginRoutes(server, m_shell);
        },
        [listening](std::string port) {
            config::SetSDKServerPort(port);
            listening(port);
        },
        &localservices::sdkServiceSharing);
}

std::vector<localservices::Plugin> LocalServices::ListPlugins() { return localservices::ListPlugins(m_shell); }

std::string LocalServices::addressToOpen(const std::string& address)
{
    auto provider = localservices::providerSignInOf(address, config::Get().ServerURL);
    if (!provider)
        return address;
    return localservices::withSignInState(address, m_pendingSignIn.start(*provider));
}

ErrorOr<bool> LocalServices::OpenPlugin(std::string name)
{
    return localservices::OpenPlugin(name, config::GetSDKServerPort(), m_shell,
        [this](std::string_view address) { return m_shell.openURL(address); });
}

} // namespace sonavell::app
