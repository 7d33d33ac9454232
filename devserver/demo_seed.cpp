#include "demo_seed.h"

#include "credentials.h"
#include "package_inspector.h"

#ifdef SONAVELL_HAVE_DEMOGEN
#    include "demogen/catalogue.h"
#    include "demogen/mp3_encoder.h"
#    include "zevracore/json.h"
#endif

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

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

namespace {

#ifdef SONAVELL_HAVE_DEMOGEN

constexpr const char* kFocusPlaylist = "Deep Work";
constexpr const char* kRunPlaylist = "Evening Run";
constexpr std::size_t kTracksPerPlaylist = 5;

// True when the stored track is the demo track as this version describes it,
// so a catalogue seeded by an older version gets its tracks renewed.
bool upToDate(const StoredTrack& stored, const demogen::DemoTrack& demo)
{
    auto config = zevracore::configFromJson(stored.config);
    return config && demogen::describesDemoTrack(*config, demo);
}

// The tracks of the catalogue that are not stored yet (or stored as an older
// version made them). A track id a user has taken is left to the user.
ErrorOr<std::vector<const demogen::DemoTrack*>> missingTracks(DataStore& store,
    const std::vector<demogen::DemoTrack>& catalogue)
{
    std::vector<const demogen::DemoTrack*> missing;
    for (auto const& demo : catalogue) {
        auto stored = TRY(store.track(demo.trackId));
        if (!stored || (!stored->ownerId && !upToDate(*stored, demo)))
            missing.push_back(&demo);
    }
    return missing;
}

// Generates the packages on `threads` threads and ingests them on the calling
// thread in catalogue order, so the catalogue lists them in the same order
// whichever thread finishes first. `whileGenerating` runs on the calling
// thread meanwhile.
ErrorOr<int> addTracks(DataStore& store, const ObjectStorage& storage,
    const std::vector<const demogen::DemoTrack*>& tracks, unsigned threads, const std::function<void()>& whileGenerating,
    std::stop_token seedStop)
{
    std::mutex mutex;
    std::condition_variable_any ready;
    std::vector<std::optional<ErrorOr<demogen::DemoPackage>>> made(tracks.size());
    std::atomic<std::size_t> next { 0 };
    {
        // Declared after what they share, so they are joined (and asked to
        // stop) before it goes away, also on an early return.
        std::vector<std::jthread> workers;
        for (unsigned t = 0; t < std::min<std::size_t>(threads, tracks.size()); ++t)
            workers.emplace_back([&](std::stop_token stop) {
                for (std::size_t i; !stop.stop_requested() && !seedStop.stop_requested()
                     && (i = next.fetch_add(1)) < tracks.size();) {
                    auto package = demogen::makeDemoPackage(*tracks[i]);
                    std::lock_guard lock(mutex);
                    made[i] = std::move(package);
                    ready.notify_all();
                }
            });
        whileGenerating();
        for (std::size_t i = 0; i < tracks.size(); ++i) {
            ErrorOr<demogen::DemoPackage> package = fail("not made");
            {
                std::unique_lock lock(mutex);
                if (!ready.wait(lock, seedStop, [&] { return made[i].has_value(); }))
                    return fail("the demo seed was stopped");
                package = std::move(*made[i]);
                made[i].reset();
            }
            if (!package)
                return fail(Error::wrap("cannot generate the demo tracks: {}", package.error()));
            auto ingested = TRY(ingestPackage(store, storage, package->bytes, tracks[i]->trackId, std::nullopt, true));
            if (ingested.status == IngestResult::Status::Rejected)
                return failf("demo track {} was refused: {}", tracks[i]->trackId, ingested.reason);
        }
    }
    return static_cast<int>(tracks.size());
}

// A finished song of the demo listener's own, as an upload would bring it.
ErrorOr<std::vector<std::uint8_t>> demoSongMp3()
{
    demogen::SongSpec song { .tempo = 92, .beatsPerBar = 4, .bars = 4, .sampleRate = 44100, .channels = 2,
        .rootNote = 45, .scale = demogen::Scale::Minor, .seed = 77 };
    const int arrangement[] = { 1, 2, 3, 4, 4, 3 };
    auto pcm = demogen::renderArrangement(song, arrangement);
    return demogen::encodeMp3(pcm, { .sampleRate = song.sampleRate, .channels = song.channels, .kbps = 128 });
}

ErrorOr<void> queueDemoConversion(DataStore& store, const ObjectStorage& storage, const User& demo,
    std::span<const std::uint8_t> mp3)
{
    ConversionRecord record;
    record.id = newId();
    record.userId = demo.id;
    record.status = ConversionStatus::Queued;
    record.trackName = "Sunday Sketch";
    record.trackAuthor = demo.firstName + " " + demo.lastName;
    record.trackGenre = "Lofi Hip Hop";
    record.trackDescription = "A song of my own, turned into an adaptive track.";
    record.bars = 8;
    record.createdAt = rfc3339Now();
    TRY(storage.write(conversionAudioKey(record.id),
        std::string_view(reinterpret_cast<const char*>(mp3.data()), mp3.size())));
    return store.insertConversion(record);
}

// Two playlists of a few catalogue tracks each, chosen by genre.
ErrorOr<int> addDemoPlaylists(DataStore& store, const User& demo, const std::vector<demogen::DemoTrack>& catalogue)
{
    struct Wanted {
        const char* name;
        std::vector<std::string_view> genres;
    };
    const Wanted wanted[] = {
        { kFocusPlaylist, { "Ambient", "Lofi Hip Hop", "Soundtrack", "Orchestra" } },
        { kRunPlaylist, { "Drum n Bass", "House", "Techno & Trance", "Pop", "Jersey Club" } },
    };
    int added = 0;
    for (auto const& playlist : wanted) {
        std::vector<std::string> ids;
        for (auto const& track : catalogue) {
            if (ids.size() == kTracksPerPlaylist)
                break;
            if (std::find(playlist.genres.begin(), playlist.genres.end(), track.genre) == playlist.genres.end())
                continue;
            auto stored = TRY(store.track(track.trackId));
            if (stored && !stored->ownerId)
                ids.push_back(track.trackId);
        }
        if (ids.empty())
            continue;
        auto record = TRY(store.createPlaylist(demo.id, playlist.name));
        for (std::size_t i = 0; i < ids.size(); ++i)
            TRY(store.addEntry({ record.id, ids[i], static_cast<std::int64_t>(i) }));
        ++added;
    }
    return added;
}

#endif

} // namespace

