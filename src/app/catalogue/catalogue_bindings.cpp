#include "app/catalogue/catalogue_bindings.h"

#include "utilities/config/config.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace sonavell::app {

namespace {

using nlohmann::json;
using playlist::Client;
using config::isSinglePathSegment;
using zevracore::kPackageExtension;
using playlist::kUnauthorized;

constexpr std::string_view kClientMissing = "Playlist client not initialized";
constexpr std::string_view kDirectoryMissing = "Playlist directory not initialized";

json plain(const playlist::OrderedJson& value)
{
    return json(value);
}

json itemsRecord(const std::optional<std::vector<playlist::PLResponseItem>>& items, std::optional<std::string> error)
{
    json record = json::object();
    if (items) {
        json list = json::array();
        for (auto const& item : *items)
            list.push_back(plain(playlist::toJson(item)));
        record["items"] = std::move(list);
    } else {
        record["items"] = nullptr;
    }
    record["error"] = error ? json(*error) : json(nullptr);
    return record;
}

json errorOnly(std::string_view listKey, std::string_view error)
{
    return json { { std::string(listKey), nullptr }, { "error", std::string(error) } };
}

void markDownloaded(playlist::PLResponseItem& item)
{
    item.Downloaded = true;
    item.IsDownloading = false;
    item.DownloadProgress = 100;
}

std::string packageName(std::string_view trackId)
{
    return fmt::format("{}{}", trackId, kPackageExtension);
}

// Arguments of a bound call, by position.
class Arguments {
public:
    Arguments(const json& values, std::string_view method)
        : m_values(values)
        , m_method(method)
    {
    }

    ErrorOr<std::string> text(std::size_t index) const
    {
        const json* value = at(index);
        if (!value || !value->is_string())
            return failf("{}: argument {} must be a string", m_method, index + 1);
        return value->get<std::string>();
    }

    ErrorOr<std::int64_t> integer(std::size_t index) const
    {
        const json* value = at(index);
        if (!value || !value->is_number_integer())
            return failf("{}: argument {} must be a whole number", m_method, index + 1);
        return value->get<std::int64_t>();
    }

    ErrorOr<playlist::Track> query(std::size_t index) const
    {
        const json* value = at(index);
        if (!value)
            return failf("{}: argument {} must be a query", m_method, index + 1);
        auto query = playlist::trackFromJson(*value);
        if (!query)
            return failf("{}: argument {}: {}", m_method, index + 1, query.error().message());
        return query;
    }

    ErrorOr<std::vector<std::string>> texts(std::size_t index) const
    {
        const json* value = at(index);
        if (value && value->is_null())
            return std::vector<std::string> {};
        if (!value || !value->is_array())
            return failf("{}: argument {} must be a list of texts", m_method, index + 1);
        std::vector<std::string> out;
        for (auto const& element : *value) {
            if (!element.is_string())
                return failf("{}: argument {} must be a list of texts", m_method, index + 1);
            out.push_back(element.get<std::string>());
        }
        return out;
    }

private:
    const json* at(std::size_t index) const
    {
        if (!m_values.is_array() || index >= m_values.size())
            return nullptr;
        return &m_values[index];
    }

    const json& m_values;
    std::string_view m_method;
};

} // namespace

ErrorOr<std::string> dataFolderFromHome()
{
    return TRY(config::DataFolder()).string();
}

CatalogueBindings::CatalogueBindings(ClientSource client, FolderSource dataDir, ShellContext& shell, std::function<std::string()> imageServiceURL)
    : m_client(std::move(client))
    , m_dataDir(std::move(dataDir))
    , m_shell(shell)
    , m_imageServiceURL(std::move(imageServiceURL))
{
}

CatalogueBindings::CatalogueBindings(std::shared_ptr<const playlist::Client> client, std::shared_ptr<const std::string> dataDir,
    ShellContext& shell, std::function<std::string()> imageServiceURL)
    : CatalogueBindings([client] { return client; }, [dataDir] { return dataDir; }, shell, std::move(imageServiceURL))
{
}

void CatalogueBindings::rememberToken(const std::string& token)
{
    std::lock_guard lock(m_tokenMutex);
    m_lastToken = token;
}

std::string CatalogueBindings::rememberedToken() const
{
    std::lock_guard lock(m_tokenMutex);
    return m_lastToken;
}

