#include "app/page_policy.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

namespace sonavell::app {
namespace {

TEST(PagePolicy, OriginOfKeepsSchemeHostAndPortOnly)
{
    struct Case {
        std::string_view url;
        std::string_view origin;
    };
    const Case cases[] = {
        {"http://localhost:1323", "http://localhost:1323"},
        {"https://API.Example.test/v1/", "https://api.example.test"},
        {"http://127.0.0.1:40123?x=1", "http://127.0.0.1:40123"},
        {"https://user:secret@api.example.test#top", "https://api.example.test"},
        {"localhost:1323", ""},
        {"://nohost", ""},
        {"http://", ""},
        {"http://:80/", ""},
        {"http://evil.test; script-src *", ""},
    };
    for (auto const& [url, origin] : cases)
        EXPECT_EQ(originOf(url), origin) << url;
}

std::map<std::string, std::string> directives(const std::string& policy)
{
    std::map<std::string, std::string> parsed;
    std::istringstream parts(policy);
    for (std::string part; std::getline(parts, part, ';');) {
        auto start = part.find_first_not_of(' ');
        auto space = part.find(' ', start);
        parsed[part.substr(start, space - start)] = space == std::string::npos ? "" : part.substr(space + 1);
    }
    return parsed;
}

TEST(PagePolicy, ScriptsOnlyFromTheProgramAndRequestsOnlyToTheServerAndLoopback)
{
    auto policy = directives(pageContentSecurityPolicy("https://api.example.test", "https://www.example.test"));
    EXPECT_EQ(policy["default-src"], "'none'");
    EXPECT_EQ(policy["script-src"], "'self'");
    EXPECT_EQ(policy["connect-src"], "https://api.example.test http://localhost:* http://127.0.0.1:*");
    EXPECT_EQ(policy["img-src"], "'self' data: blob: https://api.example.test http://localhost:* http://127.0.0.1:*");
    EXPECT_EQ(policy["frame-src"], "https://www.example.test");
    EXPECT_EQ(policy["object-src"], "'none'");
    EXPECT_EQ(policy["base-uri"], "'none'");

    // An address that cannot be a policy source adds nothing.
    auto broken = directives(pageContentSecurityPolicy("not an address", ""));
    EXPECT_EQ(broken["connect-src"], "http://localhost:* http://127.0.0.1:*");
    EXPECT_EQ(broken["frame-src"], "'none'");
    EXPECT_EQ(broken["script-src"], "'self'");
}

} // namespace
} // namespace sonavell::app
