#pragma once
// Decoding a stem back to samples, to measure what a listener would hear.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace sonavell::devserver::conversion::testing {

struct DecodedStem {
    int sampleRate = 0;
    int channels = 0;
    std::vector<float> samples; // interleaved
    std::size_t frames() const { return channels ? samples.size() / channels : 0; }
};

// Nothing when libvorbisfile cannot open or read the bytes.
std::optional<DecodedStem> decodeOgg(std::span<const std::uint8_t> bytes);

} // namespace sonavell::devserver::conversion::testing
