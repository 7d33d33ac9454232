#pragma once
// The catalogue client: the back end's only caller of the API server for
// playlists, the merged catalogue, downloads and covers.
//
// Every remote operation takes the caller's access token for that request
// only, so concurrent bound calls never send one another's token.
//
// Thread contract: one Client per application, made at start-up. Every
// operation may be called from any thread at the same time; the client holds
// no mutable state and no lock. A download reports its progress on the
// thread that called DownloadTrack.

#include "common/error.h"
#include "utilities/http/http.h"
#include "services/playlist/records.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sonavell::playlist {

inline constexpr std::size_t kDownloadChunkBytes = 32768;
inline constexpr std::chrono::seconds kDefaultStallTimeout { 60 };
inline constexpr std::string_view kUnauthorized = "Unauthorized";

// The error of a request whose access token the server refused. Its text is
// what the page signs out on; callers in the back end ask for its kind.
inline Error unauthorizedError() { return Error(ErrorKind::Unauthorized, std::string(kUnauthorized)); }

struct ClientOptions {
    // The data folder, where each package lies as "<track id>.zevra".
    std::string playlistDir;
    // The API server's base address, without a trailing slash.
    std::string serverURL;
    // The connectivity probe asked before remote requests; must be set.
    std::function<bool()> checkInternetConnection;
    // A download that receives no bytes for this long fails.
    std::chrono::seconds stallTimeout = kDefaultStallTimeout;
    // Every other request to the API server; downloads take its connect limit.
    http::Limits limits {};
};

// Per cent of a download done: received ÷ length × 100 in double precision,
// cut toward zero (29 of 100 gives 28).
std::int64_t downloadProgressPercent(std::int64_t received, std::int64_t length);

// Told the download's progress in per cent after every chunk written.
using DownloadProgress = std::function<void(std::int64_t percent)>;

// Case-insensitive "part occurs in text": both are compared after Unicode
// full case folding.
bool containsIgnoreCase(std::string_view text, std::string_view part);

class Client {
public:
    static ErrorOr<Client> create(ClientOptions options);

    const std::string& playlistDir() const { return m_options.playlistDir; }
    const std::string& serverURL() const { return m_options.serverURL; }

    // Playlists.
    ErrorOr<PlaylistsResponse> GetUserPlaylists(std::string_view token) const;
    ErrorOr<Playlist> CreatePlaylist(std::string_view token, const std::string& name) const;
    ErrorOr<Playlist> RenamePlaylist(std::string_view token, std::string_view playlistId, const std::string& name) const;
    ErrorOr<void> DeletePlaylist(std::string_view token, std::string_view playlistId) const;
    ErrorOr<PlaylistTrack> AddTrackToPlaylist(std::string_view token, const std::string& playlistId, const std::string& trackId, std::int64_t order) const;
    ErrorOr<PlaylistTrack> ReorderTrackInPlaylist(std::string_view token, const std::string& playlistId, const std::string& trackId, std::int64_t order) const;
    ErrorOr<void> RemoveTrackFromPlaylist(std::string_view token, std::string_view playlistId, std::string_view trackId) const;

    // Catalogue. A failed Fetch may still carry the local reply.
    struct FetchResult {
        std::optional<PLResponse> reply;
        std::optional<Error> error;
    };
    FetchResult Fetch(std::string_view token, const Track& query) const;
    struct RemoteResult {
        PLResponse reply;
        std::optional<Error> error;
    };
    // An error here never drops the (empty) reply: a 401 answers both.
    RemoteResult FetchRemote(std::string_view token, const Track& query) const;
    ErrorOr<PLResponse> FetchLocal(const Track& query) const;
    ErrorOr<PLResponse> FetchLocalOnly() const;

    std::vector<PLResponseItem> filterPlaylistItems(std::vector<PLResponseItem> items, const Track& query) const;
    static bool itemMatchesFilter(const Track& query, const PLResponseItem& item);
    static bool searchStringMatches(std::string_view search, const PLResponseItem& item);
    static PLResponse mergePlaylistResponses(const PLResponse& local, const PLResponse& remote);

    // Transfers. No reply and no error means no connectivity.
    ErrorOr<std::optional<ZevraVaultDownloadResponse>> GetPresignedImageURL(std::string_view token, std::string_view trackId) const;
    ErrorOr<PLResponseItem> DownloadTrack(std::string_view token, const DownloadProgress& progress, const std::string& dataDir, const std::string& trackId) const;
    ErrorOr<void> downloadFile(const DownloadProgress& progress, const std::string& url, const std::string& dataDir, const std::string& trackId) const;
    ErrorOr<std::string> GetTrackImage(std::string_view token, const std::string& dataDir, const std::string& trackId) const;
    ErrorOr<std::string> fetchRemoteTrackImage(std::string_view token, std::string_view trackId) const;
    ErrorOr<std::vector<std::uint8_t>> GetTrackImageBytes(const std::string& dataDir, const std::string& trackId) const;

    // Conversions screen: fetches an address into `target` through a
    // temporary file beside it, and uploads a package. The step says which
    // log line the caller writes.
    enum class TransferStep { CreateFile, Request, Write, Status, Form, Send };
    struct TransferError {
        TransferStep step;
        Error error;
    };
    std::expected<void, TransferError> downloadToFile(const std::string& url, const std::filesystem::path& target) const;
    // POSTs a package as the multipart form "file" + "autoApprove" "true".
    std::expected<void, TransferError> uploadPackage(std::string_view token, const std::string& fileName, std::string bytes) const;

private:
    explicit Client(ClientOptions options) : m_options(std::move(options)) {}

    bool online() const { return m_options.checkInternetConnection(); }
    std::string packagePath(std::string_view dataDir, std::string_view trackId) const;
    bool packageExists(std::string_view trackId) const;

    ClientOptions m_options;
};

} // namespace sonavell::playlist
