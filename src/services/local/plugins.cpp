#include "services/local/plugins.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sys/stat.h>

#include <fmt/format.h>

#include "services/local/http_service.h"
#include "services/local/path_segment.h"
#include "utilities/config/config.h"

namespace sonavell::localservices {

namespace fs = std::filesystem;

namespace {

constexpr auto kIndexPage = "index.html";

std::string contentTypeFor(const fs::path& file, const std::string& content)
{
    static const std::pair<const char*, const char*> kTypes[] = {
        {".html", "text/html; charset=utf-8"}, {".htm", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"}, {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"}, {".json", "application/json"},
        {".png", "image/png"}, {".jpg", "image/jpeg"}, {".jpeg", "image/jpeg"}, {".gif", "image/gif"},
        {".svg", "image/svg+xml"}, {".webp", "image/webp"}, {".ico", "image/x-icon"},
        {".wasm", "application/wasm"}, {".txt", "text/plain; charset=utf-8"},
        {".mp3", "audio/mpeg"}, {".ogg", "audio/ogg"}, {".wav", "audio/wav"},
        {".woff", "font/woff"}, {".woff2", "font/woff2"}, {".ttf", "font/ttf"}, {".otf", "font/otf"},
        {".xml", "text/xml; charset=utf-8"}, {".pdf", "application/pdf"},
    };
    auto extension = file.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
    for (auto const& [known, type] : kTypes) {
        if (extension == known)
            return type;
    }
    // No known extension: look at the first bytes.
    auto startsWith = [&](std::string_view magic) { return content.compare(0, magic.size(), magic) == 0; };
    if (startsWith("\x89PNG\r\n\x1a\n"))
        return "image/png";
    if (startsWith("\xff\xd8\xff"))
        return "image/jpeg";
    if (startsWith("GIF87a") || startsWith("GIF89a"))
        return "image/gif";
    if (startsWith("%PDF-"))
        return "application/pdf";
    auto head = content.substr(0, 512);
    std::string lowered(head.size(), ' ');
    std::transform(head.begin(), head.end(), lowered.begin(), [](unsigned char c) { return std::tolower(c); });
    auto firstNonBlank = lowered.find_first_not_of(" \t\r\n");
    if (firstNonBlank != std::string::npos
        && (lowered.compare(firstNonBlank, 9, "<!doctype") == 0 || lowered.compare(firstNonBlank, 5, "<html") == 0))
        return "text/html; charset=utf-8";
    bool binary = std::any_of(head.begin(), head.end(), [](unsigned char c) { return c < 0x09 || (c > 0x0d && c < 0x20 && c != 0x1b); });
    return binary ? "application/octet-stream" : "text/plain; charset=utf-8";
}

std::string httpDate(std::time_t when)
{
    std::tm utc{};
    gmtime_r(&when, &utc);
    char text[64];
    std::strftime(text, sizeof(text), "%a, %d %b %Y %H:%M:%S GMT", &utc);
    return text;
}

std::optional<std::time_t> parseHttpDate(const std::string& text)
{
    std::tm utc{};
    if (!strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &utc))
        return std::nullopt;
    return timegm(&utc);
}

// The cleaned path, when it stays inside `root`.
std::optional<fs::path> containedPath(const fs::path& root, const std::string& name, const std::string& rest)
{
    auto cleanRoot = root.lexically_normal();
    auto joined = (cleanRoot / name / fs::path(rest).relative_path()).lexically_normal();
    auto relative = joined.lexically_relative(cleanRoot);
    if (relative.empty() || *relative.begin() == ".." || *relative.begin() == ".")
        return std::nullopt;
    return joined;
}

void serveFile(const httplib::Request& request, httplib::Response& response, fs::path file)
{
    std::error_code error;
    if (fs::is_directory(file, error))
        file /= kIndexPage;
    if (!fs::is_regular_file(file, error))
        return replyJSON(response, 404, {{"message", "Not Found"}});

    struct stat info {};
    if (::stat(file.c_str(), &info) != 0)
        return replyJSON(response, 404, {{"message", "Not Found"}});
    auto lastModified = httpDate(info.st_mtime);
    if (request.has_header("If-Modified-Since")) {
        auto since = parseHttpDate(request.get_header_value("If-Modified-Since"));
        if (since && info.st_mtime <= *since) {
            response.status = 304;
            response.set_header("Last-Modified", lastModified);
            return;
        }
    }

    std::ifstream input(file, std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
    if (!input && !input.eof())
        return replyJSON(response, 404, {{"message", "Not Found"}});
    response.set_header("Last-Modified", lastModified);
    response.set_header("Accept-Ranges", "bytes");
    auto type = contentTypeFor(file, content);
    // Leaving the status unset lets the server answer a Range request with 206.
    response.set_content(std::move(content), type);
}

} // namespace

void to_json(nlohmann::json& json, const Plugin& plugin)
{
    json = nlohmann::ordered_json{{"name", plugin.Name}, {"path", plugin.Path}};
}

ErrorOr<fs::path> ensurePluginsFolder()
{
    auto home = config::HomeDirectory();
    if (!home)
        return failf("error getting home directory: {}", home.error().message());
    auto folder = *home / ".sonavell" / "plugins";
    std::error_code error;
    fs::create_directories(folder, error);
    if (error)
        return failf("error creating plugins directory: {}", error.message());
    return folder;
}

std::vector<Plugin> ListPlugins(ShellContext& shell)
{
    auto folder = ensurePluginsFolder();
    if (!folder) {
        shell.logError(folder.error().message());
        return {};
    }
    std::error_code error;
    fs::directory_iterator entries(*folder, error);
    if (error) {
        shell.logError(fmt::format("error reading plugins directory: {}", error.message()));
        return {};
    }
    std::vector<Plugin> plugins;
    for (auto const& entry : entries) {
        std::error_code ignored;
        if (!entry.is_directory(ignored))
            continue;
        auto index = entry.path() / kIndexPage;
        if (fs::exists(fs::symlink_status(index, ignored)))
            plugins.push_back({entry.path().filename().string(), index.string()});
    }
    std::sort(plugins.begin(), plugins.end(), [](auto const& a, auto const& b) { return a.Name < b.Name; });
    return plugins;
}

bool OpenPlugin(const std::string& name, const std::string& sdkPort, ShellContext& shell)
{
    auto home = config::HomeDirectory();
    if (!home) {
        shell.logError(fmt::format("error getting home directory: {}", home.error().message()));
        return false;
    }
    std::error_code error;
    auto index = *home / ".sonavell" / "plugins" / name / kIndexPage;
    if (!isSinglePathSegment(name) || !fs::exists(fs::symlink_status(index, error))) {
        shell.logError(fmt::format("plugin {} does not exist", name));
        return false;
    }
    shell.openURL(fmt::format("http://localhost:{}/plugin/{}/?host=http://localhost:{}", sdkPort, name, sdkPort));
    return true;
}

void setupPluginRoutes(httplib::Server& server, ShellContext& shell)
{
    auto folder = ensurePluginsFolder();
    if (!folder) {
        shell.logError(folder.error().message());
        return;
    }
    server.Get(R"(/plugin/([^/]+)/(.*))", [root = *folder](const httplib::Request& request, httplib::Response& response) {
        std::string name = request.matches[1];
        std::string rest = "/" + request.matches[2].str();
        if (rest == "/")
            rest = "/index.html";
        auto file = containedPath(root, name, rest);
        if (!file)
            return replyJSON(response, 404, {{"message", "Not Found"}});
        serveFile(request, response, *file);
    });
}

} // namespace sonavell::localservices
