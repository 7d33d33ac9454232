#pragma once
// Tempo and bar grid of a song: where its beats and downbeats lie.

#include <optional>

#include "common/error.h"
#include "pcm.h"

namespace sonavell::devserver::conversion {

// Tempos a song is believed to have; detections outside are treated as
// failures rather than turned into absurd loops.
inline constexpr double kMinDetectableBpm = 40.0;
inline constexpr double kMaxDetectableBpm = 250.0;
// Fewer detected beats than this say nothing reliable about the tempo.
inline constexpr int kMinDetectedBeats = 8;
inline constexpr int kBeatsPerBar = 4;

struct BeatGrid {
    double bpm = 0;              // the effective tempo (after any factor), not rounded
    double beatSeconds = 0;      // 60 / bpm
    double firstDownbeat = 0;    // seconds; later downbeats every kBeatsPerBar beats
};

// Detects the tempo (aubio), multiplies it by bpmFactor when given, and picks
// the beat phase whose onsets carry the most low-frequency energy as the
// downbeat. Error: "could not detect a tempo".
// Thread contract: pure function, any thread.
ErrorOr<BeatGrid> detectBeatGrid(const StereoPcm& song, std::optional<double> bpmFactor);

} // namespace sonavell::devserver::conversion
