#pragma once
// The page's bound methods for the catalogue, playlists and the transfers of
// the conversions screen. App owns one CatalogueBindings and registers its
// handlers in its table of bound methods.
//
// Thread contract: the shell runs each bound call on a task of its own, so
// every method may run on any thread at the same time as any other. Each call
// hands its own access token to the client for that request only.

#include "common/error.h"
#include "common/shell_context.h"
#include "services/playlist/client.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace sonavell::app {

class CatalogueBindings {
public:
    // Takes the bound call's JSON arguments array.
    using Handler = std::function<ErrorOr<nlohmann::json>(const nlohmann::json& arguments)>;

    // `client` and `dataDir` are null when start-up could not create the data
    // folder. `imageServiceURL` gives the running image service's base
    // address ("http://localhost:<port>").
    CatalogueBindings(std::shared_ptr<const playlist::Client> client, std::shared_ptr<const std::string> dataDir,
        ShellContext& shell, std::function<std::string()> imageServiceURL);

    // Every bound method of this group, by the name the page calls.
    std::vector<std::pair<std::string, Handler>> handlers();

    // Adds every handler to a table indexed by name (table[name] = handler).
    template<typename Table>
    void registerAll(Table& table)
    {
        for (auto& [name, handler] : handlers())
            table[name] = std::move(handler);
    }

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
    bool existsInDataDir(const std::string& fileName) const;
    // The token of the latest call that brought one, for the cover request,
    // which the page makes without a token.
    void rememberToken(const std::string& token);
    std::string rememberedToken() const;
    ErrorOr<std::string> requireReady() const;

    std::shared_ptr<const playlist::Client> m_client;
    std::shared_ptr<const std::string> m_dataDir;
    ShellContext& m_shell;
    std::function<std::string()> m_imageServiceURL;

    mutable std::mutex m_tokenMutex;
    std::string m_lastToken;
};

// The data folder below the user's home directory ("~/.sonavell/data").
ErrorOr<std::string> dataFolderFromHome();

} // namespace sonavell::app
