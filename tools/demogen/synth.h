#pragma once
// Synthesis of short musical loops that stay in step: every stem of a song
// is exactly `bars` bars long, so all stems loop together. Each level adds a
// layer (pad, then bass and drums, then hats and a lead, then an arpeggio,
// then a busier groove), so a level always sounds more intense than the one
// below; alternative stems of a level vary the lead, the drum pattern and
// the voicing.
//
// Thread contract: pure functions; call from any thread.

#include <cstdint>
#include <span>
#include <vector>

namespace sonavell::demogen {

enum class Scale { Major, Minor };

struct SongSpec {
    int64_t tempo = 120;
    int beatsPerBar = 4;
    int bars = 4;
    int sampleRate = 44100;
    int channels = 2;
    // MIDI note of the key's root in the bass octave.
    int rootNote = 45;
    Scale scale = Scale::Minor;
    uint32_t seed = 1;
};

// Frames in one loop of the song: bars × beats × one beat, rounded.
int64_t loopFrames(const SongSpec& song);

// One stem: interleaved samples in [-1, 1], loopFrames(song) frames.
std::vector<float> renderStem(const SongSpec& song, int level, int alternative);

// A song made of whole loops played one after another, the loop of entry i
// at level levels[i] (alternative 0): a build-up a listener can follow.
std::vector<float> renderArrangement(const SongSpec& song, std::span<const int> levels);

// A plain sine, for fixtures whose stems must be told apart by frequency.
std::vector<float> renderTone(double frequencyHz, double seconds, int sampleRate, int channels, float amplitude = 0.5f);

} // namespace sonavell::demogen
