#pragma once
// Cover images: checking an uploaded one and drawing one when none was sent.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace sonavell::devserver::conversion {

inline constexpr int kGeneratedCoverSize = 512;
inline constexpr int kGeneratedCoverQuality = 85;

// True when libjpeg accepts the bytes' header (a JPEG it can decode).
// Thread contract: pure function, any thread.
bool isJpeg(std::span<const std::uint8_t> bytes);

// A square JPEG whose colours and pattern follow from the seed text (the
// track's name and author), so every track gets its own, stable cover.
// Thread contract: pure function, any thread.
ErrorOr<std::vector<std::uint8_t>> generateCover(std::string_view seed);

} // namespace sonavell::devserver::conversion
