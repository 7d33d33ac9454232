#pragma once
// Server environments, the API server address and the ports the local HTTP
// services took. The environment is fixed when the program is built; nothing
// at run time changes it.
//
// Thread contract: every function may be called from any thread at any time.
// Port records are replaced whole: a reader sees the old or the new text.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/error.h"

namespace sonavell::config {

// A server environment: "development", "staging" or "production".
using Environment = std::string;
// An API server's base address, without a trailing slash.
using ServerURL = std::string;

inline constexpr std::string_view kDevelopment = "development";
inline constexpr std::string_view kStaging = "staging";
inline constexpr std::string_view kProduction = "production";

// The environment every part of the program talks to.
inline constexpr std::string_view kCurrentEnvironment = kProduction;

inline constexpr std::string_view kImageServiceURLPrefix = "http://localhost:";

// The environment table; nullopt for a name that is not in it.
std::optional<ServerURL> ServerURLFor(std::string_view environment);

struct Config {
    config::Environment Environment;
    config::ServerURL ServerURL;
    // "http://localhost:" followed by the image service's port (nothing after
    // the colon before that service has chosen its port).
    std::string ImageServiceURL;
};

// The current environment, its server address and the image service address.
Config Get();

// Base address of the web site that holds the terms and privacy page (a
// setting of the build, without a trailing slash; an automation run may
// replace it, see below).
std::string TermsSiteURL();

// Lets end-to-end tests point the app at their own development server: the
// address in this variable replaces the environment's. The process entry calls
// UseAutomationServerURL() only when started with --automation, so a normal
// run never honours the variable.
inline constexpr const char* kAutomationServerURLVariable = "SONAVELL_AUTOMATION_SERVER_URL";
// Likewise for the web site with the terms page; the development server
// serves one, so tests point both at their server.
inline constexpr const char* kAutomationSiteURLVariable = "SONAVELL_AUTOMATION_SITE_URL";
void UseAutomationServerURL();

// Called by each local service once it has chosen its port (decimal text).
void SetImageServerPort(std::string port);
void SetAuthServerPort(std::string port);
void SetSDKServerPort(std::string port);

// Empty until the owning service has chosen its port.
std::string GetImageServerPort();
std::string GetAuthServerPort();
std::string GetSDKServerPort();

// Answer of the bound method GetAppConfig. TermsURL tells the page where its
// terms dialog finds the web site, so the page needs no address of its own.
struct AppConfig {
    std::string AccessToken;
    std::string ServerURL;
    std::string ImageServer;
    std::string TermsURL;
};

// Fills ServerURL and ImageServer from Get(); the caller supplies the token it
// read from the local store.
AppConfig MakeAppConfig(std::string accessToken);

// {"accessToken", "serverURL", "imageServerURL", "termsURL"} in that order.
nlohmann::ordered_json ToJson(const AppConfig&);

// The user's home directory ($HOME). Error text: "$HOME is not defined".
ErrorOr<std::filesystem::path> HomeDirectory();

// ~/.sonavell, where the store, the data folder and crash reports live.
inline constexpr std::string_view kAppFolderName = ".sonavell";
// Below it: the downloaded and converted packages, and the plug-ins.
inline constexpr std::string_view kDataFolderName = "data";
inline constexpr std::string_view kPluginsFolderName = "plugins";

// ~/.sonavell/data and ~/.sonavell/plugins; the error is HomeDirectory's.
ErrorOr<std::filesystem::path> DataFolder();
ErrorOr<std::filesystem::path> PluginsFolder();

// True when `name` can stand as one file or folder name inside a folder the
// application owns: not empty, not "." or "..", no separator, no NUL. Names
// from the page, from requests and from the server pass through this before
// they become part of a path.
bool isSinglePathSegment(std::string_view name);

} // namespace sonavell::config