ErrorOr<SeedReport> seedDemo(DataStore& store, const ObjectStorage& storage, const Settings& settings,
    unsigned threads, std::stop_token stop)
{
    SeedReport report;
    if (TRY(store.userCount()) == 0) {
        User demo { newId(), settings.demoEmail, TRY(hashPassword(settings.demoPassword)), "Demo", "Listener", "" };
        report.accountCreated = TRY(store.createUser(demo)) == Outcome::Done;
    }
#ifdef SONAVELL_HAVE_DEMOGEN
    if (threads == 0)
        threads = std::max(1u, std::thread::hardware_concurrency());
    auto catalogue = demogen::catalogueTracks(settings.seedGeneratedTracks,
        settings.seedSmallTracks ? demogen::TrackSize::Small : demogen::TrackSize::Full);
    auto missing = TRY(missingTracks(store, catalogue));

    // The account's own content comes once: a conversion, once made, is never
    // removed, so an account with one has been seeded (or is in use).
    auto demo = TRY(store.userByEmail(settings.demoEmail));
    bool wantConversion = false, wantPlaylists = false;
    if (demo) {
        wantConversion = TRY(store.conversionsOf(demo->id)).empty();
        wantPlaylists = wantConversion && TRY(store.playlistsOf(demo->id)).empty();
    }

    ErrorOr<std::vector<std::uint8_t>> song = std::vector<std::uint8_t> {};
    report.tracksAdded = TRY(addTracks(store, storage, missing, threads, [&] {
        if (wantConversion)
            song = demoSongMp3();
    }, stop));
    if (stop.stop_requested())
        return fail("the demo seed was stopped");
    if (wantPlaylists)
        report.playlistsAdded = TRY(addDemoPlaylists(store, *demo, catalogue));
    if (wantConversion) {
        if (!song)
            return fail(Error::wrap("cannot make the demo song: {}", song.error()));
        TRY(queueDemoConversion(store, storage, *demo, *song));
        report.conversionQueued = true;
    }
#else
    report.tracksAvailable = false;
    (void)storage;
    (void)threads;
    (void)stop;
#endif
    return report;
}

} // namespace sonavell::devserver
