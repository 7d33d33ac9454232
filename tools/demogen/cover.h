#pragma once
// Cover images for demo tracks and fixtures: a small JPEG with a colour
// gradient and a few soft circles, different for every seed.
//
// With a base colour the whole cover stays in that colour's family (a
// gradient to a darker shade of it, lighter circles of the same hue), so the
// colour a viewer, or the page's accent extraction, sees first is the base.
//
// Thread contract: free function without shared state; call from any thread.

#include <cstdint>
#include <optional>
#include <vector>

#include "common/error.h"

namespace sonavell::demogen {

// Hue in turns (0 to 1), saturation and value 0 to 1.
struct Hsv {
    double hue = 0;
    double saturation = 0.8;
    double value = 0.9;
};

struct CoverOptions {
    int width = 256;
    int height = 256;
    uint32_t seed = 1;
    int quality = 85;
    std::optional<Hsv> base; // none: colours drawn from the seed
};

// The index-th colour of a palette whose colours are as far apart as a grid
// of 384 allows (the first 66 at least about 45 apart in RGB), each one the
// farthest from all before it, so covers of tracks listed one after another
// differ most. Past 384 it starts again.
Hsv paletteColour(int index);

ErrorOr<std::vector<uint8_t>> makeCoverJpeg(CoverOptions options = {});

} // namespace sonavell::demogen
