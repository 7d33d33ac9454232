#pragma once
// Fills a database with the demo account and a development catalogue, so a
// fresh development server has something to sign in to, browse and play:
// the demo tracks and generated ones, two playlists and a conversion on the
// demo account. Seeding is resumable and done once: a restart generates only
// what is missing, which after a complete seed is nothing.

#include "common/error.h"
#include "data_store.h"
#include "object_storage.h"
#include "settings.h"

#include <cstdint>
#include <span>
#include <stop_token>

namespace sonavell::devserver {

struct SeedReport {
    bool accountCreated = false;
    int tracksAdded = 0;
    int playlistsAdded = 0;
    // A conversion of a generated song was queued; the conversion worker
    // finishes it within seconds of the start.
    bool conversionQueued = false;
    bool tracksAvailable = true; // false when this build has no demo generator
};

// Generates on up to `threads` threads (0: one per core). A stop request
// ends it with an error once the tracks being generated are done (the tracks
// already stored stay; the next seed makes the rest).
ErrorOr<SeedReport> seedDemo(DataStore& store, const ObjectStorage& storage, const Settings& settings,
    unsigned threads = 0, std::stop_token stop = {});

// Stores a package and lists it in the catalogue under its configuration's
// track id (or `fallbackId` when the configuration has none). A track of the
// same id may only be replaced by its owner. Shared by the seed and the
// upload route. The error is a failure of the server, not of the package.
struct IngestResult {
    enum class Status { Stored, Rejected, Conflict } status = Status::Stored;
    std::string reason; // for Rejected: what is wrong with the package
    StoredTrack track;
};
ErrorOr<IngestResult> ingestPackage(DataStore& store, const ObjectStorage& storage,
    std::span<const std::uint8_t> package, std::string_view fallbackId, std::optional<std::string> ownerId,
    bool approved);

} // namespace sonavell::devserver
