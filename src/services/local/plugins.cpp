#include "services/local/plugins.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <fmt/format.h>

#include "common/os/file.h"
#include "common/private_folder.h"
#include "common/os/time.h"
#include "services/local/http_service.h"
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

// HTTP dates are English whatever the process's locale (the window toolkit
// sets the user's), so they are built and read from fixed names.
constexpr const char* kDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string httpDate(std::time_t when)
{
    std::tm utc = os::utcTime(when);
    return fmt::format("{}, {:02} {} {:04} {:02}:{:02}:{:02} GMT", kDayNames[utc.tm_wday], utc.tm_mday,
        kMonthNames[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
}

std::optional<std::time_t> parseHttpDate(const std::string& text)
{
    char day[4] = {}, month[4] = {}, trailing = 0;
    std::tm utc{};
    int year = 0;
    int fields = std::sscanf(text.c_str(), "%3s, %d %3s %d %d:%d:%d GMT%c", day, &utc.tm_mday, month, &year,
        &utc.tm_hour, &utc.tm_min, &utc.tm_sec, &trailing);
    if (fields != 7)
        return std::nullopt;
    auto found = std::find_if(std::begin(kMonthNames), std::end(kMonthNames), [&](const char* name) { return std::string_view(name) == month; });
    if (found == std::end(kMonthNames))
        return std::nullopt;
    utc.tm_mon = static_cast<int>(found - std::begin(kMonthNames));
    utc.tm_year = year - 1900;
    return os::fromUtc(utc);
}

bool isInside(const fs::path& path, const fs::path& folder)
{
    auto relative = path.lexically_relative(folder);
    return !relative.empty() && *relative.begin() != ".." && *relative.begin() != ".";
}

struct PluginFile {
    fs::path path;
    // The name whose extension gives the content type: the one asked for, or
    // the index page when a folder was asked for.
    fs::path typeName;
};

// The real file a request names: every link resolved, and the result inside
// the plug-in's own real folder, which itself lies inside the real plug-ins
// folder. A link that leads out, a ".." that climbs into another plug-in, a
// plug-in folder that is a link to elsewhere, and a NUL (which the system
// would read as the end of the name) all give nothing.
std::optional<PluginFile> resolvePluginFile(const fs::path& root, const std::string& name, const std::string& rest)
{
    if (!config::isSinglePathSegment(name) || rest.find('\0') != std::string::npos)
        return std::nullopt;
    std::error_code error;
    auto realRoot = fs::canonical(root, error);
    if (error)
        return std::nullopt;
    auto pluginFolder = fs::canonical(realRoot / name, error);
    if (error || !isInside(pluginFolder, realRoot))
        return std::nullopt;
    auto asked = fs::path(rest).relative_path();
    auto file = fs::canonical(pluginFolder / asked, error);
    fs::path typeName = asked.filename();
    if (!error && fs::is_directory(file, error)) {
        file = fs::canonical(file / kIndexPage, error);
        typeName = kIndexPage;
    }
    if (error || !isInside(file, pluginFolder))
        return std::nullopt;
    return PluginFile{std::move(file), std::move(typeName)};
}

// What a request's validators are compared with.
struct Validators {
    std::string entityTag;
    std::string lastModified;
    std::time_t modifiedAt = 0;
};

Validators validatorsOf(const os::FileStatus& info)
{
    auto nanoseconds = static_cast<long long>(info.modifiedSeconds) * 1'000'000'000LL + info.modifiedNanoseconds;
    auto modifiedAt = static_cast<std::time_t>(info.modifiedSeconds);
    return {
        .entityTag = fmt::format("\"{:x}-{:x}-{:x}\"", info.identity, info.size, nanoseconds),
        .lastModified = httpDate(modifiedAt),
        .modifiedAt = modifiedAt,
    };
}

std::string_view trimmedView(std::string_view text)
{
    auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

enum class TagComparison { Strong, Weak };

// Whether a header's list of entity tags ("*", or tags separated by commas)
// names `tag`. A weak tag (W/"…") never matches under strong comparison.
bool tagListMatches(std::string_view list, std::string_view tag, TagComparison comparison)
{
    if (trimmedView(list) == "*")
        return true;
    while (!list.empty()) {
        auto comma = list.find(',');
        auto item = trimmedView(list.substr(0, comma));
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
        bool weak = item.starts_with("W/");
        if (weak) {
            if (comparison == TagComparison::Strong)
                continue;
            item.remove_prefix(2);
        }
        if (item == tag)
            return true;
    }
    return false;
}

enum class Precondition { Proceed, NotModified, Failed };

// The order of the standard: If-Match, else If-Unmodified-Since; then
// If-None-Match, else If-Modified-Since.
Precondition evaluatePreconditions(const httplib::Request& request, const Validators& validators)
{
    if (request.has_header("If-Match")) {
        if (!tagListMatches(request.get_header_value("If-Match"), validators.entityTag, TagComparison::Strong))
            return Precondition::Failed;
    } else if (request.has_header("If-Unmodified-Since")) {
        auto since = parseHttpDate(request.get_header_value("If-Unmodified-Since"));
        if (since && validators.modifiedAt > *since)
            return Precondition::Failed;
    }
    if (request.has_header("If-None-Match")) {
        if (tagListMatches(request.get_header_value("If-None-Match"), validators.entityTag, TagComparison::Weak))
            return Precondition::NotModified;
    } else if (request.has_header("If-Modified-Since")) {
        auto since = parseHttpDate(request.get_header_value("If-Modified-Since"));
        if (since && validators.modifiedAt <= *since)
            return Precondition::NotModified;
    }
    return Precondition::Proceed;
}

// If-Range: the range applies only while the client's copy is current, named
// by a strong entity tag or by exactly the Last-Modified date.
bool rangeStillApplies(const httplib::Request& request, const Validators& validators)
{
    if (!request.has_header("If-Range"))
        return true;
    auto condition = std::string(trimmedView(request.get_header_value("If-Range")));
    if (condition.starts_with('"') || condition.starts_with("W/"))
        return condition == validators.entityTag;
    return condition == validators.lastModified;
}

// The server slices the reply of every request that carried a Range header,
// whatever status the handler gives. A reply that must not be a part (a
// failed If-Range, a 304, a 412) has the parsed ranges dropped. The request
// is the server's own per-request object, handed to the handler as const.
void answerWithoutRanges(const httplib::Request& request)
{
    const_cast<httplib::Request&>(request).ranges.clear();
}

class OpenFile {
public:
    explicit OpenFile(int fd) : m_fd(fd) {}
    ~OpenFile()
    {
        if (m_fd >= 0)
            os::close(m_fd);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

void serveFile(const httplib::Request& request, httplib::Response& response, const fs::path& file,
    const fs::path& typeName)
{
    auto notFound = [&] { replyJSON(response, 404, {{"message", "Not Found"}}); };
    // The resolved path holds no link, so a link put there since is not followed.
    OpenFile opened(os::openForReading(file, os::Link::Refuse));
    int fd = opened.get();
    if (fd < 0)
        return notFound();
    os::FileStatus info;
    if (os::status(fd, info) != 0 || !info.regular)
        return notFound();

    auto validators = validatorsOf(info);
    response.set_header("ETag", validators.entityTag);
    response.set_header("Last-Modified", validators.lastModified);
    switch (evaluatePreconditions(request, validators)) {
    case Precondition::Failed:
        answerWithoutRanges(request);
        return replyJSON(response, 412, {{"message", "Precondition Failed"}});
    case Precondition::NotModified:
        answerWithoutRanges(request);
        response.status = 304;
        return;
    case Precondition::Proceed:
        break;
    }
    if (!rangeStillApplies(request, validators))
        answerWithoutRanges(request);

    std::string content(static_cast<std::size_t>(info.size), '\0');
    std::size_t done = 0;
    while (done < content.size()) {
        auto got = os::read(fd, content.data() + done, content.size() - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    content.resize(done);
    response.set_header("Accept-Ranges", "bytes");
    auto type = contentTypeFor(typeName, content);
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
    auto folder = config::PluginsFolder();
    if (!folder)
        return failf("error getting home directory: {}", folder.error().message());
    // Made owner-only like the rest of ~/.sonavell (and ~/.sonavell with
    // it, when it does not exist yet).
    if (auto made = makePrivateFolder(*folder); !made)
        return failf("error creating plugins directory: {}", made.error().message());
    return folder;
}

std::vector<Plugin> ListPlugins(LogSink& log)
{
    auto folder = ensurePluginsFolder();
    if (!folder) {
        log.logError(folder.error().message());
        return {};
    }
    std::error_code error;
    fs::directory_iterator entries(*folder, error);
    if (error) {
        log.logError(fmt::format("error reading plugins directory: {}", error.message()));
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

ErrorOr<bool> OpenPlugin(const std::string& name, const std::string& sdkPort, LogSink& log, const AddressOpener& open)
{
    auto folder = config::PluginsFolder();
    if (!folder) {
        log.logError(fmt::format("error getting home directory: {}", folder.error().message()));
        return false;
    }
    std::error_code error;
    auto index = *folder / name / kIndexPage;
    if (!config::isSinglePathSegment(name) || !fs::exists(fs::symlink_status(index, error))) {
        log.logError(fmt::format("plugin {} does not exist", name));
        return false;
    }
    TRY(open(fmt::format("http://localhost:{}/plugin/{}/?host=http://localhost:{}", sdkPort, name, sdkPort)));
    return true;
}

void setupPluginRoutes(httplib::Server& server, LogSink& log)
{
    auto folder = ensurePluginsFolder();
    if (!folder) {
        log.logError(folder.error().message());
        return;
    }
    server.Get(R"(/plugin/([^/]+)/(.*))", [root = *folder](const httplib::Request& request, httplib::Response& response) {
        std::string name = request.matches[1];
        std::string rest = "/" + request.matches[2].str();
        if (rest == "/")
            rest = "/index.html";
        auto file = resolvePluginFile(root, name, rest);
        if (!file)
            return replyJSON(response, 404, {{"message", "Not Found"}});
        serveFile(request, response, file->path, file->typeName);
    });
}

} // namespace sonavell::localservices
