#pragma once
// Where a track's beats, bars and cycles fall, counted in frames of its
// lockstep position (the frames its mix has played since it started).

#include <cstdint>
#include <optional>
#include <string_view>

#include "zevracore/zevracore.h"

namespace sonavell::mtplayer {

// When a level change requested by the tracker starts its crossfade.
enum class LevelGrid { AtOnce, Beat, Bar, Cycle };

// "now", "beat", "bar" and "cycle"; none for any other text.
std::optional<LevelGrid> levelGridNamed(std::string_view name);

// Beyond these a track is not timed on the grid (its changes start at once):
// they keep the frame arithmetic far inside 64 bits.
constexpr int64_t kMaxGridTempo = 1000;
constexpr int64_t kMaxGridBeats = 64;
constexpr int64_t kMaxGridBeatUnit = 64;
constexpr int64_t kMaxGridCycleBars = 1024;
// A signature without its second number counts its beats in quarter notes.
constexpr int64_t kDefaultBeatUnit = 4;

// The first grid point at or after `frame`: beats last 60 / Tempo seconds
// scaled from the quarter note to the signature's beat unit, a bar holds
// Signature[0] beats and a cycle TransitionBar bars (one bar when it is below
// 1). Point k lies on the first frame at or after its exact time. None for
// AtOnce and for a track without usable timing.
// Thread contract: any thread; pure.
std::optional<int64_t> nextGridFrame(const zevracore::Config& config, LevelGrid grid, int64_t frame);

} // namespace sonavell::mtplayer
