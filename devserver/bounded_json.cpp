#include "bounded_json.h"

namespace sonavell::devserver {

namespace {

// Counts brackets outside strings. Exact for well-formed JSON, which is all
// that matters: whatever else passes is refused by the parser.
bool nestingWithin(std::string_view text, std::size_t limit)
{
    std::size_t depth = 0;
    bool inString = false;
    bool escaped = false;
    for (char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"': inString = true; break;
        case '[':
        case '{':
            if (++depth > limit)
                return false;
            break;
        case ']':
        case '}':
            if (depth > 0)
                --depth;
            break;
        default: break;
        }
    }
    return true;
}

} // namespace

std::expected<nlohmann::json, JsonFault> parseBoundedJson(std::string_view text)
{
    if (!nestingWithin(text, kMaxJsonNesting))
        return std::unexpected(JsonFault::TooDeep);
    auto value = nlohmann::json::parse(text, nullptr, false);
    if (value.is_discarded())
        return std::unexpected(JsonFault::Malformed);
    return value;
}

} // namespace sonavell::devserver
