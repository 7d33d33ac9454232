// Playlists: each user reaches only their own; someone else's playlist
// answers 404 exactly like one that does not exist.

#include "http_support.h"
#include "server_state.h"

namespace sonavell::devserver {

namespace {

constexpr std::size_t kMaxPlaylistNameChars = 200;

std::optional<PlaylistRecord> ownedPlaylist(ServerState& state, const User& user, const std::string& playlistId,
    httplib::Response& response)
{
    auto record = state.store->playlist(playlistId);
    if (!record) {
        sendInternalError(response, record.error());
        return std::nullopt;
    }
    if (!*record || (*record)->userId != user.id) {
        sendNotFound(response, "Playlist not found");
        return std::nullopt;
    }
    return **record;
}

ErrorOr<nlohmann::json> trackDetails(ServerState& state, const std::string& trackId)
{
    auto track = TRY(state.store->track(trackId));
    if (!track)
        return nlohmann::json(nullptr);
    return catalogueItem(state, *track);
}

ErrorOr<nlohmann::json> entryJson(ServerState& state, const PlaylistEntry& entry)
{
    return nlohmann::json { { "order", entry.order }, { "playlistId", entry.playlistId },
        { "trackId", entry.trackId }, { "details", TRY(trackDetails(state, entry.trackId)) } };
}

ErrorOr<nlohmann::json> playlistJson(ServerState& state, const PlaylistRecord& record)
{
    nlohmann::json tracks = nlohmann::json::array();
    for (auto const& entry : TRY(state.store->entries(record.id)))
        tracks.push_back(TRY(entryJson(state, entry)));
    return nlohmann::json { { "id", record.id }, { "name", record.name }, { "playlistTracks", std::move(tracks) } };
}

void sendPlaylist(ServerState& state, httplib::Response& response, int status, const PlaylistRecord& record)
{
    auto json = playlistJson(state, record);
    if (!json)
        return sendInternalError(response, json.error());
    sendJson(response, status, *json);
}

std::optional<std::string> playlistName(const nlohmann::json& body, httplib::Response& response)
{
    auto name = requiredText(body, "name");
    if (!name) {
        sendBadRequest(response, name.error().message());
        return std::nullopt;
    }
    std::string clean = trimmed(*name);
    if (clean.empty() || characterCount(clean) > kMaxPlaylistNameChars) {
        sendBadRequest(response, "the playlist name must hold 1 to 200 characters");
        return std::nullopt;
    }
    return clean;
}

void listPlaylists(ServerState& state, const httplib::Request& request, httplib::Response& response)
{
    auto user = authenticate(state, request, response);
    if (!user)
        return;
    auto records = state.store->playlistsOf(user->id);
    if (!records)
        return sendInternalError(response, records.error());
    nlohmann::json list = nlohmann::json::array();
    for (auto const& record : *records) {
        auto json = playlistJson(state, record);
        if (!json)
            return sendInternalError(response, json.error());
        list.push_back(std::move(*json));
    }
    sendJson(response, 200, { { "playlists", std::move(list) } });
}

void createPlaylist(ServerState& state, const httplib::Request& request, httplib::Response& response)
{
    auto user = authenticate(state, request, response);
    if (!user)
        return;
    auto body = jsonObjectBody(request, response);
    if (!body)
        return;
    auto name = playlistName(*body, response);
    if (!name)
        return;
    auto record = state.store->createPlaylist(user->id, *name);
    if (!record)
        return sendInternalError(response, record.error());
    sendPlaylist(state, response, 201, *record);
}

void renamePlaylist(ServerState& state, const httplib::Request& request, httplib::Response& response)
{
    auto user = authenticate(state, request, response);
    if (!user)
        return;
    auto record = ownedPlaylist(state, *user, request.matches[1], response);
    if (!record)
        return;
    auto body = jsonObjectBody(request, response);
    if (!body)
        return;
    auto name = playlistName(*body, response);
    if (!name)
        return;
    if (auto renamed = state.store->renamePlaylist(record->id, *name); !renamed)
        return sendInternalError(response, renamed.error());
    record->name = *name;
    sendPlaylist(state, response, 200, *record);
}

void deletePlaylist(ServerState& state, const httplib::Request& request, httplib::Response& response)
{
    auto user = authenticate(state, request, response);
    if (!user)
        return;
    auto record = ownedPlaylist(state, *user, request.matches[1], response);
    if (!record)
        return;
    if (auto removed = state.store->deletePlaylist(record->id); !removed)
        return sendInternalError(response, removed.error());
    response.status = 204;
}

void playlistTracks(ServerState& state, const httplib::Request& request, httplib::Response& response)
{
    auto user = authenticate(state, request, response);
    if (!user)
        return;
    auto record = ownedPlaylist(state, *user, request.matches[1], response);
    if (!record)
        return;
    auto entries = state.store->entries(record->id);
    if (!entries)
        return sendInternalError(response, entries.error());
    nlohmann::json tracks = nlohmann::json::array();
    for (auto const& entry : *entries) {
        auto details = trackDetails(state, entry.trackId);
        if (!details)
            return sendInternalError(response, details.error());
        auto const& item = details->is_object() ? *details : nlohmann::json::object();
        tracks.push_back({ { "trackId", entry.trackId }, { "order", entry.order },
            { "trackName", item.value("trackName", "") }, { "trackAuthor", item.value("trackAuthor", "") },
            { "trackDescription", item.value("trackDescription", "") }, { "genre", item.value("trackGenre", "") },
            { "tempo", item.value("tempo", std::int64_t { 0 }) },
            { "signature", item.value("signature", nlohmann::json::array()) },
            { "coverSrc", item.value("coverSrc", "") }, { "aiGenerated", item.value("isAIGenerated", false) },
            { "isImported", item.value("isImported", false) },
            { "transitionBar", item.value("transitionBar", std::int64_t { 0 }) } });
    }
    sendJson(response, 200, { { "playlistId", record->id }, { "tracks", std::move(tracks) } });
}

enum class EntryChange { Add, Reorder };

void changeEntry(ServerState& state, const httplib::Request& request, httplib::Response& response, EntryChange change)
{
    auto user = authenticate(state, request, response);
    if (!user)
        return;
    auto body = jsonObjectBody(request, response);
    if (!body)
        return;
    auto playlistId = requiredText(*body, "playlistId");
    auto trackId = requiredText(*body, "trackId");
    auto order = integerField(*body, "order");
    if (!playlistId)
        return sendBadRequest(response, playlistId.error().message());
    if (!trackId)
        return sendBadRequest(response, trackId.error().message());
    if (!order)
        return sendBadRequest(response, order.error().message());
    auto record = ownedPlaylist(state, *user, *playlistId, response);
    if (!record)
        return;

    PlaylistEntry entry { record->id, *trackId, 0 };
    if (change == EntryChange::Add) {
        auto track = state.store->track(*trackId);
        if (!track)
            return sendInternalError(response, track.error());
        if (!*track || (!(*track)->approved && (*track)->ownerId != user->id))
            return sendNotFound(response, "Track not found");
        if (order->has_value()) {
            entry.order = **order;
        } else {
            auto existing = state.store->entries(record->id);
            if (!existing)
                return sendInternalError(response, existing.error());
            for (auto const& other : *existing)
                entry.order = std::max(entry.order, other.order + 1);
        }
        auto outcome = state.store->addEntry(entry);
        if (!outcome)
            return sendInternalError(response, outcome.error());
        if (*outcome == Outcome::Conflict)
            return sendError(response, 409, "internal.conflict", "The track is already in the playlist");
    } else {
        if (!order->has_value())
            return sendBadRequest(response, "\"order\" is required");
        entry.order = **order;
        auto outcome = state.store->setEntryOrder(entry);
        if (!outcome)
            return sendInternalError(response, outcome.error());
        if (*outcome == Outcome::NotFound)
            return sendNotFound(response, "The track is not in the playlist");
    }
    auto json = entryJson(state, entry);
    if (!json)
        return sendInternalError(response, json.error());
    sendJson(response, change == EntryChange::Add ? 201 : 200, *json);
}

void removeEntry(ServerState& state, const httplib::Request& request, httplib::Response& response)
{
    auto user = authenticate(state, request, response);
    if (!user)
        return;
    auto record = ownedPlaylist(state, *user, request.matches[1], response);
    if (!record)
        return;
    auto outcome = state.store->removeEntry(record->id, request.matches[2].str());
    if (!outcome)
        return sendInternalError(response, outcome.error());
    if (*outcome == Outcome::NotFound)
        return sendNotFound(response, "The track is not in the playlist");
    response.status = 204;
}

} // namespace

void addPlaylistRoutes(ServerState& state)
{
    auto& http = state.http;
    http.Get("/api/playlists", [&state](auto const& request, auto& response) { listPlaylists(state, request, response); });
    http.Post("/api/playlist", [&state](auto const& request, auto& response) { createPlaylist(state, request, response); });
    // "/api/playlist/track" before the {pid} patterns, which would take "track" for an id.
    http.Post("/api/playlist/track",
        [&state](auto const& request, auto& response) { changeEntry(state, request, response, EntryChange::Add); });
    http.Patch("/api/playlist/track",
        [&state](auto const& request, auto& response) { changeEntry(state, request, response, EntryChange::Reorder); });
    http.Patch(R"(/api/playlist/([^/]+))",
        [&state](auto const& request, auto& response) { renamePlaylist(state, request, response); });
    http.Delete(R"(/api/playlist/([^/]+))",
        [&state](auto const& request, auto& response) { deletePlaylist(state, request, response); });
    http.Get(R"(/api/playlist/([^/]+)/tracks)",
        [&state](auto const& request, auto& response) { playlistTracks(state, request, response); });
    http.Delete(R"(/api/playlist/([^/]+)/track/([^/]+))",
        [&state](auto const& request, auto& response) { removeEntry(state, request, response); });
}

} // namespace sonavell::devserver
