#pragma once
// Whole test packages in one call, generated at test time the same way as
// the demo tracks (nothing binary is committed).
//
//   auto fixture = demogen::makeFixturePackage(dir, "t1", {.stemsPerLevel = {1, 2}, .sampleRate = 48000, .channels = 1});
//   // fixture->path is dir/t1.zevra; fixture->config is what was packed.
//
// Stems are named fixtureStemName(level, alternative) ("L0S0.ogg", ...).
// With StemContent::Tone each stem is a sine at
// fixtureStemFrequency(level, alternative), so a render test can tell which
// stem it hears; with StemContent::Music it is a synthesized musical loop.
//
// Thread contract: free functions without shared state; call from any thread.

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/error.h"
#include "demogen/cover.h"
#include "zevracore/zevracore.h"

namespace sonavell::demogen {

enum class StemContent { Tone, Music };

struct FixtureSpec {
    int64_t tempo = 120;
    std::vector<int64_t> signature = {4, 4};
    int64_t transitionBar = 1;
    // Number of alternative stems of each level; its size is the number of
    // levels.
    std::vector<int> stemsPerLevel = {1, 1};
    // Length of every stem; Music stems are one loop of transitionBar bars
    // unless this is set above 0.
    double secondsPerStem = 1.0;
    int sampleRate = 44100;
    int channels = 2;
    StemContent content = StemContent::Tone;
    // Scales every tone, so two tracks of one test sound apart.
    double frequencyFactor = 1.0;
    float quality = 0.2f;
    // Per-stem lengths that differ from secondsPerStem, by file name.
    std::map<std::string, double> secondsByStem;
    // Stems listed in the configuration but left out of the audio section.
    std::set<std::string> missingFromAudio;
    std::string trackName = "Fixture Track";
    std::string trackAuthor = "Sonavell Tests";
    std::string trackGenre = "test";
    bool withCover = true;
    // The cover's colour family; none: colours drawn from the seed.
    std::optional<Hsv> coverBase;
    uint32_t seed = 1;
};

struct Fixture {
    std::filesystem::path path;
    zevracore::Config config;
    std::vector<uint8_t> cover;
    std::vector<std::vector<zevracore::OggFile>> audio;
};

std::string fixtureStemName(int level, int alternative);
double fixtureStemFrequency(int level, int alternative);

// Builds the package dir/<trackId>.zevra (the folder must exist).
ErrorOr<Fixture> makeFixturePackage(const std::filesystem::path& dir, const std::string& trackId,
    const FixtureSpec& spec = {});

} // namespace sonavell::demogen
