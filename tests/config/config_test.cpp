#include "utilities/config/config.h"

#include "support/scoped_variable.h"
#include "support/test_home.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

namespace sonavell::config {
namespace {

TEST(Config, EnvironmentTableAndCurrentEnvironment)
{
    EXPECT_EQ(ServerURLFor("development"), "http://localhost:1323");
    for (auto environment : { kStaging, kProduction }) {
        auto url = ServerURLFor(environment);
        ASSERT_TRUE(url.has_value()) << environment;
        EXPECT_TRUE(url->starts_with("http://") || url->starts_with("https://")) << *url;
        EXPECT_FALSE(url->ends_with("/")) << *url;
    }
    EXPECT_EQ(ServerURLFor("Production"), std::nullopt);
    EXPECT_EQ(ServerURLFor(""), std::nullopt);

    EXPECT_TRUE(TermsSiteURL().starts_with("http")) << TermsSiteURL();
    EXPECT_FALSE(TermsSiteURL().ends_with("/")) << TermsSiteURL();

    auto current = Get();
    EXPECT_EQ(current.Environment, "production");
    EXPECT_EQ(current.ServerURL, ServerURLFor("production"));
}

TEST(Config, AutomationServerURLIsHonouredOnlyOnceTheEntryAsksForIt)
{
    testing::ScopedVariable server(kAutomationServerURLVariable, "http://127.0.0.1:5555");
    testing::ScopedVariable site(kAutomationSiteURLVariable, "http://127.0.0.1:5556");
    auto buildSite = TermsSiteURL();
    EXPECT_EQ(Get().ServerURL, ServerURLFor("production"));
    UseAutomationServerURL();
    EXPECT_EQ(Get().ServerURL, "http://127.0.0.1:5555");
    EXPECT_EQ(MakeAppConfig("").ServerURL, "http://127.0.0.1:5555");
    EXPECT_EQ(MakeAppConfig("").TermsURL, "http://127.0.0.1:5556");
    EXPECT_NE(buildSite, "http://127.0.0.1:5556");
}

TEST(Config, PortsAreEmptyUntilSetAndFeedTheImageServiceAddress)
{
    EXPECT_EQ(GetAuthServerPort(), "");
    EXPECT_EQ(GetSDKServerPort(), "");
    EXPECT_EQ(Get().ImageServiceURL, "http://localhost:");
    EXPECT_EQ(ToJson(MakeAppConfig("tok")).dump(),
        R"({"accessToken":"tok","serverURL":")" + Get().ServerURL + R"(","imageServerURL":"http://localhost:","termsURL":")" + TermsSiteURL() + R"("})");

    SetImageServerPort("45678");
    SetAuthServerPort("47679");
    SetSDKServerPort("42000");
    EXPECT_EQ(Get().ImageServiceURL, "http://localhost:45678");
    EXPECT_EQ(GetImageServerPort(), "45678");
    EXPECT_EQ(GetAuthServerPort(), "47679");
    EXPECT_EQ(GetSDKServerPort(), "42000");
    EXPECT_EQ(MakeAppConfig("").ImageServer, "http://localhost:45678");
}

TEST(Config, PortRecordIsNeverSeenHalfWritten)
{
    const std::string first = "1111";
    const std::string second(200, '9'); // longer than any small-string buffer
    SetSDKServerPort(first);
    std::atomic<bool> stop { false };
    std::atomic<int> writes { 0 };
    std::thread writer([&] {
        for (int i = 0; !stop; ++i) {
            SetSDKServerPort(i % 2 ? first : second);
            writes.fetch_add(1);
        }
    });
    // Read while the writer is known to be running.
    while (writes.load() == 0)
        std::this_thread::yield();
    for (int i = 0; i < 20000; ++i) {
        auto seen = GetSDKServerPort();
        if (seen != first && seen != second) {
            ADD_FAILURE() << "torn port record: " << seen;
            break;
        }
    }
    stop = true;
    writer.join();
}

TEST(Config, HomeDirectoryComesFromHome)
{
    auto home = HomeDirectory();
    ASSERT_TRUE(home.has_value());
    EXPECT_EQ(*home, testing::testHome());
    auto missing = [] {
        testing::ScopedNoHome noHome;
        return HomeDirectory();
    }();
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().message(), "$HOME is not defined");
}

TEST(Config, AppFoldersLieUnderHomeAndFailWithoutIt)
{
    EXPECT_EQ(DataFolder(), testing::testHome() / ".sonavell" / "data");
    EXPECT_EQ(PluginsFolder(), testing::testHome() / ".sonavell" / "plugins");
    decltype(DataFolder()) data, plugins;
    {
        testing::ScopedNoHome noHome;
        data = DataFolder();
        plugins = PluginsFolder();
    }
    ASSERT_FALSE(data);
    ASSERT_FALSE(plugins);
    EXPECT_EQ(data.error().message(), "$HOME is not defined");
}

TEST(Config, SinglePathSegmentRefusesEverythingThatCouldLeaveTheFolder)
{
    using namespace std::string_view_literals;
    const std::pair<std::string_view, bool> cases[] = {
        {"t1.zevra", true}, {"..x", true}, {"a b", true},
        {"", false}, {".", false}, {"..", false}, {"a/b", false}, {"/abs", false}, {"a\\b", false}, {"a\0b"sv, false},
    };
    for (auto [name, single] : cases)
        EXPECT_EQ(isSinglePathSegment(name), single) << name;
}

} // namespace
} // namespace sonavell::config