ErrorOr<CatalogueBindings::Ready> CatalogueBindings::requireReady() const
{
    auto client = m_client ? m_client() : nullptr;
    if (!client)
        return fail(std::string(kClientMissing));
    auto dataDir = m_dataDir ? m_dataDir() : nullptr;
    if (!dataDir)
        return fail(std::string(kDirectoryMissing));
    return Ready { std::move(client), *dataDir };
}

bool CatalogueBindings::existsInDataDir(const std::string& dataDir, const std::string& fileName) const
{
    if (!isSinglePathSegment(fileName))
        return false;
    struct stat info {};
    return ::lstat((std::filesystem::path(dataDir) / fileName).c_str(), &info) == 0;
}

json CatalogueBindings::GetPlaylist(const std::string& token, const playlist::Track& query)
{
    auto ready = requireReady();
    if (!ready)
        return errorOnly("items", ready.error().message());
    rememberToken(token);

    auto fetched = ready->client->Fetch(token, query);
    if (fetched.error) {
        if (fetched.error->message() == kUnauthorized)
            return errorOnly("items", kUnauthorized);
        // The local items handed back with another error are dropped.
        return json { { "items", nullptr }, { "error", nullptr } };
    }
    if (!fetched.reply)
        return errorOnly("items", "Failed to fetch playlist");

    auto& items = fetched.reply->Playlist;
    if (items) {
        for (auto& item : *items) {
            if (existsInDataDir(ready->dataDir, packageName(item.trackId())))
                markDownloaded(item);
        }
    }
    return itemsRecord(items, std::nullopt);
}

json CatalogueBindings::GetLocalTracks()
{
    auto ready = requireReady();
    if (!ready)
        return errorOnly("items", ready.error().message());

    auto local = ready->client->FetchLocal(playlist::Track {});
    if (!local)
        return errorOnly("items", fmt::format("Failed to fetch local tracks: {}", local.error().message()));

    auto& items = local->Playlist;
    if (items) {
        std::string imageService = m_imageServiceURL ? m_imageServiceURL() : std::string();
        for (auto& item : *items) {
            markDownloaded(item);
            item.LocalOnly = true;
            item.CoverSrc = fmt::format("{}/track/{}/cover.jpg", imageService, item.trackId());
        }
    }
    return itemsRecord(items, std::nullopt);
}

json CatalogueBindings::GetTrack(const std::string& trackId)
{
    auto dataDir = m_dataDir ? m_dataDir() : nullptr;
    if (!dataDir || !existsInDataDir(*dataDir, packageName(trackId)))
        return nullptr;
    return plain(playlist::toJson(playlist::downloadedItem(trackId)));
}

ErrorOr<void> CatalogueBindings::DownloadTrack(const std::string& token, const std::string& trackId)
{
    auto ready = TRY(requireReady());
    rememberToken(token);
    auto event = std::string(kDownloadProgressEventPrefix) + trackId;
    auto progress = [this, &event](std::int64_t percent) { m_shell.emitEvent(event, json{{"progress", percent}}); };
    TRY(ready.client->DownloadTrack(token, progress, ready.dataDir, trackId));
    return {};
}

std::string CatalogueBindings::GetCoverArt(const std::string& trackId)
{
    auto ready = requireReady();
    if (!ready) {
        m_shell.logError(fmt::format("error getting cover art: {}", ready.error().message()));
        return {};
    }
    auto cover = ready->client->GetTrackImage(rememberedToken(), ready->dataDir, trackId);
    if (!cover) {
        m_shell.logError(fmt::format("error getting cover art: {}", cover.error().message()));
        return {};
    }
    return *cover;
}

json CatalogueBindings::GetUserPlaylists(const std::string& token)
{
    if (token.empty())
        return errorOnly("playlists", "Empty access token");
    auto client = m_client ? m_client() : nullptr;
    if (!client)
        return errorOnly("playlists", kClientMissing);
    rememberToken(token);

    auto reply = client->GetUserPlaylists(token);
    if (!reply)
        return errorOnly("playlists", reply.error().message());
    playlist::PlaylistsResponse shown { std::move(reply->Playlists), std::nullopt };
    return plain(playlist::toJson(shown));
}

