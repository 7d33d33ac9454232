#pragma once
// Internal pieces of the JSON decoding shared by the reader's fast path.

#include <string>
#include <string_view>

#include "zevracore/json.h"
#include "zevracore/raw_buffer.h"

namespace sonavell::zevracore {

std::string foldJsonKey(std::string_view key);
size_t base64DecodedSize(std::string_view text);
ErrorOr<void> base64DecodeInto(std::string_view text, uint8_t* out);

// Decodes the audio section from its inflated text, which must have at least
// kJsonPadding readable bytes after its end. Consumes the text: its pages are
// handed back as the stems are decoded.
constexpr size_t kJsonPadding = 64;
ErrorOr<std::vector<std::vector<OggFile>>> parseAudioSection(RawBuffer& section);

} // namespace sonavell::zevracore
