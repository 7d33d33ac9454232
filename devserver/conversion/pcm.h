#pragma once
// Interleaved stereo audio at the package's sample rate, the working form of
// every step between decoding and encoding.

#include <cstddef>
#include <vector>

namespace sonavell::devserver::conversion {

inline constexpr int kSampleRate = 44100;
inline constexpr int kChannels = 2;

struct StereoPcm {
    std::vector<float> samples; // L R L R ..., nominally within [-1, 1]

    std::size_t frames() const { return samples.size() / kChannels; }
    double seconds() const { return static_cast<double>(frames()) / kSampleRate; }
};

} // namespace sonavell::devserver::conversion
