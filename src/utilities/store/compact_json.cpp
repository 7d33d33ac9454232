#include "utilities/store/compact_json.h"

namespace sonavell::store {

std::string EscapeForPage(const std::string& compactJson)
{
    std::string out;
    out.reserve(compactJson.size() + 16);
    for (std::size_t i = 0; i < compactJson.size(); ++i) {
        char c = compactJson[i];
        switch (c) {
        case '<':
            out += "\\u003c";
            continue;
        case '>':
            out += "\\u003e";
            continue;
        case '&':
            out += "\\u0026";
            continue;
        default:
            break;
        }
        // U+2028 and U+2029 are E2 80 A8 and E2 80 A9 in UTF-8.
        if (static_cast<unsigned char>(c) == 0xE2 && i + 2 < compactJson.size()
            && static_cast<unsigned char>(compactJson[i + 1]) == 0x80
            && (static_cast<unsigned char>(compactJson[i + 2]) == 0xA8
                || static_cast<unsigned char>(compactJson[i + 2]) == 0xA9)) {
            out += static_cast<unsigned char>(compactJson[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
            i += 2;
            continue;
        }
        out += c;
    }
    return out;
}

} // namespace sonavell::store
