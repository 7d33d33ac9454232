#pragma once
// The conversion engine: turns an uploaded MP3 song into an adaptive track
// package (looped stems at several intensity levels, cover, configuration).
//
// Thread contract: convert() holds no shared state; any thread may call it,
// and several calls may run at once. It is CPU-heavy (seconds for a song), so
// callers run it off the request path. It never throws.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"
#include "zevracore/zevracore.h"

namespace sonavell::devserver::conversion {

// Loop lengths a conversion may ask for, in bars of 4/4.
inline constexpr int kAllowedBars[] = {4, 8, 16, 32};
inline constexpr int kDefaultBars = 8;
// The retry dialog offers factors from 0.25 to 4; anything outside is refused.
inline constexpr double kMinBpmFactor = 0.25;
inline constexpr double kMaxBpmFactor = 4.0;

struct Request {
    std::vector<std::uint8_t> audio; // the uploaded MP3 file
    std::vector<std::uint8_t> cover; // a JPEG; empty: generate one
    std::string trackId, trackName, trackAuthor, trackGenre, trackDescription;
    bool aiGenerated = false;
    int bars = kDefaultBars;
    std::optional<double> bpmFactor; // corrects a tempo detected at the wrong octave
};

struct Result {
    std::vector<std::uint8_t> package; // a complete .zevra file
    zevracore::Config config;          // the configuration stored in it
};

// On failure the error text is a message meant for the user who uploaded the
// song ("not an MP3 file", "could not detect a tempo", ...).
ErrorOr<Result> convert(const Request& request);

} // namespace sonavell::devserver::conversion
