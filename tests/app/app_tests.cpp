#include "app/app.h"
#include "app/bound_methods.h"
#include "support/ports.h"
#include "support/recording_shell.h"
#include "support/test_home.h"
#include "utilities/config/config.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <string>
#include <vector>

namespace sonavell::app {
namespace {

namespace fs = std::filesystem;
using sonavell::testing::RecordingShell;

std::vector<std::string> readLines(const fs::path& path)
{
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    return lines;
}

// Start-up runs the local services; the sign-in callback service has one
// fixed port, so test processes running side by side each get their own.
class OwnServicePorts : public ::testing::Environment {
public:
    void SetUp() override
    {
        auto ports = "auth=" + std::to_string(sonavell::testing::freeLoopbackPort());
        ::setenv("SONAVELL_SERVICE_PORTS", ports.c_str(), 1);
    }
};
[[maybe_unused]] auto* const g_ownServicePorts = ::testing::AddGlobalTestEnvironment(new OwnServicePorts);

// Each test gets its own HOME, so store files and crash reports never leak.
class AppTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_savedHome = std::getenv("HOME");
        home = sonavell::testing::makeTempDir("home");
        ::setenv("HOME", home.c_str(), 1);
        app.registerBoundMethods(methods);
    }
    void TearDown() override { ::setenv("HOME", m_savedHome.c_str(), 1); }

    nlohmann::json call(std::string_view method, nlohmann::json arguments = nlohmann::json::array())
    {
        auto answer = methods.dispatch(method, arguments);
        EXPECT_TRUE(answer) << method << ": " << (answer ? "" : answer.error().message());
        return answer ? *answer : nlohmann::json();
    }

    fs::path home;
    RecordingShell shell;
    App app;
    BoundMethodTable methods;

private:
    std::string m_savedHome;
};

TEST_F(AppTest, StartupOnAFirstRunLogsTheMissingStoreOnceAndFillsTheFields)
{
    app.inputs().SetSDKInputEnabled(true);
    app.inputs().SetKeyboardInputEnabled(false);
    app.startup(shell);

    auto errors = shell.errorLines();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].starts_with("error opening store file: ")) << errors[0];
    EXPECT_EQ(app.authToken.load(), "");
    EXPECT_EQ(app.playback().GetStatus().IsPlaying, false);
    EXPECT_EQ(app.playback().GetStatus().CurrentTrackID, "");
    EXPECT_EQ(app.inputs().GetInputSourcesStatus(),
        (nlohmann::json{{"keyboard", true}, {"mouse", true}, {"sdk", false}}));
    EXPECT_EQ(app.playback().maxLevel(), 0);
    auto dataFolder = app.playListDir.load();
    ASSERT_TRUE(dataFolder);
    EXPECT_EQ(fs::path(*dataFolder), home / ".sonavell" / "data");
    EXPECT_TRUE(fs::is_directory(*dataFolder));
    EXPECT_EQ(app.ctx.attached(), &shell);
}

TEST_F(AppTest, StartupKeepsTheAppFolderAndDataFolderToTheUser)
{
    // As an earlier version left them.
    fs::create_directories(home / ".sonavell" / "data");
    for (auto folder : {home / ".sonavell", home / ".sonavell" / "data"})
        fs::permissions(folder, fs::perms(0755));
    app.startup(shell);
    ASSERT_TRUE(app.playListDir.load());
    for (auto folder : {home / ".sonavell", home / ".sonavell" / "data"}) {
        SCOPED_TRACE(folder.string());
        EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all);
    }
}

TEST_F(AppTest, StartupTakesTheSavedAccessToken)
{
    call("SaveToStore", {"accessToken", "token-from-last-run"});
    App restarted;
    restarted.startup(shell);
    EXPECT_EQ(restarted.authToken.load(), "token-from-last-run");
    EXPECT_TRUE(shell.errorLines().empty());
}

TEST_F(AppTest, TheVolumeSetOnThePageIsTheOneAfterARestart)
{
    call("SetVolume", {0.3, true});
    App restarted;
    BoundMethodTable restartedMethods;
    restarted.registerBoundMethods(restartedMethods);
    restarted.startup(shell);
    auto volume = restartedMethods.dispatch("GetVolume", nlohmann::json::array());
    ASSERT_TRUE(volume) << volume.error().message();
    EXPECT_EQ(*volume, (nlohmann::json{{"volume", 0.3}, {"muted", true}}));
}

TEST_F(AppTest, AccessTokenFollowsTheStore)
{
    call("SaveToStore", {"AccessToken", "wrong-case"});
    EXPECT_EQ(app.authToken.load(), "");
    call("SaveToStore", {"accessToken", "abc"});
    EXPECT_EQ(app.authToken.load(), "abc");
    EXPECT_EQ(app.guard(paniclog::Exit::No, Emitting::No).accessToken, "abc");
    call("ClearStore");
    EXPECT_EQ(app.authToken.load(), "");
}

