#pragma once
// JSON forms of the package records, with the decoding rules that decide
// which packages are accepted: keys matched without regard to case, unknown
// keys ignored, missing keys and null leave a field empty, integers only as
// JSON numbers without fraction or exponent that fit in 64 signed bits, byte
// lists as standard padded Base64, nothing but white space after the value.
//
// Thread contract: free functions without shared state; call from any thread.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/error.h"
#include "zevracore/zevracore.h"

namespace sonavell::zevracore {

// Config as one flat JSON object with the package's keys in field order
// ("trackId", "version", ... "fileNamesSorted"). Callers that add keys of
// their own (catalogue items) append them to this object.
nlohmann::ordered_json configToJson(const Config& config);

// Decodes a configuration from JSON text. The text "null" gives an empty
// Config.
ErrorOr<Config> parseConfigJson(std::string_view text);
// The same rules applied to an already parsed value (for example one item of
// an API answer); keys of other records in the same object are ignored.
ErrorOr<Config> configFromJson(const nlohmann::json& value);
ErrorOr<Config> configFromJson(const nlohmann::ordered_json& value);

ErrorOr<Cover> parseCoverJson(std::string_view text);
ErrorOr<std::vector<std::vector<OggFile>>> parseAudioJson(std::string_view text);

// Writer side: compact JSON text of each section.
std::string configJsonText(const Config& config);
std::string coverJsonText(const Cover& cover);
std::string audioJsonText(const std::vector<std::vector<OggFile>>& groups);

// Standard padded Base64.
std::string base64Encode(std::span<const uint8_t> bytes);
ErrorOr<Bytes> base64Decode(std::string_view text);

} // namespace sonavell::zevracore
