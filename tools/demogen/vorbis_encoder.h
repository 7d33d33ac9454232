#pragma once
// Ogg Vorbis encoding of float PCM, for demo tracks and test fixtures.
//
// Thread contract: free function without shared state; call from any thread
// (several encodes may run at once).

#include <cstdint>
#include <span>
#include <vector>

#include "common/error.h"

namespace sonavell::demogen {

constexpr int kMaxChannels = 2;

struct VorbisOptions {
    int sampleRate = 44100;
    int channels = 2;
    // libvorbisenc VBR quality, -0.1 (smallest) to 1.0 (best).
    float quality = 0.4f;
};

// Encodes interleaved samples in [-1, 1] (frames × channels values) to the
// bytes of one complete Ogg Vorbis file.
ErrorOr<std::vector<uint8_t>> encodeVorbis(std::span<const float> interleaved, VorbisOptions options = {});

} // namespace sonavell::demogen
