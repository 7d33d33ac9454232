// The catalogue and the vault: the filtered catalogue page, covers, the
// pre-signed package addresses and the storage route behind them, and
// package uploads.

#include "catalogue_query.h"
#include "demo_seed.h"
#include "http_support.h"
#include "server_state.h"

#include <fstream>

namespace sonavell::devserver {

namespace {

constexpr std::size_t kStreamChunkBytes = 64 * 1024;

void listTracks(ServerState& state, const httplib::Request& request, httplib::Response& response)
{
    if (!authenticate(state, request, response))
        return;
    auto body = jsonObjectBody(request, response);
    if (!body)
        return;
    auto query = parseCatalogueQuery(*body);
    if (!query)
        return sendBadRequest(response, query.error().message());
    auto tracks = state.store->approvedTracks();
    if (!tracks)
        return sendInternalError(response, tracks.error());
    nlohmann::json page = nlohmann::json::array();
    std::int64_t skipped = 0;
    for (auto const& track : *tracks) {
        if (static_cast<std::int64_t>(page.size()) >= query->limit)
            break;
        if (!matchesQuery(*query, track.config))
            continue;
        if (skipped++ < query->offset)
            continue;
        page.push_back(catalogueItem(state, track));
    }
    sendJson(response, 200, { { "playlist", std::move(page) } });
}

// Covers are fetched by <img> elements too, which cannot send a token, so
// this route is open like the covers of any public catalogue.
void serveCover(ServerState& state, const httplib::Request& request, httplib::Response& response)
{
    std::string id = request.matches[1];
    if (!isSafeId(id) || !state.storage->exists(trackCoverKey(id)))
        return sendNotFound(response, "Cover not found");
    auto bytes = state.storage->read(trackCoverKey(id));
    if (!bytes)
        return sendInternalError(response, bytes.error());
    response.set_content(std::string(bytes->begin(), bytes->end()), "image/jpeg");
}

bool mayDownload(const StoredTrack& track, const User& user)
{
    return track.approved || (track.ownerId && *track.ownerId == user.id);
}

void presignPackage(ServerState& state, const httplib::Request& request, httplib::Response& response)
{
    auto user = authenticate(state, request, response);
    if (!user)
        return;
    std::string id = request.matches[1];
    if (!isSafeId(id))
        return sendNotFound(response, "Track not found");
    auto track = state.store->track(id);
    if (!track)
        return sendInternalError(response, track.error());
    if (!*track || !mayDownload(**track, *user) || !state.storage->exists(packageKey(id)))
        return sendNotFound(response, "Track not found");
    sendJson(response, 200,
        { { "presignedUrl", state.signer->presign(state.baseUrl, packageKey(id), state.settings.presignLifetime) } });
}

std::string contentTypeOf(std::string_view key)
{
    if (key.ends_with(".jpg"))
        return "image/jpeg";
    return "application/octet-stream";
}

void serveStorage(ServerState& state, const httplib::Request& request, httplib::Response& response)
{
    std::string key = request.matches[1];
    if (!isValidObjectKey(key))
        return sendNotFound(response, "No such object");
    switch (state.signer->check(key, request.get_param_value("expires"), request.get_param_value("signature"), unixNow())) {
    case SignatureCheck::Invalid: return sendError(response, 403, "internal.forbidden", "The signature does not match");
    case SignatureCheck::Expired: return sendError(response, 403, "internal.expired", "The address has expired");
    case SignatureCheck::Valid: break;
    }
    auto path = state.storage->pathOf(key);
    std::error_code error;
    auto size = std::filesystem::file_size(path, error);
    auto file = std::make_shared<std::ifstream>(path, std::ios::binary);
    if (error || !*file)
        return sendNotFound(response, "No such object");
    // Streamed from the file with its length announced, so a package is never
    // held whole in memory.
    response.set_content_provider(static_cast<std::size_t>(size), contentTypeOf(key),
        [file, key, gate = state.beforeStorageBody](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            if (offset == 0 && gate)
                gate(key);
            std::vector<char> buffer(std::min(length, kStreamChunkBytes));
            file->seekg(static_cast<std::streamoff>(offset));
            file->read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            auto got = file->gcount();
            if (got <= 0)
                return false;
            return sink.write(buffer.data(), static_cast<std::size_t>(got));
        });
}

void uploadPackage(ServerState& state, const httplib::Request& request, httplib::Response& response)
{
    auto user = authenticate(state, request, response);
    if (!user)
        return;
    if (!request.is_multipart_form_data())
        return sendBadRequest(response, "expected a multipart form with a \"file\" part");
    if (!request.has_file("file"))
        return sendBadRequest(response, "the form has no \"file\" part");
    auto file = request.get_file_value("file");
    bool approve = request.has_file("autoApprove") && request.get_file_value("autoApprove").content == "true";
    std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(file.content.data()), file.content.size());

    std::string fallbackId = file.filename;
    if (fallbackId.ends_with(".zevra"))
        fallbackId.resize(fallbackId.size() - 6);
    auto ingested = ingestPackage(*state.store, *state.storage, bytes, fallbackId, user->id, approve);
    if (!ingested)
        return sendInternalError(response, ingested.error());
    switch (ingested->status) {
    case IngestResult::Status::Rejected: return sendBadRequest(response, ingested->reason);
    case IngestResult::Status::Conflict:
        return sendError(response, 409, "internal.conflict", "A track with this id already exists");
    case IngestResult::Status::Stored: break;
    }
    sendJson(response, 201, { { "message", "Track uploaded" }, { "track", catalogueItem(state, ingested->track) } });
}

} // namespace

nlohmann::json catalogueItem(const ServerState& state, const StoredTrack& track)
{
    nlohmann::json item = track.config.is_object() ? track.config : nlohmann::json::object();
    item["trackId"] = track.id;
    item["coverSrc"] = state.storage->exists(trackCoverKey(track.id))
        ? fmt::format("{}/api/track/{}/cover", state.baseUrl, track.id)
        : std::string();
    item["downloaded"] = false;
    item["isDownloading"] = false;
    item["downloadProgress"] = 0;
    item["localOnly"] = false;
    return item;
}

void addCatalogueRoutes(ServerState& state)
{
    auto& http = state.http;
    http.Post("/api/tracks", [&state](auto const& request, auto& response) { listTracks(state, request, response); });
    http.Get(R"(/api/track/([^/]+)/cover)",
        [&state](auto const& request, auto& response) { serveCover(state, request, response); });
    http.Post("/api/zevravault",
        [&state](auto const& request, auto& response) { uploadPackage(state, request, response); });
    http.Post(R"(/api/zevravault/([^/]+)\.zevra)",
        [&state](auto const& request, auto& response) { presignPackage(state, request, response); });
    http.Get(R"(/storage/(.+))", [&state](auto const& request, auto& response) { serveStorage(state, request, response); });
}

} // namespace sonavell::devserver
