#pragma once
// The development catalogue: the demo tracks followed by generated tracks
// that look like a real catalogue's. Every genre a listener can filter by
// appears at least twice among the first 34 generated tracks, tempos span 60
// to 175 BPM (each tempo class of the catalogue filter occurs), some tracks
// are in 3/4, about a third are AI-generated, every cover has its own colour,
// and names, authors and descriptions are invented. Loops are short (4 or 8
// bars), mono at 22.05 kHz and encoded at a low bitrate, so a catalogue is
// made in seconds.
//
// Thread contract: pure functions; call from any thread.

#include <string>
#include <vector>

#include "demogen/demo_tracks.h"

namespace sonavell::demogen {

constexpr int kDefaultGeneratedTracks = 60;
constexpr int kMaxGeneratedTracks = 1000;

// The genres of the catalogue filter, in the order listeners see them.
const std::vector<std::string>& catalogueGenres();

// Small tracks keep names, genres, tempos and covers but have two levels of
// one stem and loops of one bar: a tenth of the work, for tests that want a
// long catalogue fast.
enum class TrackSize { Full, Small };

// The one generated track at `index` (0-based): the same index always gives
// the same track.
DemoTrack generatedTrack(int index, TrackSize size = TrackSize::Full);

// demoTracks() followed by generatedTrack(0) … generatedTrack(generated - 1);
// `generated` is clamped to 0 … kMaxGeneratedTracks.
std::vector<DemoTrack> catalogueTracks(int generated = kDefaultGeneratedTracks, TrackSize size = TrackSize::Full);

} // namespace sonavell::demogen
