#pragma once
// Reading JSON that came from outside. The reader itself copes with any
// nesting, but writing a value back out, comparing it and storing it recurse
// once per level, so a body of a hundred thousand brackets ends the process
// wherever it is used next. Every JSON the server reads goes through here.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <expected>
#include <string_view>

namespace sonavell::devserver {

// Far deeper than any record the program or its page sends (three or four
// levels), far shallower than what exhausts a thread's stack.
constexpr std::size_t kMaxJsonNesting = 64;

enum class JsonFault { Malformed, TooDeep };

// Thread contract: any thread.
std::expected<nlohmann::json, JsonFault> parseBoundedJson(std::string_view text);

} // namespace sonavell::devserver
