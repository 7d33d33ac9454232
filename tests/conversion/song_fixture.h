#pragma once
// Test songs made at test time: synthesized music with a known tempo,
// encoded to MP3 with LAME, so nothing binary is checked in.

#include <cstdint>
#include <vector>

namespace sonavell::devserver::conversion::testing {

struct SongSpec {
    double bpm = 100.0;
    double seconds = 24.0;
    int sampleRate = 44100;
    int channels = 2;
    bool silent = false;
};

// Interleaved float PCM: kick on every beat (strongest on the downbeat),
// snare on 2 and 4, hats on eighths, a sustained chord and a bright
// arpeggio, so the low and high bands both carry the music.
std::vector<float> synthesizeSong(const SongSpec& spec);

// The song encoded as MP3 (no tag).
std::vector<std::uint8_t> encodeMp3(const std::vector<float>& interleaved, int sampleRate, int channels);

std::vector<std::uint8_t> makeMp3(const SongSpec& spec);

// A canonical 16-bit PCM WAV file of the song.
std::vector<std::uint8_t> makeWav(const SongSpec& spec);

} // namespace sonavell::devserver::conversion::testing
