// Conversions: a user's songs submitted as multipart forms, their records,
// and retries with a tempo correction. The work itself runs on the worker.

#include "credentials.h"
#include "http_support.h"
#include "server_state.h"

namespace sonavell::devserver {

namespace {

constexpr int kAllowedBars[] = { 4, 8, 16, 32 };
constexpr int kDefaultBars = 8;
constexpr double kMinBpmFactor = 0.25;
constexpr double kMaxBpmFactor = 4.0;
constexpr std::size_t kMaxTextFieldBytes = 2000;

nlohmann::json conversionJson(const ServerState& state, const ConversionRecord& record)
{
    bool done = record.status == ConversionStatus::Success;
    nlohmann::json json { { "id", record.id }, { "status", statusText(record.status) },
        { "track_name", record.trackName }, { "track_author", record.trackAuthor },
        { "track_genre", record.trackGenre }, { "track_description", record.trackDescription },
        { "tempo", done ? nlohmann::json(record.tempo) : nlohmann::json(nullptr) },
        { "signature", done ? record.signature : nlohmann::json(nullptr) },
        { "fileNamesSorted", done ? record.fileNamesSorted : nlohmann::json(nullptr) }, { "cover_url", "" },
        { "created_at", record.createdAt } };
    auto lifetime = state.settings.presignLifetime;
    if (state.storage->exists(conversionCoverKey(record.id)))
        json["cover_url"] = state.signer->presign(state.baseUrl, conversionCoverKey(record.id), lifetime);
    else if (record.hasCoverUpload)
        json["cover_url"] = state.signer->presign(state.baseUrl, conversionImageKey(record.id), lifetime);
    // Signed afresh on every listing, so a link the page holds is never older
    // than its last poll.
    if (done && state.storage->exists(conversionPackageKey(record.id)))
        json["download_url"] = state.signer->presign(state.baseUrl, conversionPackageKey(record.id), lifetime);
    if (record.errorMessage)
        json["errorMessage"] = *record.errorMessage;
    return json;
}

std::optional<std::string> formText(const httplib::Request& request, const char* name)
{
    if (!request.has_file(name))
        return std::nullopt;
    return request.get_file_value(name).content;
}

ErrorOr<std::optional<double>> parseBpmFactor(std::optional<double> factor)
{
    if (factor && !(*factor >= kMinBpmFactor && *factor <= kMaxBpmFactor))
        return failf("bpm_factor must lie between {} and {}", kMinBpmFactor, kMaxBpmFactor);
    return factor;
}

ErrorOr<ConversionRecord> readSubmission(const httplib::Request& request)
{
    if (!request.is_multipart_form_data())
        return fail("expected a multipart form");
    if (!request.has_file("audio") || request.get_file_value("audio").content.empty())
        return fail("the form has no \"audio\" file");
    ConversionRecord record;
    auto required = [&](const char* name) -> ErrorOr<std::string> {
        std::string value = trimmed(formText(request, name).value_or(""));
        if (value.empty())
            return failf("\"{}\" is required", name);
        return value;
    };
    record.trackName = TRY(required("track_name"));
    record.trackAuthor = TRY(required("track_author"));
    record.trackGenre = TRY(required("track_genre"));
    record.trackDescription = trimmed(formText(request, "track_description").value_or(""));
    for (auto const* text : { &record.trackName, &record.trackAuthor, &record.trackGenre, &record.trackDescription })
        if (text->size() > kMaxTextFieldBytes)
            return failf("text fields may hold at most {} bytes", kMaxTextFieldBytes);

    auto ai = formText(request, "is_ai_generated").value_or("false");
    if (ai != "true" && ai != "false")
        return fail("is_ai_generated must be \"true\" or \"false\"");
    record.aiGenerated = ai == "true";

    record.bars = kDefaultBars;
    if (auto bars = formText(request, "bars")) {
        auto allowed = std::find_if(std::begin(kAllowedBars), std::end(kAllowedBars),
            [&](int candidate) { return *bars == std::to_string(candidate); });
        if (allowed == std::end(kAllowedBars))
            return fail("bars must be 4, 8, 16 or 32");
        record.bars = *allowed;
    }
    if (auto factor = formText(request, "bpm_factor")) {
        try {
            std::size_t used = 0;
            double value = std::stod(*factor, &used);
            if (used != factor->size())
                throw std::invalid_argument("trailing text");
            record.bpmFactor = TRY(parseBpmFactor(value));
        } catch (const std::logic_error&) {
            return fail("bpm_factor must be a number");
        }
    }
    record.hasCoverUpload = request.has_file("image") && !request.get_file_value("image").content.empty();
    return record;
}

void submit(ServerState& state, const httplib::Request& request, httplib::Response& response)
{
    auto user = authenticate(state, request, response);
    if (!user)
        return;
    auto record = readSubmission(request);
    if (!record)
        return sendBadRequest(response, record.error().message());
    record->id = newId();
    record->userId = user->id;
    record->status = ConversionStatus::Queued;
    record->createdAt = rfc3339Now();
    if (auto stored = state.storage->write(conversionAudioKey(record->id), request.get_file_value("audio").content);
        !stored)
        return sendInternalError(response, stored.error());
    if (record->hasCoverUpload) {
        if (auto stored = state.storage->write(conversionImageKey(record->id), request.get_file_value("image").content);
            !stored)
            return sendInternalError(response, stored.error());
    }
    if (auto inserted = state.store->insertConversion(*record); !inserted)
        return sendInternalError(response, inserted.error());
    state.worker->enqueue(record->id);
    sendJson(response, 200, conversionJson(state, *record));
}

void list(ServerState& state, const httplib::Request& request, httplib::Response& response)
{
    auto user = authenticate(state, request, response);
    if (!user)
        return;
    auto records = state.store->conversionsOf(user->id);
    if (!records)
        return sendInternalError(response, records.error());
    nlohmann::json conversions = nlohmann::json::array();
    for (auto const& record : *records)
        conversions.push_back(conversionJson(state, record));
    sendJson(response, 200, { { "conversions", std::move(conversions) } });
}

void retry(ServerState& state, const httplib::Request& request, httplib::Response& response)
{
    auto user = authenticate(state, request, response);
    if (!user)
        return;
    auto body = jsonObjectBody(request, response);
    if (!body)
        return;
    auto id = requiredText(*body, "conversion_id");
    if (!id)
        return sendBadRequest(response, id.error().message());
    auto factor = numberField(*body, "bpm_factor");
    if (!factor)
        return sendBadRequest(response, factor.error().message());
    auto checkedFactor = parseBpmFactor(*factor);
    if (!checkedFactor)
        return sendBadRequest(response, checkedFactor.error().message());

    auto found = state.store->conversion(*id);
    if (!found)
        return sendInternalError(response, found.error());
    if (!*found || (*found)->userId != user->id)
        return sendNotFound(response, "Conversion not found");
    auto record = std::move(**found);
    if (record.status == ConversionStatus::Queued || record.status == ConversionStatus::Processing)
        return sendError(response, 409, "internal.conflict", "The conversion is still running");
    record.status = ConversionStatus::Queued;
    record.bpmFactor = *checkedFactor; // absent: no correction this time
    record.errorMessage.reset();
    if (auto updated = state.store->updateConversion(record); !updated)
        return sendInternalError(response, updated.error());
    state.worker->enqueue(record.id);
    sendJson(response, 200, conversionJson(state, record));
}

} // namespace

void addConversionRoutes(ServerState& state)
{
    auto& http = state.http;
    http.Get("/api/zevravault/conversions", [&state](auto const& request, auto& response) { list(state, request, response); });
    http.Post("/api/zevravault/convert", [&state](auto const& request, auto& response) { submit(state, request, response); });
    http.Post("/api/zevravault/convert/retry",
        [&state](auto const& request, auto& response) { retry(state, request, response); });
}

} // namespace sonavell::devserver
