#pragma once
// Cover images for demo tracks and fixtures: a small JPEG with a colour
// gradient and a few soft circles, different for every seed.
//
// Thread contract: free function without shared state; call from any thread.

#include <cstdint>
#include <vector>

#include "common/error.h"

namespace sonavell::demogen {

struct CoverOptions {
    int width = 256;
    int height = 256;
    uint32_t seed = 1;
    int quality = 85;
};

ErrorOr<std::vector<uint8_t>> makeCoverJpeg(CoverOptions options = {});

} // namespace sonavell::demogen
