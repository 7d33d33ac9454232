#pragma once
// Intensity levels derived from one mix: the lower the level, the darker and
// quieter the sound; the top level is the full mix.

#include <span>

#include "pcm.h"

namespace sonavell::devserver::conversion {

struct LevelShape {
    double cutoffHz; // low-pass corner; 0 leaves the mix unfiltered
    double gain;
};

inline constexpr LevelShape kLevelShapes[] = {
    {250.0, 0.5},
    {900.0, 0.63},
    {3500.0, 0.8},
    {0.0, 1.0},
};

// Filter start-up transients fade within this; shaping begins that far
// before the audio that is kept.
inline constexpr double kFilterSettleSeconds = 0.25;

// The audio shaped for one level.
// Thread contract: pure function, any thread.
StereoPcm shapeLevel(const StereoPcm& mix, const LevelShape& shape);

} // namespace sonavell::devserver::conversion
