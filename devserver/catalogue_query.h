#pragma once
// The catalogue query of POST /api/tracks and the test each track must pass.

#include "common/error.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace sonavell::devserver {

constexpr std::int64_t kDefaultPageSize = 50;
constexpr std::int64_t kMaxPageSize = 500;

struct CatalogueQuery {
    std::optional<std::string> searchString;
    std::optional<std::string> genre;
    std::optional<std::string> speed;
    std::optional<bool> isAI;
    std::int64_t limit = kDefaultPageSize;
    std::int64_t offset = 0;
};

// Wrong types and negative numbers are errors with a message for the caller;
// null counts as absent. A limit above kMaxPageSize is cut to it.
ErrorOr<CatalogueQuery> parseCatalogueQuery(const nlohmann::json& body);

// `config` is a track's configuration record. The genre is compared without
// regard to case, because the page sends it lower-cased.
bool matchesQuery(const CatalogueQuery& query, const nlohmann::json& config);

// Unicode full case folding of UTF-8 text: texts that differ only in letter
// case fold alike ("ΟΔΟΣ" and "οδοσ", "STRASSE" and "straße").
std::string foldCase(std::string_view text);

} // namespace sonavell::devserver
