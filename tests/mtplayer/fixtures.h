#pragma once
// Small generated track packages for the player's tests: every stem a sine of
// its own frequency, so a test can tell from the mix which stems sound.

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "zevracore/zevracore.h"

namespace sonavell::mtplayer::testing {

struct StemSpec {
    std::string name;
    double frequency = 440.0;
    int64_t frames = 44100;
    long sampleRate = 44100;
    int channels = 2;
    float amplitude = 0.3f;
};

struct TrackSpec {
    std::string trackId = "track";
    // The stems of each level; they make up both FileNamesSorted and the
    // audio section unless overridden below.
    std::vector<std::vector<StemSpec>> levels;
    // Names listed in FileNamesSorted but left out of the audio section.
    std::vector<std::string> missing;
    // Extra audio entries with raw bytes (for undecodable stems).
    std::vector<zevracore::OggFile> raw;
};

// Writes dir/trackId.zevra and returns the configuration it holds.
zevracore::Config writeTrack(const std::filesystem::path& dir, const TrackSpec& spec);

// The Ogg Vorbis bytes of one stem.
zevracore::Bytes encodeStem(const StemSpec& stem);

// A stem decoded on its own by libvorbisfile: one vector per channel.
std::vector<std::vector<float>> decodeStem(std::span<const uint8_t> ogg);

// Strength of `frequency` in the left channel of interleaved stereo samples
// (Goertzel), normalised to the amplitude of a full-scale sine.
double toneLevel(std::span<const int16_t> stereo, double frequency);

// Left-channel frequency estimated from rising zero crossings.
double dominantFrequency(std::span<const int16_t> stereo);

} // namespace sonavell::mtplayer::testing
