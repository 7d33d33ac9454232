#pragma once
// Track packages: the record types, the three read operations and the musical
// timing of a track's configuration.
//
// Thread contract: every function here is safe to call from any thread at any
// time. The read operations hold no shared state; each opens its own handle,
// so several threads may read the same package at once. A Config is a plain
// value: concurrent const calls are fine, SetTransitionBar needs the caller's
// own exclusion. Nothing here may be called from the audio callback (it
// allocates and does I/O).

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <string>
#include <vector>

#include "common/error.h"

namespace sonavell::zevracore {

// A track package is stored as "<track id>.zevra".
inline constexpr std::string_view kPackageExtension = ".zevra";

using Bytes = std::vector<uint8_t>;

// The configuration record stored first in every package. Field order is the
// order of its JSON keys.
struct Config {
    std::string TrackID;
    int64_t Version = 0;
    std::string TrackName;
    std::string TrackAuthor;
    std::string TrackGenre;
    bool IsAIGenerated = false;
    bool IsImported = false;
    std::string TrackDescription;
    int64_t Tempo = 0;
    int64_t TransitionBar = 0;
    std::vector<int64_t> Signature;
    std::string DownloadURL;
    std::vector<std::vector<std::string>> FileNamesSorted;

    // Timing. Each returns an error (never divides by zero, never ends the
    // process) when the configuration cannot be timed: tempo below 1, empty
    // signature or beats below 1, a result outside 64 bits, and for
    // TicksPerCycle a tick of 0 ms, for MaxBarsInDuration a bar of no
    // sixteenth notes.

    // One tick (a sixteenth of a bar) in whole milliseconds, rounded.
    ErrorOr<int64_t> TickDurationMs() const;
    // One cycle (TransitionBar bars) in milliseconds. Writes the line
    // "Cycle is %.2d milliseconds" to standard output.
    ErrorOr<int64_t> cycleDurationMs() const;
    ErrorOr<int64_t> TicksPerCycle() const;
    ErrorOr<int64_t> SixteenthNotesInDuration(int64_t durationMs) const;
    ErrorOr<int64_t> SixteenthNotesInABar() const;
    ErrorOr<int64_t> ThirtySecondNotesInABar() const;
    ErrorOr<int64_t> MaxBarsInDuration(int64_t durationMs) const;

    // The number of levels (groups of FileNamesSorted), not of stem files.
    int64_t TotalStems() const { return static_cast<int64_t>(FileNamesSorted.size()); }
    const std::vector<std::vector<std::string>>& GetStemFileNamesSorted() const { return FileNamesSorted; }
    void SetTransitionBar(int64_t bars) { TransitionBar = bars; }

    bool operator==(const Config&) const = default;
};

// The cover image; consumers treat the bytes as a JPEG.
struct Cover {
    Bytes Content;
    bool operator==(const Cover&) const = default;
};

// One stem: a complete Ogg Vorbis file.
struct OggFile {
    std::string FileName;
    Bytes Content;
    bool operator==(const OggFile&) const = default;
};

// A fully unpacked package. OggFiles keeps the file's grouping and order.
struct ZevraCore {
    zevracore::Config Config;
    zevracore::Cover Cover;
    std::vector<std::vector<OggFile>> OggFiles;
};

// The three read operations. The path is used unchanged. On failure the error
// of the failing step comes back unchanged and there is no partial result.
ErrorOr<ZevraCore> UnpackFromFile(const std::filesystem::path& path);
ErrorOr<Config> ConfigFromFileName(const std::filesystem::path& path);
ErrorOr<Cover> CoverFromFileName(const std::filesystem::path& path);

// The same three over a package already in memory (tests, fuzzing, uploads).
ErrorOr<ZevraCore> unpackFromBytes(std::span<const uint8_t> package);
ErrorOr<Config> configFromBytes(std::span<const uint8_t> package);
ErrorOr<Cover> coverFromBytes(std::span<const uint8_t> package);

// Finds a stem by name in any group; null when absent.
const OggFile* findOggFile(const ZevraCore& core, std::string_view fileName);

} // namespace sonavell::zevracore
