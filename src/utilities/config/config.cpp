#include "utilities/config/config.h"

#include "common/os/environment.h"

#include <cstdlib>
#include <mutex>

namespace sonavell::config {

namespace {

// Set by the build (CMake cache: SONAVELL_STAGING_SERVER_URL,
// SONAVELL_PRODUCTION_SERVER_URL). A default development build points both at
// the local development server; a release build sets the real addresses.
constexpr std::string_view kDevelopmentServerURL = "http://localhost:1323";
constexpr std::string_view kStagingServerURL = SONAVELL_STAGING_SERVER_URL;
constexpr std::string_view kProductionServerURL = SONAVELL_PRODUCTION_SERVER_URL;
// Set by the build (SONAVELL_TERMS_SITE_URL); the development server by default.
constexpr std::string_view kTermsSiteURL = SONAVELL_TERMS_SITE_URL;

// A text that is read and replaced whole from any thread.
class PortRecord {
public:
    void set(std::string port)
    {
        std::lock_guard lock(m_mutex);
        m_port = std::move(port);
    }
    std::string get() const
    {
        std::lock_guard lock(m_mutex);
        return m_port;
    }

private:
    mutable std::mutex m_mutex;
    std::string m_port;
};

PortRecord g_imagePort;
PortRecord g_authPort;
PortRecord g_sdkPort;
// Empty: the environment table's address.
PortRecord g_automationServerURL;
// Empty: the build's web site.
PortRecord g_automationSiteURL;

} // namespace

std::optional<ServerURL> ServerURLFor(std::string_view environment)
{
    if (environment == kDevelopment)
        return ServerURL(kDevelopmentServerURL);
    if (environment == kStaging)
        return ServerURL(kStagingServerURL);
    if (environment == kProduction)
        return ServerURL(kProductionServerURL);
    return std::nullopt;
}

void UseAutomationServerURL()
{
    const char* url = std::getenv(kAutomationServerURLVariable);
    if (url && *url)
        g_automationServerURL.set(url);
    const char* site = std::getenv(kAutomationSiteURLVariable);
    if (site && *site)
        g_automationSiteURL.set(site);
}

Config Get()
{
    auto automationURL = g_automationServerURL.get();
    return Config {
        .Environment = Environment(kCurrentEnvironment),
        .ServerURL = automationURL.empty() ? ServerURLFor(kCurrentEnvironment).value() : std::move(automationURL),
        .ImageServiceURL = std::string(kImageServiceURLPrefix) + g_imagePort.get(),
    };
}

std::string TermsSiteURL()
{
    auto automationURL = g_automationSiteURL.get();
    return automationURL.empty() ? std::string(kTermsSiteURL) : automationURL;
}

void SetImageServerPort(std::string port) { g_imagePort.set(std::move(port)); }
void SetAuthServerPort(std::string port) { g_authPort.set(std::move(port)); }
void SetSDKServerPort(std::string port) { g_sdkPort.set(std::move(port)); }

std::string GetImageServerPort() { return g_imagePort.get(); }
std::string GetAuthServerPort() { return g_authPort.get(); }
std::string GetSDKServerPort() { return g_sdkPort.get(); }

AppConfig MakeAppConfig(std::string accessToken)
{
    auto current = Get();
    return AppConfig {
        .AccessToken = std::move(accessToken),
        .ServerURL = std::move(current.ServerURL),
        .ImageServer = std::move(current.ImageServiceURL),
        .TermsURL = TermsSiteURL(),
    };
}

nlohmann::ordered_json ToJson(const AppConfig& appConfig)
{
    nlohmann::ordered_json json;
    json["accessToken"] = appConfig.AccessToken;
    json["serverURL"] = appConfig.ServerURL;
    json["imageServerURL"] = appConfig.ImageServer;
    json["termsURL"] = appConfig.TermsURL;
    return json;
}

ErrorOr<std::filesystem::path> HomeDirectory()
{
    auto home = os::homeFolder();
    if (!home)
        return fail("$HOME is not defined");
    return *home;
}

ErrorOr<std::filesystem::path> DataFolder()
{
    return TRY(HomeDirectory()) / kAppFolderName / kDataFolderName;
}

ErrorOr<std::filesystem::path> PluginsFolder()
{
    return TRY(HomeDirectory()) / kAppFolderName / kPluginsFolderName;
}

bool isSinglePathSegment(std::string_view name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

} // namespace sonavell::config