json CatalogueBindings::GetUserPlaylist(const std::string& token, const std::string& playlistId)
{
    auto client = m_client ? m_client() : nullptr;
    if (!client)
        return nullptr;
    if (!token.empty())
        rememberToken(token);
    auto reply = client->GetUserPlaylists(token);
    auto dataDir = m_dataDir ? m_dataDir() : nullptr;
    if (!reply || !reply->Playlists)
        return nullptr;

    for (auto& found : *reply->Playlists) {
        if (found.ID != playlistId)
            continue;
        playlist::Playlist copy = found;
        if (copy.PlaylistTracks) {
            for (auto& entry : *copy.PlaylistTracks) {
                if (entry.Details && dataDir && existsInDataDir(*dataDir, packageName(entry.TrackID)))
                    markDownloaded(*entry.Details);
            }
        }
        return plain(playlist::toJson(copy));
    }
    return nullptr;
}

json CatalogueBindings::CreatePlaylist(const std::string& token, const std::string& name)
{
    auto client = m_client ? m_client() : nullptr;
    auto created = client ? client->CreatePlaylist(token, name) : ErrorOr<playlist::Playlist>(fail(std::string(kClientMissing)));
    if (!token.empty())
        rememberToken(token);
    if (!created) {
        m_shell.logError(fmt::format("error creating playlist: {}", created.error().message()));
        return nullptr;
    }
    return plain(playlist::toJson(*created));
}

json CatalogueBindings::AddTrackToPlaylist(const std::string& token, const std::string& playlistId, const std::string& trackId, std::int64_t order)
{
    auto client = m_client ? m_client() : nullptr;
    if (!client)
        return errorOnly("track", kClientMissing);
    if (!token.empty())
        rememberToken(token);
    auto added = client->AddTrackToPlaylist(token, playlistId, trackId, order);
    if (!added)
        return errorOnly("track", added.error().message());
    return json { { "track", plain(playlist::toJson(*added)) }, { "error", nullptr } };
}

ErrorOr<std::string> CatalogueBindings::DownloadZevraFile(const std::string& url, const std::string& fileName)
{
    auto dataDir = dataFolderFromHome();
    if (!dataDir) {
        m_shell.logError(fmt::format("error getting home directory: {}", dataDir.error().message()));
        return fail(dataDir.error());
    }
    std::error_code created;
    std::filesystem::create_directories(*dataDir, created);
    if (created) {
        auto error = Error::format("mkdir {}: {}", *dataDir, created.message());
        m_shell.logError(fmt::format("error creating data directory: {}", error.message()));
        return fail(error);
    }
    if (!isSinglePathSegment(fileName)) {
        auto error = Error::format("invalid file name: {}", fileName);
        m_shell.logError(fmt::format("error creating file: {}", error.message()));
        return fail(error);
    }
    auto client = m_client ? m_client() : nullptr;
    if (!client)
        return fail(std::string(kClientMissing));

    auto target = std::filesystem::path(*dataDir) / fileName;
    auto downloaded = client->downloadToFile(url, target);
    if (!downloaded) {
        auto const& error = downloaded.error().error;
        switch (downloaded.error().step) {
        case Client::TransferStep::CreateFile:
            m_shell.logError(fmt::format("error creating file: {}", error.message()));
            break;
        case Client::TransferStep::Request:
            m_shell.logError(fmt::format("error downloading file: {}", error.message()));
            break;
        case Client::TransferStep::Write:
            m_shell.logError(fmt::format("error writing to file: {}", error.message()));
            break;
        default:
            break;
        }
        return fail(error);
    }
    return target.string();
}

json CatalogueBindings::CheckZevraFilesExist(const std::vector<std::string>& names)
{
    json found = json::object();
    auto dataDir = dataFolderFromHome();
    if (!dataDir)
        m_shell.logError(fmt::format("error getting home directory: {}", dataDir.error().message()));
    for (auto const& name : names) {
        bool exists = false;
        if (dataDir && isSinglePathSegment(name)) {
            struct stat info {};
            exists = ::stat((std::filesystem::path(*dataDir) / packageName(name)).c_str(), &info) == 0;
        }
        found[name] = exists;
    }
    return found;
}

