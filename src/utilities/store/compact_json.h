#pragma once
// Compact JSON text as the store and the log records write it: no spaces,
// and "<", ">", "&", U+2028 and U+2029 written as \u escapes so the text is
// safe to embed in a page. Invalid UTF-8 becomes U+FFFD instead of failing.

#include <string>

#include <nlohmann/json.hpp>

namespace sonavell::store {

// Escapes the page-unsafe characters of an already compact JSON text. They
// can only occur inside strings there, so a plain byte scan is enough.
std::string EscapeForPage(const std::string& compactJson);

template<typename Json>
std::string CompactJson(const Json& value)
{
    return EscapeForPage(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

} // namespace sonavell::store
