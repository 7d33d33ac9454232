#pragma once
// MP3 input: recognising a real MP3 file and decoding it to 44.1 kHz stereo.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "common/error.h"
#include "pcm.h"

namespace sonavell::devserver::conversion {

// Songs outside these bounds are refused before or while decoding, so a huge
// upload cannot make the engine hold gigabytes of samples.
inline constexpr double kMinSongSeconds = 2.0;
inline constexpr double kMaxSongSeconds = 10.0 * 60.0;
// How far past an ID3 tag (or from the start) the first audio frame may lie.
inline constexpr std::size_t kMaxLeadingJunkBytes = 64 * 1024;
// Consecutive well-formed MPEG layer III frames that must chain exactly
// before the data counts as MP3 (the decoder itself resyncs on anything).
inline constexpr int kFramesToConfirm = 4;

// Offset of the first of kFramesToConfirm chained layer III frames, after an
// optional ID3v2 tag; nothing when the bytes are not an MP3 stream.
// Thread contract: pure function, any thread.
std::optional<std::size_t> findMp3Audio(std::span<const std::uint8_t> bytes);

// Decodes a whole MP3 file to 44.1 kHz stereo (mono is duplicated, other
// rates are resampled). Errors: "not an MP3 file", "the song is too short",
// "the song is longer than 10 minutes", "could not decode the MP3 file".
// Thread contract: any thread; each call uses its own decoder handle.
ErrorOr<StereoPcm> decodeMp3(std::span<const std::uint8_t> bytes);

} // namespace sonavell::devserver::conversion
