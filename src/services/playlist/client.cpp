#include "services/playlist/client.h"

#include "utilities/http/http.h"
#include "utilities/config/config.h"
#include "zevracore/zevracore.h"

#include <cmath>

namespace sonavell::playlist {

namespace {

constexpr std::string_view kNoInternet = "No internet connection";
constexpr std::string_view kNoAuthToken = "No auth token provided";
constexpr long kStatusUnauthorized = 401;
constexpr long kStatusNotFound = 404;

std::string bearer(std::string_view token)
{
    return fmt::format("Authorization: Bearer {}", token);
}

constexpr const char* kJsonContentType = "Content-Type: application/json";

template<typename Record, typename Decode>
ErrorOr<Record> sendWithBody(const std::string& method, const std::string& url, std::string_view token, const OrderedJson& body,
    Decode decode, const http::Limits& limits)
{
    std::string bytes = body.dump();
    auto response = TRY(http::perform({ method, url, { kJsonContentType, bearer(token) }, std::move(bytes), limits }));
    if (response.status == kStatusUnauthorized)
        return fail(unauthorizedError());
    // An error body decoded as a record would reach the page as an empty one.
    if (!http::isSuccess(response.status))
        return fail(http::errorFromReply(response));
    auto value = TRY(parseJsonBody(response.body));
    return decode(value);
}

ErrorOr<void> sendDeletion(const std::string& url, std::string_view token, const http::Limits& limits)
{
    auto response = TRY(http::perform({ "DELETE", url, { bearer(token) }, std::nullopt, limits }));
    if (response.status == kStatusUnauthorized)
        return fail(unauthorizedError());
    // Deleting what is already gone leaves the state the caller asked for.
    if (!http::isSuccess(response.status) && response.status != kStatusNotFound)
        return fail(http::errorFromReply(response));
    return {};
}

OrderedJson playlistTrackRequest(const std::string& playlistId, const std::string& trackId, std::int64_t order)
{
    OrderedJson body = OrderedJson::object();
    body["playlistId"] = playlistId;
    body["trackId"] = trackId;
    body["order"] = order;
    return body;
}

} // namespace

std::int64_t downloadProgressPercent(std::int64_t received, std::int64_t length)
{
    if (length <= 0)
        return 0;
    // Division first: 29 / 100 * 100 is 28.999999999999996, which cuts to 28.
    double fraction = static_cast<double>(received) / static_cast<double>(length);
    return static_cast<std::int64_t>(std::trunc(fraction * 100.0));
}

ErrorOr<Client> Client::create(ClientOptions options)
{
    if (!options.checkInternetConnection)
        return fail("catalogue client needs a connectivity check");
    if (options.stallTimeout.count() < 1)
        return fail("catalogue client needs a stall time-out of at least one second");
    if (options.limits.connect.count() < 1 || options.limits.stall.count() < 1)
        return fail("catalogue client needs positive request time limits");
    while (options.serverURL.ends_with('/'))
        options.serverURL.pop_back();
    http::ensureCurlReady();
    return Client(std::move(options));
}

ErrorOr<PlaylistsResponse> Client::GetUserPlaylists(std::string_view token) const
{
    if (token.empty())
        return fail(std::string(kNoAuthToken));
    if (!online())
        return PlaylistsResponse { std::vector<Playlist> {}, std::nullopt };

    auto response = TRY(http::perform({ "GET", m_options.serverURL + "/api/playlists", { kJsonContentType, bearer(token) }, std::nullopt, m_options.limits }));
    if (response.status == kStatusUnauthorized)
        return fail(unauthorizedError());
    if (!http::isSuccess(response.status))
        return fail(http::errorFromReply(response));
    auto value = TRY(parseJsonBody(response.body));
    return playlistsResponseFromJson(value);
}

ErrorOr<Playlist> Client::CreatePlaylist(std::string_view token, const std::string& name) const
{
    if (!online())
        return fail(std::string(kNoInternet));
    OrderedJson body = { { "name", name } };
    return sendWithBody<Playlist>("POST", m_options.serverURL + "/api/playlist", token, body, playlistFromJson, m_options.limits);
}

ErrorOr<Playlist> Client::RenamePlaylist(std::string_view token, std::string_view playlistId, const std::string& name) const
{
    if (!online())
        return fail(std::string(kNoInternet));
    OrderedJson body = { { "name", name } };
    return sendWithBody<Playlist>("PATCH", fmt::format("{}/api/playlist/{}", m_options.serverURL, playlistId), token, body, playlistFromJson, m_options.limits);
}

ErrorOr<void> Client::DeletePlaylist(std::string_view token, std::string_view playlistId) const
{
    if (!online())
        return fail(std::string(kNoInternet));
    return sendDeletion(fmt::format("{}/api/playlist/{}", m_options.serverURL, playlistId), token, m_options.limits);
}

ErrorOr<PlaylistTrack> Client::AddTrackToPlaylist(std::string_view token, const std::string& playlistId, const std::string& trackId, std::int64_t order) const
{
    if (!online())
        return fail(std::string(kNoInternet));
    return sendWithBody<PlaylistTrack>("POST", m_options.serverURL + "/api/playlist/track", token,
        playlistTrackRequest(playlistId, trackId, order), playlistTrackFromJson, m_options.limits);
}

ErrorOr<PlaylistTrack> Client::ReorderTrackInPlaylist(std::string_view token, const std::string& playlistId, const std::string& trackId, std::int64_t order) const
{
    if (!online())
        return fail(std::string(kNoInternet));
    return sendWithBody<PlaylistTrack>("PATCH", m_options.serverURL + "/api/playlist/track", token,
        playlistTrackRequest(playlistId, trackId, order), playlistTrackFromJson, m_options.limits);
}

ErrorOr<void> Client::RemoveTrackFromPlaylist(std::string_view token, std::string_view playlistId, std::string_view trackId) const
{
    if (!online())
        return fail(std::string(kNoInternet));
    return sendDeletion(fmt::format("{}/api/playlist/{}/track/{}", m_options.serverURL, playlistId, trackId), token, m_options.limits);
}

std::string Client::packagePath(std::string_view dataDir, std::string_view trackId) const
{
    return fmt::format("{}/{}{}", dataDir, trackId, zevracore::kPackageExtension);
}

bool Client::packageExists(std::string_view trackId) const
{
    if (!config::isSinglePathSegment(trackId))
        return false;
    std::error_code error;
    return std::filesystem::exists(packagePath(m_options.playlistDir, trackId), error);
}

} // namespace sonavell::playlist
