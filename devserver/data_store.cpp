#include "data_store.h"

#include "bounded_json.h"
#include "credentials.h"

#include <cerrno>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sonavell::devserver {

namespace {

constexpr std::string_view kSchema = R"sql(
CREATE TABLE IF NOT EXISTS users (
    id TEXT PRIMARY KEY,
    email TEXT NOT NULL UNIQUE COLLATE NOCASE,
    password_hash TEXT NOT NULL,
    first_name TEXT NOT NULL,
    last_name TEXT NOT NULL,
    phone_number TEXT NOT NULL,
    created_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS tokens (
    token_digest TEXT PRIMARY KEY,
    user_id TEXT NOT NULL REFERENCES users(id),
    created_at TEXT NOT NULL,
    revoked INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS provider_codes (
    code_digest TEXT PRIMARY KEY,
    provider TEXT NOT NULL,
    user_id TEXT NOT NULL REFERENCES users(id),
    expires_at INTEGER NOT NULL,
    used INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS tracks (
    seq INTEGER PRIMARY KEY AUTOINCREMENT,
    id TEXT NOT NULL UNIQUE,
    config TEXT NOT NULL,
    owner_id TEXT,
    approved INTEGER NOT NULL,
    created_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS playlists (
    seq INTEGER PRIMARY KEY AUTOINCREMENT,
    id TEXT NOT NULL UNIQUE,
    user_id TEXT NOT NULL REFERENCES users(id),
    name TEXT NOT NULL,
    created_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS playlist_tracks (
    playlist_id TEXT NOT NULL REFERENCES playlists(id) ON DELETE CASCADE,
    track_id TEXT NOT NULL,
    ord INTEGER NOT NULL,
    added_seq INTEGER NOT NULL,
    PRIMARY KEY (playlist_id, track_id)
);
CREATE TABLE IF NOT EXISTS conversions (
    seq INTEGER PRIMARY KEY AUTOINCREMENT,
    id TEXT NOT NULL UNIQUE,
    user_id TEXT NOT NULL REFERENCES users(id),
    status TEXT NOT NULL,
    track_name TEXT NOT NULL,
    track_author TEXT NOT NULL,
    track_genre TEXT NOT NULL,
    track_description TEXT NOT NULL,
    ai_generated INTEGER NOT NULL,
    bars INTEGER NOT NULL,
    bpm_factor REAL,
    has_cover_upload INTEGER NOT NULL,
    tempo INTEGER NOT NULL,
    signature TEXT NOT NULL,
    file_names_sorted TEXT NOT NULL,
    error_message TEXT,
    created_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS logs (
    seq INTEGER PRIMARY KEY AUTOINCREMENT,
    user_id TEXT,
    received_at TEXT NOT NULL,
    record TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS logs_by_user ON logs (user_id, seq);
)sql";

// The database holds password hashes, session tokens and what users' programs
// logged: the user's alone. SQLite gives its journal files the database's
// own permissions, so making the database file private covers them too.
constexpr mode_t kDatabaseFileMode = 0600;

ErrorOr<void> makeDatabaseFilePrivate(const std::filesystem::path& file)
{
    // Created here rather than by SQLite, which would create it readable by
    // everyone; an older database is made private on its next start.
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, kDatabaseFileMode);
    if (fd < 0)
        return failf("cannot open database {}: {}", file.string(), std::strerror(errno));
    int changed = ::fchmod(fd, kDatabaseFileMode);
    int error = errno;
    ::close(fd);
    if (changed != 0)
        return failf("cannot make database {} private: {}", file.string(), std::strerror(error));
    return {};
}

constexpr std::string_view kUserColumns = "id, email, password_hash, first_name, last_name, phone_number";

User readUser(const Statement& row)
{
    return User { row.text(0), row.text(1), row.text(2), row.text(3), row.text(4), row.text(5) };
}

std::optional<ConversionStatus> parseStatus(std::string_view text)
{
    for (auto status : { ConversionStatus::Queued, ConversionStatus::Processing, ConversionStatus::Success,
             ConversionStatus::Failed })
        if (statusText(status) == text)
            return status;
    return std::nullopt;
}

nlohmann::json parseStoredJson(const std::string& text)
{
    return parseBoundedJson(text).value_or(nullptr);
}

constexpr std::string_view kConversionColumns
    = "id, user_id, status, track_name, track_author, track_genre, track_description, ai_generated, bars, "
      "bpm_factor, has_cover_upload, tempo, signature, file_names_sorted, error_message, created_at";

ConversionRecord readConversion(const Statement& row)
{
    ConversionRecord record;
    record.id = row.text(0);
    record.userId = row.text(1);
    record.status = parseStatus(row.text(2)).value_or(ConversionStatus::Failed);
    record.trackName = row.text(3);
    record.trackAuthor = row.text(4);
    record.trackGenre = row.text(5);
    record.trackDescription = row.text(6);
    record.aiGenerated = row.integer(7) != 0;
    record.bars = static_cast<int>(row.integer(8));
    if (!row.isNull(9))
        record.bpmFactor = row.real(9);
    record.hasCoverUpload = row.integer(10) != 0;
    record.tempo = row.integer(11);
    record.signature = parseStoredJson(row.text(12));
    record.fileNamesSorted = parseStoredJson(row.text(13));
    if (!row.isNull(14))
        record.errorMessage = row.text(14);
    record.createdAt = row.text(15);
    return record;
}

StoredTrack readTrack(const Statement& row)
{
    StoredTrack track;
    track.id = row.text(0);
    track.config = parseStoredJson(row.text(1));
    if (!row.isNull(2))
        track.ownerId = row.text(2);
    track.approved = row.integer(3) != 0;
    return track;
}

} // namespace

std::string_view statusText(ConversionStatus status)
{
    switch (status) {
    case ConversionStatus::Queued: return "QUEUED";
    case ConversionStatus::Processing: return "PROCESSING";
    case ConversionStatus::Success: return "SUCCESS";
    case ConversionStatus::Failed: return "FAILED";
    }
    return "FAILED";
}

std::string rfc3339Now()
{
    std::time_t now = std::time(nullptr);
    std::tm utc {};
    gmtime_r(&now, &utc);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return buffer;
}

ErrorOr<std::unique_ptr<DataStore>> DataStore::open(const std::filesystem::path& file)
{
    TRY(makeDatabaseFilePrivate(file));
    auto db = TRY(Database::open(file.string()));
    std::unique_ptr<DataStore> store(new DataStore(std::move(db)));
    TRY(store->migrate());
    return store;
}

ErrorOr<void> DataStore::migrate() { return m_db.execute(kSchema); }

ErrorOr<Outcome> DataStore::createUser(const User& user)
{
    std::lock_guard lock(m_mutex);
    auto existing = TRY(m_db.prepare("SELECT 1 FROM users WHERE email = ?"));
    if (TRY(existing.bind(1, user.email).step()))
        return Outcome::Conflict;
    auto insert = TRY(m_db.prepare("INSERT INTO users (id, email, password_hash, first_name, last_name, phone_number, "
                                   "created_at) VALUES (?, ?, ?, ?, ?, ?, ?)"));
    TRY(insert.bind(1, user.id)
            .bind(2, user.email)
            .bind(3, user.passwordHash)
            .bind(4, user.firstName)
            .bind(5, user.lastName)
            .bind(6, user.phoneNumber)
            .bind(7, rfc3339Now())
            .run());
    return Outcome::Done;
}

ErrorOr<std::optional<User>> DataStore::userByEmail(std::string_view email)
{
    std::lock_guard lock(m_mutex);
    auto query = TRY(m_db.prepare(fmt::format("SELECT {} FROM users WHERE email = ?", kUserColumns)));
    if (!TRY(query.bind(1, email).step()))
        return std::optional<User> {};
    return readUser(query);
}

ErrorOr<std::optional<User>> DataStore::userById(std::string_view id)
{
    std::lock_guard lock(m_mutex);
    auto query = TRY(m_db.prepare(fmt::format("SELECT {} FROM users WHERE id = ?", kUserColumns)));
    if (!TRY(query.bind(1, id).step()))
        return std::optional<User> {};
    return readUser(query);
}

ErrorOr<void> DataStore::updateProfile(std::string_view userId, std::string_view firstName, std::string_view lastName,
    std::string_view phoneNumber)
{
    std::lock_guard lock(m_mutex);
    auto update = TRY(m_db.prepare("UPDATE users SET first_name = ?, last_name = ?, phone_number = ? WHERE id = ?"));
    return update.bind(1, firstName).bind(2, lastName).bind(3, phoneNumber).bind(4, userId).run();
}

ErrorOr<Outcome> DataStore::updateEmail(std::string_view userId, std::string_view email)
{
    std::lock_guard lock(m_mutex);
    auto existing = TRY(m_db.prepare("SELECT 1 FROM users WHERE email = ? AND id <> ?"));
    if (TRY(existing.bind(1, email).bind(2, userId).step()))
        return Outcome::Conflict;
    auto update = TRY(m_db.prepare("UPDATE users SET email = ? WHERE id = ?"));
    TRY(update.bind(1, email).bind(2, userId).run());
    return Outcome::Done;
}

ErrorOr<void> DataStore::updatePasswordHash(std::string_view userId, std::string_view hash)
{
    std::lock_guard lock(m_mutex);
    auto update = TRY(m_db.prepare("UPDATE users SET password_hash = ? WHERE id = ?"));
    return update.bind(1, hash).bind(2, userId).run();
}

ErrorOr<std::string> DataStore::issueToken(std::string_view userId)
{
    std::string token = newAccessToken();
    std::lock_guard lock(m_mutex);
    auto insert = TRY(m_db.prepare("INSERT INTO tokens (token_digest, user_id, created_at) VALUES (?, ?, ?)"));
    TRY(insert.bind(1, tokenDigest(token)).bind(2, userId).bind(3, rfc3339Now()).run());
    return token;
}

ErrorOr<std::optional<User>> DataStore::userForToken(std::string_view token)
{
    std::lock_guard lock(m_mutex);
    auto query = TRY(m_db.prepare(fmt::format("SELECT {} FROM users WHERE id = (SELECT user_id FROM tokens WHERE "
                                              "token_digest = ? AND revoked = 0)",
        "users.id, email, password_hash, first_name, last_name, phone_number")));
    if (!TRY(query.bind(1, tokenDigest(token)).step()))
        return std::optional<User> {};
    return readUser(query);
}

ErrorOr<void> DataStore::revokeToken(std::string_view token)
{
    std::lock_guard lock(m_mutex);
    auto update = TRY(m_db.prepare("UPDATE tokens SET revoked = 1 WHERE token_digest = ?"));
    return update.bind(1, tokenDigest(token)).run();
}

ErrorOr<void> DataStore::revokeTokensExcept(std::string_view userId, std::string_view keptToken)
{
    std::lock_guard lock(m_mutex);
    auto update = TRY(m_db.prepare("UPDATE tokens SET revoked = 1 WHERE user_id = ? AND token_digest <> ?"));
    return update.bind(1, userId).bind(2, tokenDigest(keptToken)).run();
}

ErrorOr<std::int64_t> DataStore::userCount()
{
    std::lock_guard lock(m_mutex);
    auto query = TRY(m_db.prepare("SELECT COUNT(*) FROM users"));
    TRY(query.step());
    return query.integer(0);
}

ErrorOr<std::string> DataStore::issueProviderCode(std::string_view provider, std::string_view userId,
    std::int64_t expiresAt)
{
    std::string code = newAccessToken();
    std::lock_guard lock(m_mutex);
    auto insert = TRY(
        m_db.prepare("INSERT INTO provider_codes (code_digest, provider, user_id, expires_at) VALUES (?, ?, ?, ?)"));
    TRY(insert.bind(1, tokenDigest(code)).bind(2, provider).bind(3, userId).bind(4, expiresAt).run());
    return code;
}

ErrorOr<std::optional<std::string>> DataStore::redeemProviderCode(std::string_view provider, std::string_view code,
    std::int64_t nowUnix)
{
    std::lock_guard lock(m_mutex);
    // Marking the code used in the same statement that checks it keeps two
    // racing callbacks from both succeeding.
    auto update = TRY(m_db.prepare("UPDATE provider_codes SET used = 1 WHERE code_digest = ? AND provider = ? AND "
                                   "used = 0 AND expires_at >= ? RETURNING user_id"));
    if (!TRY(update.bind(1, tokenDigest(code)).bind(2, provider).bind(3, nowUnix).step()))
        return std::optional<std::string> {};
    std::string userId = update.text(0);
    TRY(update.run());
    return std::optional<std::string>(std::move(userId));
}

ErrorOr<void> DataStore::putTrack(const StoredTrack& track)
{
    std::lock_guard lock(m_mutex);
    auto upsert = TRY(m_db.prepare(
        "INSERT INTO tracks (id, config, owner_id, approved, created_at) VALUES (?, ?, ?, ?, ?) "
        "ON CONFLICT(id) DO UPDATE SET config = excluded.config, owner_id = excluded.owner_id, "
        "approved = excluded.approved"));
    return upsert.bind(1, track.id)
        .bind(2, track.config.dump())
        .bind(3, track.ownerId)
        .bind(4, track.approved)
        .bind(5, rfc3339Now())
        .run();
}

ErrorOr<std::optional<StoredTrack>> DataStore::track(std::string_view id)
{
    std::lock_guard lock(m_mutex);
    auto query = TRY(m_db.prepare("SELECT id, config, owner_id, approved FROM tracks WHERE id = ?"));
    if (!TRY(query.bind(1, id).step()))
        return std::optional<StoredTrack> {};
    return readTrack(query);
}

ErrorOr<std::vector<StoredTrack>> DataStore::approvedTracks()
{
    std::lock_guard lock(m_mutex);
    auto query = TRY(m_db.prepare("SELECT id, config, owner_id, approved FROM tracks WHERE approved = 1 ORDER BY seq"));
    std::vector<StoredTrack> tracks;
    while (TRY(query.step()))
        tracks.push_back(readTrack(query));
    return tracks;
}

ErrorOr<std::int64_t> DataStore::trackCount()
{
    std::lock_guard lock(m_mutex);
    auto query = TRY(m_db.prepare("SELECT COUNT(*) FROM tracks"));
    TRY(query.step());
    return query.integer(0);
}

ErrorOr<PlaylistRecord> DataStore::createPlaylist(std::string_view userId, std::string_view name)
{
    PlaylistRecord record { newId(), std::string(userId), std::string(name) };
    std::lock_guard lock(m_mutex);
    auto insert = TRY(m_db.prepare("INSERT INTO playlists (id, user_id, name, created_at) VALUES (?, ?, ?, ?)"));
    TRY(insert.bind(1, record.id).bind(2, record.userId).bind(3, record.name).bind(4, rfc3339Now()).run());
    return record;
}

ErrorOr<std::optional<PlaylistRecord>> DataStore::playlist(std::string_view id)
{
    std::lock_guard lock(m_mutex);
    auto query = TRY(m_db.prepare("SELECT id, user_id, name FROM playlists WHERE id = ?"));
    if (!TRY(query.bind(1, id).step()))
        return std::optional<PlaylistRecord> {};
    return PlaylistRecord { query.text(0), query.text(1), query.text(2) };
}

ErrorOr<std::vector<PlaylistRecord>> DataStore::playlistsOf(std::string_view userId)
{
    std::lock_guard lock(m_mutex);
    auto query = TRY(m_db.prepare("SELECT id, user_id, name FROM playlists WHERE user_id = ? ORDER BY seq"));
    query.bind(1, userId);
    std::vector<PlaylistRecord> records;
    while (TRY(query.step()))
        records.push_back({ query.text(0), query.text(1), query.text(2) });
    return records;
}

ErrorOr<void> DataStore::renamePlaylist(std::string_view id, std::string_view name)
{
    std::lock_guard lock(m_mutex);
    auto update = TRY(m_db.prepare("UPDATE playlists SET name = ? WHERE id = ?"));
    return update.bind(1, name).bind(2, id).run();
}

ErrorOr<void> DataStore::deletePlaylist(std::string_view id)
{
    std::lock_guard lock(m_mutex);
    auto remove = TRY(m_db.prepare("DELETE FROM playlists WHERE id = ?"));
    return remove.bind(1, id).run();
}

ErrorOr<std::vector<PlaylistEntry>> DataStore::entries(std::string_view playlistId)
{
    std::lock_guard lock(m_mutex);
    auto query = TRY(m_db.prepare(
        "SELECT playlist_id, track_id, ord FROM playlist_tracks WHERE playlist_id = ? ORDER BY ord, added_seq"));
    query.bind(1, playlistId);
    std::vector<PlaylistEntry> list;
    while (TRY(query.step()))
        list.push_back({ query.text(0), query.text(1), query.integer(2) });
    return list;
}

ErrorOr<Outcome> DataStore::addEntry(const PlaylistEntry& entry)
{
    std::lock_guard lock(m_mutex);
    auto insert = TRY(m_db.prepare(
        "INSERT INTO playlist_tracks (playlist_id, track_id, ord, added_seq) VALUES (?, ?, ?, "
        "(SELECT COALESCE(MAX(added_seq), 0) + 1 FROM playlist_tracks)) ON CONFLICT DO NOTHING"));
    TRY(insert.bind(1, entry.playlistId).bind(2, entry.trackId).bind(3, entry.order).run());
    return m_db.changes() == 0 ? Outcome::Conflict : Outcome::Done;
}

ErrorOr<Outcome> DataStore::setEntryOrder(const PlaylistEntry& entry)
{
    std::lock_guard lock(m_mutex);
    auto update = TRY(m_db.prepare("UPDATE playlist_tracks SET ord = ? WHERE playlist_id = ? AND track_id = ?"));
    TRY(update.bind(1, entry.order).bind(2, entry.playlistId).bind(3, entry.trackId).run());
    return m_db.changes() == 0 ? Outcome::NotFound : Outcome::Done;
}

ErrorOr<Outcome> DataStore::removeEntry(std::string_view playlistId, std::string_view trackId)
{
    std::lock_guard lock(m_mutex);
    auto remove = TRY(m_db.prepare("DELETE FROM playlist_tracks WHERE playlist_id = ? AND track_id = ?"));
    TRY(remove.bind(1, playlistId).bind(2, trackId).run());
    return m_db.changes() == 0 ? Outcome::NotFound : Outcome::Done;
}

ErrorOr<void> DataStore::insertConversion(const ConversionRecord& record)
{
    std::lock_guard lock(m_mutex);
    auto insert = TRY(m_db.prepare(fmt::format(
        "INSERT INTO conversions ({}) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", kConversionColumns)));
    return insert.bind(1, record.id)
        .bind(2, record.userId)
        .bind(3, statusText(record.status))
        .bind(4, record.trackName)
        .bind(5, record.trackAuthor)
        .bind(6, record.trackGenre)
        .bind(7, record.trackDescription)
        .bind(8, record.aiGenerated)
        .bind(9, record.bars)
        .bind(10, record.bpmFactor)
        .bind(11, record.hasCoverUpload)
        .bind(12, record.tempo)
        .bind(13, record.signature.dump())
        .bind(14, record.fileNamesSorted.dump())
        .bind(15, record.errorMessage)
        .bind(16, record.createdAt)
        .run();
}

ErrorOr<void> DataStore::updateConversion(const ConversionRecord& record)
{
    std::lock_guard lock(m_mutex);
    auto update = TRY(m_db.prepare("UPDATE conversions SET status = ?, bpm_factor = ?, tempo = ?, signature = ?, "
                                   "file_names_sorted = ?, error_message = ? WHERE id = ?"));
    return update.bind(1, statusText(record.status))
        .bind(2, record.bpmFactor)
        .bind(3, record.tempo)
        .bind(4, record.signature.dump())
        .bind(5, record.fileNamesSorted.dump())
        .bind(6, record.errorMessage)
        .bind(7, record.id)
        .run();
}

ErrorOr<std::optional<ConversionRecord>> DataStore::conversion(std::string_view id)
{
    std::lock_guard lock(m_mutex);
    auto query = TRY(m_db.prepare(fmt::format("SELECT {} FROM conversions WHERE id = ?", kConversionColumns)));
    if (!TRY(query.bind(1, id).step()))
        return std::optional<ConversionRecord> {};
    return readConversion(query);
}

ErrorOr<std::vector<ConversionRecord>> DataStore::conversionsOf(std::string_view userId)
{
    std::lock_guard lock(m_mutex);
    auto query = TRY(m_db.prepare(
        fmt::format("SELECT {} FROM conversions WHERE user_id = ? ORDER BY seq DESC", kConversionColumns)));
    query.bind(1, userId);
    std::vector<ConversionRecord> records;
    while (TRY(query.step()))
        records.push_back(readConversion(query));
    return records;
}

ErrorOr<std::vector<std::string>> DataStore::requeueUnfinishedConversions()
{
    std::lock_guard lock(m_mutex);
    TRY(m_db.execute("UPDATE conversions SET status = 'QUEUED' WHERE status = 'PROCESSING'"));
    auto query = TRY(m_db.prepare("SELECT id FROM conversions WHERE status = 'QUEUED' ORDER BY seq"));
    std::vector<std::string> ids;
    while (TRY(query.step()))
        ids.push_back(query.text(0));
    return ids;
}

ErrorOr<void> DataStore::addLog(std::optional<std::string> userId, const nlohmann::json& record)
{
    std::lock_guard lock(m_mutex);
    auto insert = TRY(m_db.prepare("INSERT INTO logs (user_id, received_at, record) VALUES (?, ?, ?)"));
    return insert.bind(1, userId).bind(2, rfc3339Now()).bind(3, record.dump()).run();
}

ErrorOr<std::vector<nlohmann::json>> DataStore::recentLogsOf(std::string_view userId, std::int64_t limit)
{
    std::lock_guard lock(m_mutex);
    auto query = TRY(m_db.prepare(
        "SELECT received_at, user_id, record FROM logs WHERE user_id = ? ORDER BY seq DESC LIMIT ?"));
    query.bind(1, userId).bind(2, limit);
    std::vector<nlohmann::json> records;
    while (TRY(query.step())) {
        nlohmann::json entry = { { "receivedAt", query.text(0) }, { "userId", nullptr },
            { "record", parseStoredJson(query.text(2)) } };
        if (!query.isNull(1))
            entry["userId"] = query.text(1);
        records.push_back(std::move(entry));
    }
    return records;
}

} // namespace sonavell::devserver
