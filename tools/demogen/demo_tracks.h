#pragma once
// The demo tracks shipped with a fresh checkout: generated, never committed.
//
// Thread contract: demoTracks() may be called from any thread; writeDemoTrack
// starts and joins its own workers; makeDemoPackage works on the calling
// thread only, so several may run at once.

#include <filesystem>
#include <string>
#include <vector>

#include "common/error.h"
#include "demogen/cover.h"
#include "demogen/synth.h"
#include "zevracore/zevracore.h"

namespace sonavell::demogen {

struct DemoTrack {
    std::string trackId;
    std::string name;
    std::string genre;
    std::string description;
    SongSpec song;
    int64_t transitionBar;
    std::vector<int> stemsPerLevel;
    std::string author = "Sonavell Demo";
    bool aiGenerated = false;
    Hsv coverColour;
    // libvorbisenc VBR quality of the stems.
    float quality = 0.3f;
};

const std::vector<DemoTrack>& demoTracks();

// True when a package's configuration names and files the track as this
// version makes it (an older version's demo track is made again).
bool describesDemoTrack(const zevracore::Config& config, const DemoTrack& track);

struct DemoPackage {
    zevracore::Config config;
    zevracore::Bytes bytes; // the whole .zevra file
};

// Synthesizes, encodes (Vorbis at the song's rate and channels) and packs one
// demo track in memory, on the calling thread.
ErrorOr<DemoPackage> makeDemoPackage(const DemoTrack& track);

// The same, written as dir/<trackId>.zevra, using up to `threads` encoder
// threads.
ErrorOr<std::filesystem::path> writeDemoTrack(const std::filesystem::path& dir, const DemoTrack& track, unsigned threads);

} // namespace sonavell::demogen
