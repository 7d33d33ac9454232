#pragma once
// The colour the page's accent takes from a cover, computed the way the page
// does: every 10th pixel, nearly white and transparent pixels skipped, a
// 5-colour palette by modified median cut quantisation (5 bits per
// component, population splits to 75 % of the palette, then population ×
// volume), the palette's first entry being the dominant colour.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace sonavell::devserver::testing {

using Rgb = std::array<int, 3>;

// Pixels as r, g, b triples; none when no pixel is usable.
std::optional<Rgb> dominantColour(std::span<const std::uint8_t> rgbPixels);

struct DecodedJpeg {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
};
// None when the bytes are not a complete JPEG image.
std::optional<DecodedJpeg> decodeJpeg(std::span<const std::uint8_t> jpeg);

} // namespace sonavell::devserver::testing
