#include "catalogue_query.h"

#include <unicode/stringoptions.h>
#include <unicode/unistr.h>

namespace sonavell::devserver {

namespace {

ErrorOr<std::optional<std::string>> optionalText(const nlohmann::json& body, const char* key)
{
    auto it = body.find(key);
    if (it == body.end() || it->is_null())
        return std::optional<std::string> {};
    if (!it->is_string())
        return failf("\"{}\" must be a string", key);
    return std::optional<std::string>(it->get<std::string>());
}

ErrorOr<std::optional<std::int64_t>> optionalCount(const nlohmann::json& body, const char* key)
{
    auto it = body.find(key);
    if (it == body.end() || it->is_null())
        return std::optional<std::int64_t> {};
    if (!it->is_number_integer())
        return failf("\"{}\" must be a whole number", key);
    if (it->is_number_unsigned() && it->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
        return failf("\"{}\" is too large", key);
    auto value = it->get<std::int64_t>();
    if (value < 0)
        return failf("\"{}\" must not be negative", key);
    return std::optional<std::int64_t>(value);
}

std::string textField(const nlohmann::json& config, const char* key)
{
    auto it = config.find(key);
    return it != config.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool tempoInClass(std::int64_t tempo, std::string_view speed)
{
    if (speed == "low")
        return tempo < 70;
    if (speed == "medium")
        return tempo >= 70 && tempo < 160;
    if (speed == "high")
        return tempo >= 160;
    return false;
}

} // namespace

std::string foldCase(std::string_view text)
{
    std::string folded;
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())))
        .foldCase(U_FOLD_CASE_DEFAULT)
        .toUTF8String(folded);
    return folded;
}

ErrorOr<CatalogueQuery> parseCatalogueQuery(const nlohmann::json& body)
{
    if (!body.is_object())
        return fail("the query must be a JSON object");
    CatalogueQuery query;
    query.searchString = TRY(optionalText(body, "searchString"));
    query.genre = TRY(optionalText(body, "genre"));
    query.speed = TRY(optionalText(body, "speed"));
    if (auto it = body.find("isAI"); it != body.end() && !it->is_null()) {
        if (!it->is_boolean())
            return fail("\"isAI\" must be true or false");
        query.isAI = it->get<bool>();
    }
    query.limit = std::min(TRY(optionalCount(body, "limit")).value_or(kDefaultPageSize), kMaxPageSize);
    query.offset = TRY(optionalCount(body, "offset")).value_or(0);
    return query;
}

bool matchesQuery(const CatalogueQuery& query, const nlohmann::json& config)
{
    if (query.genre && !query.genre->empty() && foldCase(textField(config, "trackGenre")) != foldCase(*query.genre))
        return false;
    if (query.isAI) {
        auto it = config.find("isAIGenerated");
        bool flag = it != config.end() && it->is_boolean() && it->get<bool>();
        if (flag != *query.isAI)
            return false;
    }
    if (query.speed && !query.speed->empty()) {
        auto it = config.find("tempo");
        std::int64_t tempo = it != config.end() && it->is_number_integer() ? it->get<std::int64_t>() : 0;
        if (!tempoInClass(tempo, *query.speed))
            return false;
    }
    if (query.searchString && !query.searchString->empty()) {
        std::string needle = foldCase(*query.searchString);
        for (const char* key : { "trackName", "trackAuthor", "trackDescription" })
            if (foldCase(textField(config, key)).find(needle) != std::string::npos)
                return true;
        return false;
    }
    return true;
}

} // namespace sonavell::devserver
