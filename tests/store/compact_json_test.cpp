#include "utilities/store/compact_json.h"

#include <gtest/gtest.h>

namespace sonavell::store {
namespace {

TEST(CompactJson, EscapesPageUnsafeCharactersOnlyInsideTexts)
{
    struct Case {
        std::string value;
        std::string expected;
    };
    const Case cases[] = {
        { "<b>", R"("\u003cb\u003e")" },
        { "a&b", R"("a\u0026b")" },
        { "line\u2028para\u2029", R"("line\u2028para\u2029")" },
        // Other three-byte characters that share the lead bytes stay as they are.
        { "\u2027\u202a", "\"\u2027\u202a\"" },
        { "plain", R"("plain")" },
    };
    for (auto const& [value, expected] : cases) {
        EXPECT_EQ(CompactJson(nlohmann::json(value)), expected) << value;
        EXPECT_EQ(nlohmann::json::parse(CompactJson(nlohmann::json(value))).get<std::string>(), value);
    }
}

TEST(CompactJson, WritesNoSpacesAndReplacesInvalidUtf8)
{
    nlohmann::json object = { { "b", "x" }, { "a", { 1, 2 } } };
    EXPECT_EQ(CompactJson(object), R"({"a":[1,2],"b":"x"})");
    EXPECT_EQ(CompactJson(nlohmann::json(std::string("bad\xff"))), "\"bad\xEF\xBF\xBD\"");
}

} // namespace
} // namespace sonavell::store
