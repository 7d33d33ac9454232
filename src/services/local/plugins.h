#pragma once
// Plug-ins: small local web pages in ~/.sonavell/plugins/<name>/index.html,
// listed for the page, opened in the browser and served by the SDK service.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "common/error.h"
#include "common/log_sink.h"

namespace sonavell::localservices {

struct Plugin {
    std::string Name;
    std::string Path;
};
void to_json(nlohmann::json& json, const Plugin& plugin);

// ~/.sonavell/plugins, created (0777 before the umask) when missing.
// Errors: "error getting home directory: …", "error creating plugins directory: …".
ErrorOr<std::filesystem::path> ensurePluginsFolder();

// Folders directly inside the plug-ins folder that hold "index.html", sorted
// by name. Failures are logged and give an empty list.
std::vector<Plugin> ListPlugins(LogSink& log);

// Opens an address with the system's default handler.
using AddressOpener = std::function<ErrorOr<void>(std::string_view address)>;

// Hands the plug-in's page to `open` (the default browser); false when it has
// no "index.html" (or the name is not a plain folder name), the opener's
// error when the desktop could not open the page.
ErrorOr<bool> OpenPlugin(const std::string& name, const std::string& sdkPort, LogSink& log, const AddressOpener& open);

// GET /plugin/{name}/{rest}: the plug-in's files, never anything outside the
// plug-in's own folder once links are resolved, with the range and
// conditional requests of a static file server (ETag, Last-Modified,
// If-Match, If-None-Match, If-Modified-Since, If-Unmodified-Since, If-Range).
// Adds no route when the folder cannot be had.
void setupPluginRoutes(httplib::Server& server, LogSink& log);

} // namespace sonavell::localservices
