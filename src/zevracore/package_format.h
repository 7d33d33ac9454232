#pragma once
// The on-disk layout of a package: a 48-byte header of six little-endian
// signed 64-bit numbers, then three gzip-compressed JSON sections wherever the
// header says. Shared by the reader, the writer and the tests that build
// hostile files by hand.
//
// Thread contract: all functions are free of shared state; call from any
// thread.

#include <array>
#include <cstdint>
#include <span>

#include "common/error.h"
#include "zevracore/zevracore.h"

namespace sonavell::zevracore {

constexpr int64_t kHeaderBytes = 48;

// Inflated-size caps: a few megabytes of gzip must not be able to claim
// gigabytes of memory. Configuration and cover are small by nature; the audio
// cap leaves room for long multi-level tracks.
constexpr int64_t kMaxConfigJsonBytes = int64_t(16) << 20;
constexpr int64_t kMaxCoverJsonBytes = int64_t(64) << 20;
constexpr int64_t kMaxAudioJsonBytes = int64_t(2) << 30;

// Base64 of Vorbis and JPEG barely compresses: demo packages inflate 1.4 to
// 1.9 times, a stem of pure digital silence at the lowest quality 2.7 times.
// A section that inflates to many times its stored size is a bomb, so it is
// refused as soon as its text passes that ratio, long before the section's
// cap: a 2 MB stream claiming gigabytes costs tens of megabytes. Every section
// may inflate to the floor, so small sections of near-empty stems are never
// refused for their ratio.
constexpr int64_t kMaxInflateRatio = 8;
constexpr int64_t kInflateFloorBytes = int64_t(16) << 20;

// How far a section of storedBytes may inflate: the ratio's limit (at least
// the floor), and never more than the section's own cap. Any storedBytes,
// even the negative ones a hostile header holds (refused later), is safe.
constexpr int64_t sectionInflateCap(int64_t storedBytes, int64_t sectionCap)
{
    if (storedBytes > sectionCap / kMaxInflateRatio)
        return sectionCap;
    int64_t byRatio = storedBytes > 0 ? storedBytes * kMaxInflateRatio : 0;
    int64_t allowed = byRatio > kInflateFloorBytes ? byRatio : kInflateFloorBytes;
    return allowed < sectionCap ? allowed : sectionCap;
}

struct Header {
    int64_t ConfigOffset = 0;
    int64_t ConfigSize = 0;
    int64_t CoverOffset = 0;
    int64_t CoverSize = 0;
    int64_t OggOffset = 0;
    int64_t OggSize = 0;
    bool operator==(const Header&) const = default;
};

std::array<uint8_t, kHeaderBytes> encodeHeader(const Header& header);
Header decodeHeader(std::span<const uint8_t, kHeaderBytes> bytes);

// The shared step of the three read operations: checks offset and size
// against the file's size before allocating anything, reads the section with
// one positioned read, and inflates it (every gzip member, CRC and length
// verified) up to maxInflatedBytes. fd must be open for reading.
ErrorOr<Bytes> readAndDecompressSection(int fd, int64_t offset, int64_t size, int64_t maxInflatedBytes);

// Inflates a whole gzip stream of one or more members.
ErrorOr<Bytes> gunzip(std::span<const uint8_t> compressed, int64_t maxInflatedBytes);

// Compresses bytes as one gzip member. level: 0 (stored) to 12.
Bytes gzip(std::span<const uint8_t> bytes, int level = 6);

// Compresses bytes as a series of gzip members of a few megabytes each, every
// member carrying its stored length in an extra header field. Any gzip
// reader reads the result; this package's reader also finds the members
// without inflating and inflates them in parallel.
Bytes gzipIndexed(std::span<const uint8_t> bytes, int level = 6);

} // namespace sonavell::zevracore
