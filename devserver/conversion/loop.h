#pragma once
// Cutting seamless loops out of a song at its downbeats.

#include <cstddef>
#include <vector>

#include "common/error.h"
#include "pcm.h"
#include "tempo.h"

namespace sonavell::devserver::conversion {

// Long enough to hide the seam, short enough not to smear the beat.
inline constexpr double kCrossfadeSeconds = 0.03;
// Loops start this much before the downbeat so its attack stays whole.
inline constexpr double kLoopLeadSeconds = 0.01;
// Different passages of the song offered as alternative stems of a level.
inline constexpr int kMaxAlternatives = 2;

// Frames of a loop of `bars` bars at the grid's tempo.
std::size_t loopFrames(const BeatGrid& grid, int bars);

// Start frames of up to kMaxAlternatives loops of `frames` frames, each just
// before a downbeat, at least `preRollFrames` into the song, never
// overlapping one another; the loudest passage first. Error when not even one
// fits: "the song is too short for a loop of N bars".
// Thread contract: pure function, any thread.
ErrorOr<std::vector<std::size_t>> chooseLoopStarts(const StereoPcm& song, const BeatGrid& grid, int bars,
                                                   std::size_t preRollFrames);

// The `frames` frames from `start`, with the last `crossfadeFrames` blended
// into the audio just before `start`, so that playing the loop again from
// its first frame continues the waveform without a jump. Needs
// start >= crossfadeFrames and start + frames <= source.frames().
// Thread contract: pure function, any thread.
StereoPcm cutLoop(const StereoPcm& source, std::size_t start, std::size_t frames, std::size_t crossfadeFrames);

} // namespace sonavell::devserver::conversion
