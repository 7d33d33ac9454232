#include "app/catalogue/catalogue_bindings.h"

#include "app/bound_methods.h"
#include "common/private_folder.h"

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

json itemsRecord(const std::optional<std::vector<playlist::PLResponseItem>>& items, std::optional<std::string> error)
{
    json record = json::object();
    if (items) {
        json list = json::array();
        for (auto const& item : *items)
            list.push_back(json(item));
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
        if (fetched.error->is(ErrorKind::Unauthorized))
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
    return json(playlist::downloadedItem(trackId));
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
    return json(shown);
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
        return json(copy);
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
    return json(*created);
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
    return json { { "track", json(*added) }, { "error", nullptr } };
}

ErrorOr<std::string> CatalogueBindings::DownloadZevraFile(const std::string& url, const std::string& fileName)
{
    auto dataDir = dataFolderFromHome();
    if (!dataDir) {
        m_shell.logError(fmt::format("error getting home directory: {}", dataDir.error().message()));
        return fail(dataDir.error());
    }
    if (auto created = makePrivateFolder(*dataDir); !created) {
        auto error = Error::format("mkdir {}: {}", *dataDir, created.error().message());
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

void CatalogueBindings::bind(BoundMethodTable& table)
{
    table.bind("GetPlaylist", *this, &CatalogueBindings::GetPlaylist);
    table.bind("GetLocalTracks", *this, &CatalogueBindings::GetLocalTracks);
    table.bind("GetTrack", *this, &CatalogueBindings::GetTrack);
    table.bind("DownloadTrack", *this, &CatalogueBindings::DownloadTrack);
    table.bind("GetCoverArt", *this, &CatalogueBindings::GetCoverArt);
    table.bind("GetUserPlaylists", *this, &CatalogueBindings::GetUserPlaylists);
    table.bind("GetUserPlaylist", *this, &CatalogueBindings::GetUserPlaylist);
    table.bind("CreatePlaylist", *this, &CatalogueBindings::CreatePlaylist);
    table.bind("AddTrackToPlaylist", *this, &CatalogueBindings::AddTrackToPlaylist);
    table.bind("DownloadZevraFile", *this, &CatalogueBindings::DownloadZevraFile);
    table.bind("CheckZevraFilesExist", *this, &CatalogueBindings::CheckZevraFilesExist);
    table.bind("UploadZevraFile", *this, &CatalogueBindings::UploadZevraFile);
}

} // namespace sonavell::app