ErrorOr<void> CatalogueBindings::UploadZevraFile(const std::string& name, const std::string& token)
{
    auto dataDir = dataFolderFromHome();
    if (!dataDir) {
        m_shell.logError(fmt::format("error getting home directory: {}", dataDir.error().message()));
        return fail(dataDir.error());
    }
    if (!isSinglePathSegment(name))
        return failf("invalid file name: {}", name);
    auto client = m_client ? m_client() : nullptr;
    if (!client)
        return fail(std::string(kClientMissing));
    if (!token.empty())
        rememberToken(token);

    auto path = std::filesystem::path(*dataDir) / packageName(name);
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 && errno == ENOENT)
        return failf("file does not exist: {}{}", name, kPackageExtension);

    std::ifstream file(path, std::ios::binary);
    if (!file) {
        auto error = Error::format("open {}: {}", path.string(), std::strerror(errno));
        m_shell.logError(fmt::format("error opening file: {}", error.message()));
        return fail(error);
    }
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) {
        auto error = Error::format("read {}: {}", path.string(), std::strerror(errno));
        m_shell.logError(fmt::format("error copying file: {}", error.message()));
        return fail(error);
    }

    auto uploaded = client->uploadPackage(token, packageName(name), std::move(bytes));
    if (!uploaded) {
        auto const& error = uploaded.error().error;
        switch (uploaded.error().step) {
        case Client::TransferStep::Form:
            m_shell.logError(fmt::format("error creating form file: {}", error.message()));
            break;
        case Client::TransferStep::Send:
            m_shell.logError(fmt::format("error uploading file: {}", error.message()));
            break;
        default:
            break;
        }
        return fail(error);
    }
    return {};
}

std::vector<std::pair<std::string, CatalogueBindings::Handler>> CatalogueBindings::handlers()
{
    std::vector<std::pair<std::string, Handler>> table;
    auto add = [&](std::string name, Handler handler) { table.emplace_back(std::move(name), std::move(handler)); };

    add("GetPlaylist", [this](const json& values) -> ErrorOr<json> {
        Arguments args(values, "GetPlaylist");
        auto token = TRY(args.text(0));
        auto query = TRY(args.query(1));
        return GetPlaylist(token, query);
    });
    add("GetLocalTracks", [this](const json&) -> ErrorOr<json> { return GetLocalTracks(); });
    add("GetTrack", [this](const json& values) -> ErrorOr<json> {
        return GetTrack(TRY(Arguments(values, "GetTrack").text(0)));
    });
    add("DownloadTrack", [this](const json& values) -> ErrorOr<json> {
        Arguments args(values, "DownloadTrack");
        auto token = TRY(args.text(0));
        auto trackId = TRY(args.text(1));
        TRY(DownloadTrack(token, trackId));
        return json(nullptr);
    });
    add("GetCoverArt", [this](const json& values) -> ErrorOr<json> {
        return json(GetCoverArt(TRY(Arguments(values, "GetCoverArt").text(0))));
    });
    add("GetUserPlaylists", [this](const json& values) -> ErrorOr<json> {
        return GetUserPlaylists(TRY(Arguments(values, "GetUserPlaylists").text(0)));
    });
    add("GetUserPlaylist", [this](const json& values) -> ErrorOr<json> {
        Arguments args(values, "GetUserPlaylist");
        auto token = TRY(args.text(0));
        auto playlistId = TRY(args.text(1));
        return GetUserPlaylist(token, playlistId);
    });
    add("CreatePlaylist", [this](const json& values) -> ErrorOr<json> {
        Arguments args(values, "CreatePlaylist");
        auto token = TRY(args.text(0));
        auto name = TRY(args.text(1));
        return CreatePlaylist(token, name);
    });
    add("AddTrackToPlaylist", [this](const json& values) -> ErrorOr<json> {
        Arguments args(values, "AddTrackToPlaylist");
        auto token = TRY(args.text(0));
        auto playlistId = TRY(args.text(1));
        auto trackId = TRY(args.text(2));
        auto order = TRY(args.integer(3));
        return AddTrackToPlaylist(token, playlistId, trackId, order);
    });
    add("DownloadZevraFile", [this](const json& values) -> ErrorOr<json> {
        Arguments args(values, "DownloadZevraFile");
        auto url = TRY(args.text(0));
        auto fileName = TRY(args.text(1));
        return json(TRY(DownloadZevraFile(url, fileName)));
    });
    add("CheckZevraFilesExist", [this](const json& values) -> ErrorOr<json> {
        return CheckZevraFilesExist(TRY(Arguments(values, "CheckZevraFilesExist").texts(0)));
    });
    add("UploadZevraFile", [this](const json& values) -> ErrorOr<json> {
        Arguments args(values, "UploadZevraFile");
        auto name = TRY(args.text(0));
        auto token = TRY(args.text(1));
        TRY(UploadZevraFile(name, token));
        return json(nullptr);
    });
    return table;
}

} // namespace sonavell::app
