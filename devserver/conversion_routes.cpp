// Conversions: a user's songs submitted as multipart forms, their records,
// and retries with a tempo correction. The work itself runs on the worker.

#include "credentials.h"
#include "form_spool.h"
#include "http_support.h"
#include "server_state.h"

namespace sonavell::devserver {

namespace {

constexpr int kAllowedBars[] = { 4, 8, 16, 32 };
constexpr int kDefaultBars = 8;
constexpr double kMinBpmFactor = 0.25;
constexpr double kMaxBpmFactor = 4.0;
constexpr std::size_t kMaxTextFieldBytes = 2000;
// The route's texts and files, with room for a client that sends a few more.
constexpr std::size_t kMaxFormParts = 16;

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

ErrorOr<std::optional<double>> parseBpmFactor(std::optional<double> factor)
{
    if (factor && !(*factor >= kMinBpmFactor && *factor <= kMaxBpmFactor))
        return failf("bpm_factor must lie between {} and {}", kMinBpmFactor, kMaxBpmFactor);
    return factor;
}

ErrorOr<ConversionRecord> readSubmission(const FormSpool& form)
{
    if (form.fileBytes("audio") == 0)
        return fail("the form has no \"audio\" file");
    ConversionRecord record;
    auto required = [&](const char* name) -> ErrorOr<std::string> {
        std::string value = trimmed(form.text(name).value_or(""));
        if (value.empty())
            return failf("\"{}\" is required", name);
        return value;
    };
    record.trackName = TRY(required("track_name"));
    record.trackAuthor = TRY(required("track_author"));
    record.trackGenre = TRY(required("track_genre"));
    record.trackDescription = trimmed(form.text("track_description").value_or(""));

    auto ai = form.text("is_ai_generated").value_or("false");
    if (ai != "true" && ai != "false")
        return fail("is_ai_generated must be \"true\" or \"false\"");
    record.aiGenerated = ai == "true";

    record.bars = kDefaultBars;
    if (auto bars = form.text("bars")) {
        auto allowed = std::find_if(std::begin(kAllowedBars), std::end(kAllowedBars),
            [&](int candidate) { return *bars == std::to_string(candidate); });
        if (allowed == std::end(kAllowedBars))
            return fail("bars must be 4, 8, 16 or 32");
        record.bars = *allowed;
    }
    if (auto factor = form.text("bpm_factor")) {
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
    record.hasCoverUpload = form.fileBytes("image") > 0;
    return record;
}

// The song and its cover go to the store as they arrive: a song may be
// hundreds of megabytes, and several may arrive at once.
void submit(ServerState& state, const httplib::Request& request, httplib::Response& response,
    const httplib::ContentReader& body)
{
    auto user = authenticate(state, request, response);
    if (!user)
        return discardBody(request, body);
    if (!request.is_multipart_form_data()) {
        discardBody(request, body);
        return sendBadRequest(response, "expected a multipart form");
    }
    std::string id = newId();
    FormSpool form(*state.storage, { { "audio", conversionAudioKey(id) }, { "image", conversionImageKey(id) } },
        { .maxTextBytes = kMaxTextFieldBytes, .maxFileBytes = state.settings.maxUploadBytes, .maxParts = kMaxFormParts });
    bool arrived = body([&form](const httplib::MultipartFormData& part) { return form.beginPart(part); },
        [&form](const char* data, std::size_t size) { return form.receive(data, size); });
    if (auto const& refusal = form.refusal()) {
        if (refusal->fault == FormSpool::Fault::Storage)
            return sendInternalError(response, refusal->error);
        if (refusal->fault == FormSpool::Fault::TooLarge)
            return sendError(response, 413, "internal.too_large", "request body too large");
        return sendBadRequest(response, refusal->error.message());
    }
    if (!arrived) {
        if (response.status == 413)
            return sendError(response, 413, "internal.too_large", "request body too large");
        return sendBadRequest(response, "the form did not arrive whole");
    }
    auto record = readSubmission(form);
    if (!record)
        return sendBadRequest(response, record.error().message());
    record->id = id;
    record->userId = user->id;
    record->status = ConversionStatus::Queued;
    record->createdAt = rfc3339Now();
    if (auto stored = form.commit("audio"); !stored)
        return sendInternalError(response, stored.error());
    if (record->hasCoverUpload) {
        if (auto stored = form.commit("image"); !stored)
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
    http.Post("/api/zevravault/convert",
        [&state](const httplib::Request& request, httplib::Response& response, const httplib::ContentReader& body) {
            submit(state, request, response, body);
        });
    http.Post("/api/zevravault/convert/retry",
        [&state](auto const& request, auto& response) { retry(state, request, response); });
}

} // namespace sonavell::devserver
