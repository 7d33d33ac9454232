#pragma once
// Internal pieces of the JSON decoding shared by the reader's fast path.

#include <string>
#include <string_view>

#include "zevracore/json.h"

namespace sonavell::zevracore {

std::string foldJsonKey(std::string_view key);
size_t base64DecodedSize(std::string_view text);
ErrorOr<void> base64DecodeInto(std::string_view text, uint8_t* out);

// Decodes the audio section from text that has at least kJsonPadding
// readable bytes after its end.
constexpr size_t kJsonPadding = 64;
ErrorOr<std::vector<std::vector<OggFile>>> parsePaddedAudioJson(std::string_view paddedText);

} // namespace sonavell::zevracore
