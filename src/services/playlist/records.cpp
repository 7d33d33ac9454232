#include "services/playlist/records.h"

#include <strings.h>

#include <limits>

namespace sonavell::playlist {

namespace {

using nlohmann::json;

// The JSON library's number for an error outside its own list.
constexpr int kUndecodableRecord = 501;

const char* typeName(const json& value)
{
    return value.type_name();
}

// The field a key names: an exact match first, else the first key equal to
// it regardless of ASCII letter case.
const json* findField(const json& object, std::string_view key)
{
    if (auto it = object.find(key); it != object.end())
        return &*it;
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.key().size() == key.size() && strncasecmp(it.key().data(), key.data(), key.size()) == 0)
            return &*it;
    }
    return nullptr;
}

Error typeError(const json& value, std::string_view key, std::string_view wanted)
{
    return Error::format("json: cannot decode {} into field \"{}\" of type {}", typeName(value), key, wanted);
}

ErrorOr<void> requireObject(const json& value, std::string_view record)
{
    if (!value.is_object())
        return failf("json: cannot decode {} into {}", typeName(value), record);
    return {};
}

ErrorOr<void> readString(const json& object, std::string_view key, std::string& out)
{
    const json* field = findField(object, key);
    if (!field || field->is_null())
        return {};
    if (!field->is_string())
        return fail(typeError(*field, key, "string"));
    out = field->get<std::string>();
    return {};
}

ErrorOr<void> readOptionalString(const json& object, std::string_view key, std::optional<std::string>& out)
{
    const json* field = findField(object, key);
    if (!field || field->is_null())
        return {};
    if (!field->is_string())
        return fail(typeError(*field, key, "string"));
    out = field->get<std::string>();
    return {};
}

ErrorOr<void> readBool(const json& object, std::string_view key, bool& out)
{
    const json* field = findField(object, key);
    if (!field || field->is_null())
        return {};
    if (!field->is_boolean())
        return fail(typeError(*field, key, "bool"));
    out = field->get<bool>();
    return {};
}

ErrorOr<void> readOptionalBool(const json& object, std::string_view key, std::optional<bool>& out)
{
    const json* field = findField(object, key);
    if (!field || field->is_null())
        return {};
    if (!field->is_boolean())
        return fail(typeError(*field, key, "bool"));
    out = field->get<bool>();
    return {};
}

ErrorOr<void> readInt(const json& object, std::string_view key, std::int64_t& out)
{
    const json* field = findField(object, key);
    if (!field || field->is_null())
        return {};
    if (field->is_number_unsigned()) {
        auto value = field->get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return failf("json: number {} overflows field \"{}\" of type int64", value, key);
        out = static_cast<std::int64_t>(value);
        return {};
    }
    if (!field->is_number_integer())
        return fail(typeError(*field, key, "int64"));
    out = field->get<std::int64_t>();
    return {};
}

template<typename T, typename Decode>
ErrorOr<void> readOptionalList(const json& object, std::string_view key, std::optional<std::vector<T>>& out, Decode decode)
{
    const json* field = findField(object, key);
    if (!field || field->is_null())
        return {};
    if (!field->is_array())
        return fail(typeError(*field, key, "list"));
    std::vector<T> items;
    items.reserve(field->size());
    for (auto const& element : *field)
        items.push_back(TRY(decode(element)));
    out = std::move(items);
    return {};
}

template<typename T>
OrderedJson listOrNull(const std::optional<std::vector<T>>& list)
{
    if (!list)
        return nullptr;
    OrderedJson array = OrderedJson::array();
    for (auto const& element : *list)
        array.push_back(toJson(element));
    return array;
}

} // namespace

PLResponseItem downloadedItem(std::string trackId)
{
    PLResponseItem item;
    item.config.TrackID = std::move(trackId);
    item.Downloaded = true;
    item.IsDownloading = false;
    item.DownloadProgress = 100;
    return item;
}

OrderedJson toJson(const Track& query)
{
    OrderedJson out = OrderedJson::object();
    if (query.SearchString)
        out["searchString"] = *query.SearchString;
    if (query.Genre)
        out["genre"] = *query.Genre;
    if (query.Speed)
        out["speed"] = *query.Speed;
    if (query.IsAI)
        out["isAI"] = *query.IsAI;
    out["limit"] = query.Limit;
    out["offset"] = query.Offset;
    return out;
}

OrderedJson toJson(const PLResponseItem& item)
{
    OrderedJson out = zevracore::configToJson(item.config);
    out["coverSrc"] = item.CoverSrc;
    out["downloaded"] = item.Downloaded;
    out["isDownloading"] = item.IsDownloading;
    out["downloadProgress"] = item.DownloadProgress;
    out["localOnly"] = item.LocalOnly;
    return out;
}

OrderedJson toJson(const PLResponse& response)
{
    OrderedJson out = OrderedJson::object();
    out["playlist"] = listOrNull(response.Playlist);
    return out;
}

