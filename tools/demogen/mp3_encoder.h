#pragma once
// MP3 encoding of float PCM, for songs that stand in for a user's upload
// (the development server's demo conversion).
//
// Thread contract: free function without shared state; call from any thread.

#include <cstdint>
#include <span>
#include <vector>

#include "common/error.h"

namespace sonavell::demogen {

struct Mp3Options {
    int sampleRate = 44100;
    int channels = 2;
    int kbps = 128; // constant bitrate
};

// Encodes interleaved samples in [-1, 1] to the bytes of an MP3 file
// (MPEG frames only, no tag).
ErrorOr<std::vector<uint8_t>> encodeMp3(std::span<const float> interleaved, Mp3Options options = {});

} // namespace sonavell::demogen
