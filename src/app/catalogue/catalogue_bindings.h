#pragma once
// The page's bound methods for the catalogue, playlists and the transfers of
// the conversions screen. App owns one CatalogueBindings and binds its
// methods in its table of bound methods.
//
// Thread contract: the shell runs each bound call on a task of its own, so
// every method may run on any thread at the same time as any other. Each call
// hands its own access token to the client for that request only.

#include "common/error.h"
#include "platform/shell/shell_context.h"
#include "services/playlist/client.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace sonavell::app {

// A download's progress reaches the page as this prefix followed by the track
// id, with {"progress": per cent}, after every chunk.
inline constexpr std::string_view kDownloadProgressEventPrefix = "download_progress_";

class BoundMethodTable;

class CatalogueBindings {
public:
    using ClientSource = std::function<std::shared_ptr<const playlist::Client>()>;
    using FolderSource = std::function<std::shared_ptr<const std::string>()>;

    // The client and the data folder are asked for at each call, since
    // start-up makes them after App exists; either is null when start-up could
    // not create the data folder. `imageServiceURL` gives the running image
    // service's base address ("http://localhost:<port>").
    CatalogueBindings(ClientSource client, FolderSource dataDir, ShellContext& shell, std::function<std::string()> imageServiceURL);
    // The same with a client and folder fixed from the start.
    CatalogueBindings(std::shared_ptr<const playlist::Client> client, std::shared_ptr<const std::string> dataDir,
        ShellContext& shell, std::function<std::string()> imageServiceURL);

    // Binds every method of this group by the name the page calls.
    void bind(BoundMethodTable& table);

    // Catalogue and playlists.
    nlohmann::json GetPlaylist(const std::string& token, const playlist::Track& query);
    nlohmann::json GetLocalTracks();
    nlohmann::json GetTrack(const std::string& trackId);
    ErrorOr<void> DownloadTrack(const std::string& token, const std::string& trackId);
    std::string GetCoverArt(const std::string& trackId);
    nlohmann::json GetUserPlaylists(const std::string& token);
    nlohmann::json GetUserPlaylist(const std::string& token, const std::string& playlistId);
    nlohmann::json CreatePlaylist(const std::string& token, const std::string& name);
    nlohmann::json AddTrackToPlaylist(const std::string& token, const std::string& playlistId, const std::string& trackId, std::int64_t order);

    // Conversions screen.
    ErrorOr<std::string> DownloadZevraFile(const std::string& url, const std::string& fileName);
    nlohmann::json CheckZevraFilesExist(const std::vector<std::string>& names);
    ErrorOr<void> UploadZevraFile(const std::string& name, const std::string& token);

private:
    // Whether a package file of that name lies in the data folder.
    bool existsInDataDir(const std::string& dataDir, const std::string& fileName) const;
    // The token of the latest call that brought one, for the cover request,
    // which the page makes without a token.
    void rememberToken(const std::string& token);
    std::string rememberedToken() const;
    // The client and the data folder, or the text saying which is missing.
    struct Ready {
        std::shared_ptr<const playlist::Client> client;
        std::string dataDir;
    };
    ErrorOr<Ready> requireReady() const;

    ClientSource m_client;
    FolderSource m_dataDir;
    ShellContext& m_shell;
    std::function<std::string()> m_imageServiceURL;

    mutable std::mutex m_tokenMutex;
    std::string m_lastToken;
};

// The data folder below the user's home directory ("~/.sonavell/data").
ErrorOr<std::string> dataFolderFromHome();

} // namespace sonavell::app
