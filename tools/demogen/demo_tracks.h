#pragma once
// The demo tracks shipped with a fresh checkout: generated, never committed.
//
// Thread contract: call from one thread; it starts and joins its own workers.

#include <filesystem>
#include <string>
#include <vector>

#include "common/error.h"
#include "demogen/synth.h"

namespace sonavell::demogen {

struct DemoTrack {
    std::string trackId;
    std::string name;
    std::string genre;
    std::string description;
    SongSpec song;
    int64_t transitionBar;
    std::vector<int> stemsPerLevel;
};

const std::vector<DemoTrack>& demoTracks();

// Synthesizes, encodes (44.1 kHz stereo Vorbis) and packs one demo track as
// dir/<trackId>.zevra, using up to `threads` encoder threads.
ErrorOr<std::filesystem::path> writeDemoTrack(const std::filesystem::path& dir, const DemoTrack& track, unsigned threads);

} // namespace sonavell::demogen