OrderedJson toJson(const PlaylistTrack& track)
{
    OrderedJson out = OrderedJson::object();
    out["order"] = track.Order;
    out["playlistId"] = track.PlaylistID;
    out["trackId"] = track.TrackID;
    out["details"] = track.Details ? toJson(*track.Details) : OrderedJson(nullptr);
    return out;
}

OrderedJson toJson(const Playlist& playlist)
{
    OrderedJson out = OrderedJson::object();
    out["id"] = playlist.ID;
    out["name"] = playlist.Name;
    out["playlistTracks"] = listOrNull(playlist.PlaylistTracks);
    return out;
}

OrderedJson toJson(const PlaylistsResponse& response)
{
    OrderedJson out = OrderedJson::object();
    out["playlists"] = listOrNull(response.Playlists);
    out["error"] = response.Error ? OrderedJson(*response.Error) : OrderedJson(nullptr);
    return out;
}

void to_json(json& out, const Track& value) { out = json(toJson(value)); }
void to_json(json& out, const PLResponseItem& value) { out = json(toJson(value)); }
void to_json(json& out, const PLResponse& value) { out = json(toJson(value)); }
void to_json(json& out, const PlaylistTrack& value) { out = json(toJson(value)); }
void to_json(json& out, const Playlist& value) { out = json(toJson(value)); }
void to_json(json& out, const PlaylistsResponse& value) { out = json(toJson(value)); }

void from_json(const json& value, Track& query)
{
    auto decoded = trackFromJson(value);
    if (!decoded)
        throw json::other_error::create(kUndecodableRecord, decoded.error().message(), &value);
    query = std::move(*decoded);
}

ErrorOr<Track> trackFromJson(const json& value)
{
    Track query;
    if (value.is_null())
        return query;
    TRY(requireObject(value, "Track"));
    TRY(readOptionalString(value, "searchString", query.SearchString));
    TRY(readOptionalString(value, "genre", query.Genre));
    TRY(readOptionalString(value, "speed", query.Speed));
    TRY(readOptionalBool(value, "isAI", query.IsAI));
    TRY(readInt(value, "limit", query.Limit));
    TRY(readInt(value, "offset", query.Offset));
    return query;
}

ErrorOr<PLResponseItem> itemFromJson(const json& value)
{
    PLResponseItem item;
    if (value.is_null())
        return item;
    TRY(requireObject(value, "PLResponseItem"));
    item.config = TRY(zevracore::configFromJson(value));
    TRY(readString(value, "coverSrc", item.CoverSrc));
    TRY(readBool(value, "downloaded", item.Downloaded));
    TRY(readBool(value, "isDownloading", item.IsDownloading));
    TRY(readInt(value, "downloadProgress", item.DownloadProgress));
    TRY(readBool(value, "localOnly", item.LocalOnly));
    return item;
}

ErrorOr<PLResponse> plResponseFromJson(const json& value)
{
    PLResponse response;
    if (value.is_null())
        return response;
    TRY(requireObject(value, "PLResponse"));
    TRY(readOptionalList(value, "playlist", response.Playlist, itemFromJson));
    return response;
}

ErrorOr<PlaylistTrack> playlistTrackFromJson(const json& value)
{
    PlaylistTrack track;
    if (value.is_null())
        return track;
    TRY(requireObject(value, "PlaylistTrack"));
    TRY(readInt(value, "order", track.Order));
    TRY(readString(value, "playlistId", track.PlaylistID));
    TRY(readString(value, "trackId", track.TrackID));
    if (const json* details = findField(value, "details"); details && !details->is_null())
        track.Details = TRY(itemFromJson(*details));
    return track;
}

ErrorOr<Playlist> playlistFromJson(const json& value)
{
    Playlist playlist;
    if (value.is_null())
        return playlist;
    TRY(requireObject(value, "Playlist"));
    TRY(readString(value, "id", playlist.ID));
    TRY(readString(value, "name", playlist.Name));
    TRY(readOptionalList(value, "playlistTracks", playlist.PlaylistTracks, playlistTrackFromJson));
    return playlist;
}

ErrorOr<PlaylistsResponse> playlistsResponseFromJson(const json& value)
{
    PlaylistsResponse response;
    if (value.is_null())
        return response;
    TRY(requireObject(value, "PlaylistsResponse"));
    TRY(readOptionalList(value, "playlists", response.Playlists, playlistFromJson));
    TRY(readOptionalString(value, "error", response.Error));
    return response;
}

ErrorOr<ZevraVaultDownloadResponse> vaultResponseFromJson(const json& value)
{
    ZevraVaultDownloadResponse response;
    if (value.is_null())
        return response;
    TRY(requireObject(value, "ZevraVaultDownloadResponse"));
    TRY(readString(value, "presignedUrl", response.PresignedURL));
    return response;
}

ErrorOr<json> parseJsonBody(std::string_view body)
{
    json value = json::parse(body, nullptr, false);
    if (value.is_discarded()) {
        if (body.find_first_not_of(" \t\r\n") == std::string_view::npos)
            return fail("unexpected end of JSON input");
        return fail("invalid JSON in reply body");
    }
    return value;
}

} // namespace sonavell::playlist
