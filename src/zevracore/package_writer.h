#pragma once
// Builds packages the reader accepts: header, configuration section at offset
// 48, cover directly behind it, audio directly behind that. Used by the zevra
// tool, the demo generator, tests and the development server.
//
// Thread contract: free functions without shared state; call from any thread.

#include <filesystem>
#include <span>

#include "common/error.h"
#include "zevracore/zevracore.h"

namespace sonavell::zevracore {

struct WriteOptions {
    // gzip level of every section (0 stores without compression, 12 is the
    // slowest and smallest).
    int compressionLevel = 6;
};

ErrorOr<Bytes> encodePackage(const Config& config, std::span<const uint8_t> cover,
    const std::vector<std::vector<OggFile>>& audio, WriteOptions options = {});

// Writes the package to path (replacing it) through a temporary file in the
// same folder, so a reader never sees half a package.
ErrorOr<void> writePackage(const std::filesystem::path& path, const Config& config,
    std::span<const uint8_t> cover, const std::vector<std::vector<OggFile>>& audio,
    WriteOptions options = {});

// Lays out three already compressed sections behind a header that points at
// them. For callers that need sections the JSON writer would not produce.
Bytes assemblePackage(std::span<const uint8_t> configSection, std::span<const uint8_t> coverSection,
    std::span<const uint8_t> audioSection);

} // namespace sonavell::zevracore
