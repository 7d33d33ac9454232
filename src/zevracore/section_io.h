#pragma once
// Internal forms of the section reader that fill a caller's RawBuffer, so the
// big audio text is inflated straight into memory the JSON parser can use.

#include "zevracore/package_format.h"
#include "zevracore/raw_buffer.h"

namespace sonavell::zevracore {

// Offset and size must be non-negative and lie inside the file; size 0 is an
// empty gzip stream, which is an error too.
ErrorOr<void> checkSectionBounds(int64_t offset, int64_t size, int64_t fileSize);
ErrorOr<void> gunzipInto(std::span<const uint8_t> compressed, int64_t maxInflatedBytes, RawBuffer& out, size_t padding);
ErrorOr<void> readSectionInto(int fd, int64_t offset, int64_t size, int64_t maxInflatedBytes, RawBuffer& out, size_t padding);

} // namespace sonavell::zevracore