TEST_F(AppTest, ADataFolderThatCannotBeMadeLeavesTheReducedState)
{
    fs::create_directories(home / ".sonavell");
    std::ofstream(home / ".sonavell" / "data") << "a file where the folder belongs";

    app.startup(shell);

    EXPECT_FALSE(app.playListDir.load());
    auto errors = shell.errorLines();
    ASSERT_FALSE(errors.empty());
    EXPECT_TRUE(errors.back().starts_with("error initializing app data: failed to create app data directory: ")) << errors.back();
    // Bound methods still answer.
    EXPECT_EQ(call("CheckAccessibilityPermission"), (nlohmann::json{{"isGranted", true}, {"platform", "linux"}}));
}

TEST_F(AppTest, AMissingHomeIsReportedByInitializeAppData)
{
    ::unsetenv("HOME");
    auto made = app.initializeAppData();
    ASSERT_FALSE(made);
    EXPECT_TRUE(made.error().message().starts_with("failed to get home directory: ")) << made.error().message();
}

TEST_F(AppTest, FixedAnswersAndQuit)
{
    app.startup(shell);
    for (int round = 0; round < 2; ++round)
        EXPECT_EQ(call("CheckAccessibilityPermission"), (nlohmann::json{{"isGranted", true}, {"platform", "linux"}}));
    EXPECT_EQ(call("RequestAccessibilityPermission"), nlohmann::json(nullptr));
    EXPECT_EQ(call("RestartEventListener"), nlohmann::json(nullptr));
    EXPECT_EQ(shell.quits(), 0);
    call("QuitApplication");
    EXPECT_EQ(shell.quits(), 1);
}

TEST_F(AppTest, GetAppConfigAnswersTheStoredTokenAndTheAddresses)
{
    app.startup(shell);
    call("SaveToStore", {"accessToken", "t0k"});
    auto answer = call("GetAppConfig");
    EXPECT_EQ(answer.at("accessToken"), "t0k");
    EXPECT_EQ(answer.at("serverURL"), config::Get().ServerURL);
    EXPECT_TRUE(answer.at("imageServerURL").get<std::string>().starts_with("http://localhost:"));
}

TEST_F(AppTest, AutomationOnlyMethodsAreBoundOnlyForAutomation)
{
    EXPECT_FALSE(methods.contains("TestSafeGoPanic"));
    App automated;
    BoundMethodTable automationMethods;
    automated.registerBoundMethods(automationMethods, AutomationHooks::On);
    EXPECT_TRUE(automationMethods.contains("TestSafeGoPanic"));
}

TEST_F(AppTest, TestPanicWritesACrashFileTellsThePageAndKeepsRunning)
{
    app.startup(shell);
    EXPECT_EQ(call("TestPanic"), nlohmann::json(nullptr));
    ASSERT_TRUE(shell.waitForEvents("panic:occurred", 1));

    std::vector<fs::path> crashFiles;
    for (auto const& entry : fs::directory_iterator(home / ".sonavell" / "crashes"))
        crashFiles.push_back(entry.path());
    ASSERT_EQ(crashFiles.size(), 1u);
    EXPECT_TRUE(crashFiles[0].filename().string().starts_with("crash_"));
    auto lines = readLines(crashFiles[0]);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[2], "Panic: Test panic triggered manually");
    // Still alive and answering.
    EXPECT_EQ(call("CheckAccessibilityPermission").at("isGranted"), true);
}

// Writes events to standard error, where a death test can see them.
class StderrShell final : public ShellContext {
public:
    void emitEvent(std::string_view name, const nlohmann::json&) override { emitEvent(name); }
    void emitEvent(std::string_view name) override { std::cerr << "event " << name << std::endl; }
    void logInfo(std::string_view) override { }
    void logError(std::string_view) override { }
    ErrorOr<void> openURL(std::string_view) override { return {}; }
    void hideWindow() override { }
    void showWindow() override { }
    void quit() override { }
};

TEST(AppDeathTest, AFailingSafeGoTaskTellsThePageThenEndsTheProcessWithStatusOne)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            StderrShell shell;
            App app;
            app.ctx.attach(shell);
            app.SafeGo("failing task", [] { throw std::runtime_error("boom"); });
            std::promise<void>().get_future().wait();
        },
        ::testing::ExitedWithCode(1), "PANIC RECOVERED: boom.*event panic:occurred.*Fatal panic detected. Exiting application.");
}

} // namespace
} // namespace sonavell::app
