// Emptying the data folder, asking for a file in it, showing it, logging out.

#include "app_fixture.h"
#include "app/housekeeping/housekeeping.h"

#include <cstring>
#include <fstream>

namespace sonavell::testing {
namespace {

using nlohmann::json;

class HousekeepingTest : public AppHarness { };

TEST_F(HousekeepingTest, ClearingRemovesEveryEntryAndKeepsTheFolder)
{
    fs::create_directories(dataFolder() / "partial" / "deeper");
    for (auto name : {"a.zevra", "b.zevra", "c.zevra", "partial/deeper/x.part"})
        std::ofstream(dataFolder() / name) << "package";
    std::ofstream(home / ".sonavell" / "store.json") << "{}";
    attachShell();

    EXPECT_EQ(call("ClearDataFolder"), json(nullptr));
    EXPECT_TRUE(fs::is_directory(dataFolder()));
    EXPECT_TRUE(fs::is_empty(dataFolder()));
    EXPECT_TRUE(fs::exists(home / ".sonavell" / "store.json"));
    EXPECT_EQ(shell.infoLines(), std::vector<std::string>{"Data folder cleared successfully"});
    EXPECT_TRUE(shell.errorLines().empty());
}

TEST_F(HousekeepingTest, ClearingWithoutADataFolderDoesNothing)
{
    attachShell();
    EXPECT_EQ(call("ClearDataFolder"), json(nullptr));
    EXPECT_FALSE(fs::exists(dataFolder()));
    EXPECT_TRUE(shell.infoLines().empty());
    EXPECT_TRUE(shell.errorLines().empty());
}

TEST_F(HousekeepingTest, AFolderThatCannotBeOpenedIsLoggedAndAnsweredWithOneText)
{
    // A file where the folder should be: it exists, but opening it as a
    // folder fails even for a privileged user.
    fs::create_directories(dataFolder().parent_path());
    std::ofstream(dataFolder()) << "not a folder";
    app::Housekeeping housekeeping(shell, {});

    auto cleared = housekeeping.ClearDataFolder();
    ASSERT_FALSE(cleared);
    EXPECT_EQ(cleared.error().message(), fmt::format("open {}: {}", dataFolder().string(), std::strerror(ENOTDIR)));
    EXPECT_EQ(shell.errorLines(), std::vector<std::string> { "error opening data directory: " + cleared.error().message() });
    EXPECT_TRUE(shell.infoLines().empty());
}

TEST_F(HousekeepingTest, FileChecksStayInsideTheDataFolder)
{
    fs::create_directories(dataFolder());
    std::ofstream(dataFolder() / "t1.zevra") << "package";
    std::ofstream(home / ".sonavell" / "store.json") << "{}";
    struct Case {
        const char* name;
        bool exists;
    };
    const Case cases[] = {
        {"t1.zevra", true},
        {"t2.zevra", false},
        {"../store.json", false},   // exists, but outside
        {"..", false},
        {"", false},
        {"sub/t1.zevra", false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(call("CheckFileExistsInDataDir", json::array({c.name})), c.exists);
    }
}

TEST_F(HousekeepingTest, FolderAndAddressesGoToTheShellUnchanged)
{
    attachShell();
    call("OpenZevraFolder");
    call("OpenURL", json::array({"https://example.test/a b?x=1&y=%20"}));
    EXPECT_EQ(shell.openedURLs(),
        (std::vector<std::string>{"file://" + dataFolder().string(), "https://example.test/a b?x=1&y=%20"}));
}

TEST_F(HousekeepingTest, SaysWhenTheDesktopCouldNotOpenTheFolderOrAnAddress)
{
    attachShell();
    shell.failOpening();
    for (auto [method, arguments] : {std::pair{"OpenZevraFolder", json::array()},
             std::pair{"OpenURL", json::array({"https://example.test/terms"})}}) {
        SCOPED_TRACE(method);
        auto answer = methods.dispatch(method, arguments);
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error().message(), "error opening url: no handler");
    }
}

TEST_F(HousekeepingTest, OnlyWebAddressesReachTheDesktopHandler)
{
    attachShell();
    struct Case {
        const char* address;
        bool opened;
    };
    const Case cases[] = {
        {"http://localhost:1323/terms-and-privacy", true},
        {"HTTPS://example.test/terms", true},
        {"file:///etc/passwd", false},
        {"FILE:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"smb://server/share", false},
        {"/etc/passwd", false},
        {"", false},
    };
    std::vector<std::string> expected;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.address);
        auto answer = methods.dispatch("OpenURL", json::array({c.address}));
        EXPECT_EQ(answer.has_value(), c.opened);
        if (c.opened) {
            expected.push_back(c.address);
        } else if (!answer) {
            EXPECT_NE(answer.error().message().find("only http and https"), std::string::npos);
        }
    }
    EXPECT_EQ(shell.openedURLs(), expected);
}

TEST_F(HousekeepingTest, LogoutStopsPlaybackBeforeRemovingPackagesThenClearsTheStore)
{
    fs::create_directories(dataFolder());
    std::ofstream(dataFolder() / "t1.zevra") << "package";
    std::vector<std::string> steps;
    bool playing = true;
    app::Housekeeping housekeeping(shell, {
        .stopPlayback = [&] {
            steps.push_back(fs::exists(dataFolder() / "t1.zevra") ? "stop with package" : "stop too late");
            playing = false;
        },
        .isPlaying = [&] { return playing; },
        .clearStore = [&] { steps.push_back(fs::exists(dataFolder() / "t1.zevra") ? "store too early" : "store"); },
        .clearAuthToken = [&] { steps.push_back("token"); },
    });
    EXPECT_TRUE(housekeeping.PerformLogout());
    EXPECT_EQ(steps, (std::vector<std::string>{"stop with package", "store", "token"}));
    EXPECT_EQ(shell.infoLines(),
        (std::vector<std::string>{"Data folder cleared successfully", "Logout completed successfully"}));
}

TEST_F(HousekeepingTest, LogoutWhilePlayingEndsPlaybackAndForgetsTheAccount)
{
    package("t1");
    fs::create_directories(home / ".sonavell");
    std::ofstream(home / ".sonavell" / "store.json") << "{\"accessToken\":\"token-1\"}";
    startApp();
    ASSERT_EQ(app->authToken.load(), "token-1");
    call("Play", json::array({"t1", 4000, 0.0, 0.0}));
    ASSERT_TRUE(app->playback().isPlaying());
    EXPECT_EQ(call("CheckFileExistsInDataDir", json::array({"t1.zevra"})), true);

    EXPECT_EQ(call("PerformLogout"), json(nullptr));
    EXPECT_FALSE(app->playback().isPlaying());
    EXPECT_EQ(app->playback().maxLevel(), 0);
    EXPECT_EQ(levelUpdates().back(), (json{{"currentLevel", 0}, {"requestedLevel", 0}, {"maxLevel", 0}}));
    EXPECT_EQ(call("CheckFileExistsInDataDir", json::array({"t1.zevra"})), false);
    EXPECT_FALSE(fs::exists(home / ".sonavell" / "store.json"));
    EXPECT_EQ(app->authToken.load(), "");
}

TEST_F(HousekeepingTest, LogoutEmptiesTheDataFolderOnlyWhenNotToldToKeepTheDownloads)
{
    struct Case {
        const char* name;
        json arguments;
        bool packagesKept;
    };
    const Case cases[] = {
        {"no argument, as callers that predate the choice", json::array(), false},
        {"null", json::array({nullptr}), false},
        {"removeDownloads", json::array({"removeDownloads"}), false},
        {"keepDownloads", json::array({"keepDownloads"}), true},
    };
    startApp();
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        package("t1");
        fs::create_directories(dataFolder() / "conversion-1");
        std::ofstream(dataFolder() / "c1.zevra") << "converted song";
        call("SaveToStore", json::array({"accessToken", "token-1"}));
        call("Play", json::array({"t1", 4000, 0.0, 0.0}));
        ASSERT_TRUE(app->playback().isPlaying());

        EXPECT_EQ(call("PerformLogout", c.arguments), json(nullptr));
        // The account goes whatever happens to the downloads.
        EXPECT_FALSE(app->playback().isPlaying());
        EXPECT_EQ(app->authToken.load(), "");
        EXPECT_FALSE(fs::exists(home / ".sonavell" / "store.json"));
        for (auto name : {"t1.zevra", "c1.zevra", "conversion-1"})
            EXPECT_EQ(fs::exists(dataFolder() / name), c.packagesKept) << name;
    }
}

TEST_F(HousekeepingTest, LogoutWithAnUnknownChoiceForTheDownloadsDoesNothing)
{
    fs::create_directories(dataFolder());
    std::ofstream(dataFolder() / "t1.zevra") << "package";
    fs::create_directories(home / ".sonavell");
    std::ofstream(home / ".sonavell" / "store.json") << "{\"accessToken\":\"token-1\"}";
    startApp();
    for (auto argument : {json("keep"), json(true), json(1)}) {
        SCOPED_TRACE(argument.dump());
        auto answer = methods.dispatch("PerformLogout", json::array({argument}));
        ASSERT_FALSE(answer);
        EXPECT_TRUE(answer.error().message().starts_with("PerformLogout: bad argument")) << answer.error().message();
    }
    EXPECT_TRUE(fs::exists(dataFolder() / "t1.zevra"));
    EXPECT_EQ(app->authToken.load(), "token-1");
    auto tooMany = methods.dispatch("PerformLogout", json::array({"keepDownloads", "extra"}));
    ASSERT_FALSE(tooMany);
    EXPECT_EQ(tooMany.error().message(), "PerformLogout: expected 0 to 1 argument(s), got 2");
}

} // namespace
} // namespace sonavell::testing
