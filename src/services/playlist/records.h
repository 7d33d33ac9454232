#pragma once
// Records the catalogue client exchanges with the API server and the page,
// and their JSON forms. Decoding follows the package reader's rules: keys
// match fields regardless of letter case, unknown keys are skipped, a
// missing key or null leaves the field empty, a wrong JSON type is an error.
//
// Thread contract: plain values; every function is pure and may be called
// from any thread.

#include "common/error.h"
#include "zevracore/json.h"
#include "zevracore/zevracore.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace sonavell::playlist {

using OrderedJson = nlohmann::ordered_json;

// Catalogue query. The four optional fields are sent only when set; an empty
// text is set.
struct Track {
    std::optional<std::string> SearchString;
    std::optional<std::string> Genre;
    std::optional<std::string> Speed;
    std::optional<bool> IsAI;
    std::int64_t Limit = 0;
    std::int64_t Offset = 0;
};

// A catalogue item: a whole track configuration plus the catalogue's state.
// The timing operations are the configuration's own.
struct PLResponseItem {
    zevracore::Config config;
    std::string CoverSrc;
    bool Downloaded = false;
    bool IsDownloading = false;
    std::int64_t DownloadProgress = 0;
    bool LocalOnly = false;

    const std::string& trackId() const { return config.TrackID; }

    decltype(auto) TickDurationMs() const { return config.TickDurationMs(); }
    decltype(auto) cycleDurationMs() const { return config.cycleDurationMs(); }
    decltype(auto) TicksPerCycle() const { return config.TicksPerCycle(); }
    decltype(auto) SixteenthNotesInDuration(std::int64_t ms) const { return config.SixteenthNotesInDuration(ms); }
    decltype(auto) SixteenthNotesInABar() const { return config.SixteenthNotesInABar(); }
    decltype(auto) ThirtySecondNotesInABar() const { return config.ThirtySecondNotesInABar(); }
    decltype(auto) MaxBarsInDuration(std::int64_t ms) const { return config.MaxBarsInDuration(ms); }
    decltype(auto) TotalStems() const { return config.TotalStems(); }
    decltype(auto) GetStemFileNamesSorted() const { return config.GetStemFileNamesSorted(); }
    void SetTransitionBar(std::int64_t bars) { config.SetTransitionBar(bars); }
};

// A catalogue reply; "playlist" may be null, which differs from empty.
struct PLResponse {
    std::optional<std::vector<PLResponseItem>> Playlist;
};

struct PlaylistTrack {
    std::int64_t Order = 0;
    std::string PlaylistID;
    std::string TrackID;
    std::optional<PLResponseItem> Details;
};

struct Playlist {
    std::string ID;
    std::string Name;
    std::optional<std::vector<PlaylistTrack>> PlaylistTracks;
};

struct PlaylistsResponse {
    std::optional<std::vector<Playlist>> Playlists;
    std::optional<std::string> Error;
};

struct ZevraVaultDownloadResponse {
    std::string PresignedURL;
};

// An item holding only a track id, as a downloaded package that was not
// opened is shown.
PLResponseItem downloadedItem(std::string trackId);

OrderedJson toJson(const Track&);
OrderedJson toJson(const PLResponseItem&);
OrderedJson toJson(const PLResponse&);
OrderedJson toJson(const PlaylistTrack&);
OrderedJson toJson(const Playlist&);
OrderedJson toJson(const PlaylistsResponse&);

// The same forms for bound methods' answers (nlohmann's conversion hooks).
void to_json(nlohmann::json&, const Track&);
void to_json(nlohmann::json&, const PLResponseItem&);
void to_json(nlohmann::json&, const PLResponse&);
void to_json(nlohmann::json&, const PlaylistTrack&);
void to_json(nlohmann::json&, const Playlist&);
void to_json(nlohmann::json&, const PlaylistsResponse&);

ErrorOr<Track> trackFromJson(const nlohmann::json&);
// A query as a bound method's argument: decoded as trackFromJson does. A bad
// one throws the JSON library's own exception, which the table of bound
// methods turns into the call's "bad argument" error.
void from_json(const nlohmann::json&, Track&);
ErrorOr<PLResponseItem> itemFromJson(const nlohmann::json&);
ErrorOr<PLResponse> plResponseFromJson(const nlohmann::json&);
ErrorOr<PlaylistTrack> playlistTrackFromJson(const nlohmann::json&);
ErrorOr<Playlist> playlistFromJson(const nlohmann::json&);
ErrorOr<PlaylistsResponse> playlistsResponseFromJson(const nlohmann::json&);
ErrorOr<ZevraVaultDownloadResponse> vaultResponseFromJson(const nlohmann::json&);

// Parses one JSON value from a reply body; anything after it but white space
// is an error.
ErrorOr<nlohmann::json> parseJsonBody(std::string_view body);

} // namespace sonavell::playlist
