#include "common/secrets.h"

#include <gtest/gtest.h>

#include <set>

namespace sonavell {
namespace {

TEST(Secrets, AreFreshHexOfTheAskedLength)
{
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        auto secret = randomSecretHex(16);
        ASSERT_EQ(secret.size(), 32u);
        EXPECT_EQ(secret.find_first_not_of("0123456789abcdef"), std::string::npos) << secret;
        EXPECT_TRUE(seen.insert(secret).second) << secret;
    }
}

TEST(Secrets, MatchOnlyTheWholeSameText)
{
    struct Case {
        const char* expected;
        const char* given;
        bool matches;
    };
    const Case cases[] = {
        {"a1b2c3", "a1b2c3", true},
        {"a1b2c3", "a1b2c4", false},
        {"a1b2c3", "b1b2c3", false},
        {"a1b2c3", "a1b2c", false},
        {"a1b2c3", "a1b2c3d", false},
        {"a1b2c3", "", false},
        // An unset secret must not let an empty answer through.
        {"", "", false},
    };
    for (auto const& c : cases)
        EXPECT_EQ(secretsMatch(c.expected, c.given), c.matches) << c.expected << " / " << c.given;
}

} // namespace
} // namespace sonavell
