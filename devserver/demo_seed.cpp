#include "demo_seed.h"

#include "credentials.h"
#include "package_inspector.h"

#ifdef SONAVELL_HAVE_DEMOGEN
#    include "demogen/demo_tracks.h"
#endif

#include <fstream>
#include <iterator>
#include <thread>

namespace sonavell::devserver {

ErrorOr<IngestResult> ingestPackage(DataStore& store, const ObjectStorage& storage,
    std::span<const std::uint8_t> package, std::string_view fallbackId, std::optional<std::string> ownerId,
    bool approved)
{
    IngestResult result;
    auto summary = inspectPackage(package);
    if (!summary) {
        result.status = IngestResult::Status::Rejected;
        result.reason = summary.error().message();
        return result;
    }
    std::string id = summary->config.value("trackId", std::string());
    if (id.empty())
        id = std::string(fallbackId);
    if (!isSafeId(id)) {
        result.status = IngestResult::Status::Rejected;
        result.reason = "the track id may hold only letters, digits, \".\", \"_\" and \"-\"";
        return result;
    }
    if (auto existing = TRY(store.track(id)); existing && existing->ownerId != ownerId) {
        result.status = IngestResult::Status::Conflict;
        result.track.id = id;
        return result;
    }
    summary->config["trackId"] = id;

    std::string_view bytes(reinterpret_cast<const char*>(package.data()), package.size());
    TRY(storage.write(packageKey(id), bytes));
    std::string_view cover(reinterpret_cast<const char*>(summary->cover.data()), summary->cover.size());
    if (!cover.empty())
        TRY(storage.write(trackCoverKey(id), cover));
    result.track = StoredTrack { id, std::move(summary->config), std::move(ownerId), approved };
    TRY(store.putTrack(result.track));
    return result;
}

ErrorOr<SeedReport> seedDemo(DataStore& store, const ObjectStorage& storage, const Settings& settings)
{
    SeedReport report;
    if (TRY(store.userCount()) == 0) {
        User demo { newId(), settings.demoEmail, TRY(hashPassword(settings.demoPassword)), "Demo", "Listener", "" };
        report.accountCreated = TRY(store.createUser(demo)) == Outcome::Done;
    }
#ifdef SONAVELL_HAVE_DEMOGEN
    if (TRY(store.trackCount()) == 0) {
        auto scratch = settings.dataDir / "seed-scratch";
        std::error_code error;
        std::filesystem::create_directories(scratch, error);
        if (error)
            return failf("cannot create {}: {}", scratch.string(), error.message());
        unsigned threads = std::max(1u, std::thread::hardware_concurrency());
        for (auto const& demo : demogen::demoTracks()) {
            auto path = demogen::writeDemoTrack(scratch, demo, threads);
            if (!path)
                return fail(Error::wrap("cannot generate the demo tracks: {}", path.error()));
            std::ifstream in(*path, std::ios::binary);
            std::vector<std::uint8_t> bytes { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
            auto ingested = TRY(ingestPackage(store, storage, bytes, demo.trackId, std::nullopt, true));
            if (ingested.status != IngestResult::Status::Stored)
                return failf("demo track {} was refused: {}", demo.trackId, ingested.reason);
            ++report.tracksAdded;
            std::filesystem::remove(*path, error);
        }
        std::filesystem::remove_all(scratch, error);
    }
#else
    report.tracksAvailable = false;
    (void)storage;
#endif
    return report;
}

} // namespace sonavell::devserver
