#pragma once
// Everything the server keeps: accounts, sessions, the catalogue, playlists,
// conversions and received log records, in one SQLite database.

#include "common/error.h"
#include "sqlite_db.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace sonavell::devserver {

struct User {
    std::string id;
    std::string email;
    std::string passwordHash; // empty for an account made through a sign-in provider
    std::string firstName;
    std::string lastName;
    std::string phoneNumber;
};

struct StoredTrack {
    std::string id;
    nlohmann::json config; // the package's configuration record, "trackId" equal to id
    std::optional<std::string> ownerId; // absent for demo tracks
    bool approved = true;
};

struct PlaylistRecord {
    std::string id;
    std::string userId;
    std::string name;
};

struct PlaylistEntry {
    std::string playlistId;
    std::string trackId;
    std::int64_t order = 0;
};

enum class ConversionStatus { Queued, Processing, Success, Failed };
std::string_view statusText(ConversionStatus status);

struct ConversionRecord {
    std::string id;
    std::string userId;
    ConversionStatus status = ConversionStatus::Queued;
    std::string trackName;
    std::string trackAuthor;
    std::string trackGenre;
    std::string trackDescription;
    bool aiGenerated = false;
    int bars = 8;
    std::optional<double> bpmFactor;
    bool hasCoverUpload = false;
    std::int64_t tempo = 0;
    nlohmann::json signature = nullptr;
    nlohmann::json fileNamesSorted = nullptr;
    std::optional<std::string> errorMessage;
    std::string createdAt; // RFC 3339, UTC
};

enum class Outcome { Done, Conflict, NotFound };

// Thread contract: every method may be called from any thread; one lock
// serialises them, as the dev server's load is a handful of requests.
class DataStore {
public:
    static ErrorOr<std::unique_ptr<DataStore>> open(const std::filesystem::path& file);

    // Accounts and sessions.
    ErrorOr<Outcome> createUser(const User& user);
    ErrorOr<std::optional<User>> userByEmail(std::string_view email);
    ErrorOr<std::optional<User>> userById(std::string_view id);
    ErrorOr<void> updateProfile(std::string_view userId, std::string_view firstName, std::string_view lastName,
        std::string_view phoneNumber);
    ErrorOr<Outcome> updateEmail(std::string_view userId, std::string_view email);
    ErrorOr<void> updatePasswordHash(std::string_view userId, std::string_view hash);
    ErrorOr<std::string> issueToken(std::string_view userId);
    ErrorOr<std::optional<User>> userForToken(std::string_view token);
    ErrorOr<void> revokeToken(std::string_view token);
    ErrorOr<void> revokeTokensExcept(std::string_view userId, std::string_view keptToken);
    ErrorOr<std::int64_t> userCount();

    // One-time codes of the sign-in provider stand-in.
    ErrorOr<std::string> issueProviderCode(std::string_view provider, std::string_view userId, std::int64_t expiresAt);
    ErrorOr<std::optional<std::string>> redeemProviderCode(std::string_view provider, std::string_view code,
        std::int64_t nowUnix);

    // Catalogue, in insertion order.
    ErrorOr<void> putTrack(const StoredTrack& track);
    ErrorOr<std::optional<StoredTrack>> track(std::string_view id);
    ErrorOr<std::vector<StoredTrack>> approvedTracks();
    ErrorOr<std::int64_t> trackCount();

    // Playlists.
    ErrorOr<PlaylistRecord> createPlaylist(std::string_view userId, std::string_view name);
    ErrorOr<std::optional<PlaylistRecord>> playlist(std::string_view id);
    ErrorOr<std::vector<PlaylistRecord>> playlistsOf(std::string_view userId);
    ErrorOr<void> renamePlaylist(std::string_view id, std::string_view name);
    ErrorOr<void> deletePlaylist(std::string_view id);
    ErrorOr<std::vector<PlaylistEntry>> entries(std::string_view playlistId);
    ErrorOr<Outcome> addEntry(const PlaylistEntry& entry);
    ErrorOr<Outcome> setEntryOrder(const PlaylistEntry& entry);
    ErrorOr<Outcome> removeEntry(std::string_view playlistId, std::string_view trackId);

    // Conversions.
    ErrorOr<void> insertConversion(const ConversionRecord& record);
    ErrorOr<void> updateConversion(const ConversionRecord& record);
    ErrorOr<std::optional<ConversionRecord>> conversion(std::string_view id);
    ErrorOr<std::vector<ConversionRecord>> conversionsOf(std::string_view userId);
    // Conversions a stopped server left behind, oldest first; any that were
    // being processed go back to the queue.
    ErrorOr<std::vector<std::string>> requeueUnfinishedConversions();

    // Log records received from programs.
    ErrorOr<void> addLog(std::optional<std::string> userId, const nlohmann::json& record);
    // The newest records the user sent (signed in), newest first.
    ErrorOr<std::vector<nlohmann::json>> recentLogsOf(std::string_view userId, std::int64_t limit);

private:
    explicit DataStore(Database db) : m_db(std::move(db)) {}
    ErrorOr<void> migrate();

    std::mutex m_mutex;
    Database m_db;
};

std::string rfc3339Now();

} // namespace sonavell::devserver
