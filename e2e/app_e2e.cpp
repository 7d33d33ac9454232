// The application as the user gets it: window, page, bridge, failure reports.

#include "e2e/app_session.h"
#include "support/test_home.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <sys/wait.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace sonavell::e2e {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> crashFiles(const fs::path& home)
{
    std::vector<fs::path> files;
    std::error_code ignored;
    for (auto const& entry : fs::directory_iterator(home / ".sonavell" / "crashes", ignored))
        files.push_back(entry.path());
    return files;
}

std::vector<std::string> lines(const fs::path& path)
{
    std::ifstream file(path);
    std::vector<std::string> result;
    for (std::string line; std::getline(file, line);)
        result.push_back(line);
    return result;
}

std::string text(const fs::path& path)
{
    std::ifstream file(path);
    return {std::istreambuf_iterator<char>(file), {}};
}

class AppEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto started = AppSession::start();
        ASSERT_TRUE(started) << started.error().message();
        app = std::move(*started);
    }

    std::unique_ptr<AppSession> app;
};

TEST_F(AppEndToEnd, StartsFittedAndCentredAndAnswersThroughThePage)
{
    auto geometry = app->fittedWindowGeometry();
    ASSERT_TRUE(geometry) << geometry.error().message();
    EXPECT_EQ(geometry->width, 1400);
    EXPECT_EQ(geometry->height, 864);
    EXPECT_EQ(geometry->x, (1920 - 1400) / 2);
    EXPECT_EQ(geometry->y, (1080 - 864) / 2);

    auto config = app->call("GetAppConfig");
    ASSERT_TRUE(config) << config.error().message();
    ASSERT_TRUE(config->contains("serverURL"));
    ASSERT_TRUE(config->contains("imageServerURL"));
    EXPECT_TRUE(config->at("serverURL").get<std::string>().starts_with("http")) << config->dump();
    EXPECT_TRUE(config->at("imageServerURL").get<std::string>().starts_with("http://localhost:")) << config->dump();
    // A fresh home holds no token: the embedded page asks the user to sign in.
    ErrorOr<std::string> heading = fail("not read yet");
    for (int attempt = 0; attempt < 200; ++attempt) {
        heading = app->driver().elementText("#auth-title");
        if (heading && *heading == "Login")
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(heading) << heading.error().message();
    EXPECT_EQ(*heading, "Login");

    auto permission = app->call("CheckAccessibilityPermission");
    ASSERT_TRUE(permission) << permission.error().message();
    EXPECT_EQ(*permission, (nlohmann::json{{"isGranted", true}, {"platform", "linux"}}));

    auto wrongCall = app->call("SaveToStore", "only-a-key");
    ASSERT_FALSE(wrongCall);
    EXPECT_EQ(wrongCall.error().message(), "SaveToStore: expected 2 argument(s), got 1");

    auto png = app->screenshot("started");
    ASSERT_TRUE(png) << png.error().message();
    auto bytes = text(*png);
    EXPECT_TRUE(bytes.starts_with("\x89PNG")) << "not a PNG: " << png->string();
}

TEST_F(AppEndToEnd, PressingOnTheTopBarDragsTheFramelessWindow)
{
    auto before = app->fittedWindowGeometry();
    ASSERT_TRUE(before) << before.error().message();
    int pointerX = before->x + 300;
    int pointerY = before->y + 20;
    ASSERT_TRUE(app->xdotool(fmt::format("mousemove {} {} mousedown 1", pointerX, pointerY)));
    // The drag starts once the page has told the shell; keep moving until the window follows.
    bool moved = false;
    for (int step = 1; step <= 200 && !moved; ++step) {
        ASSERT_TRUE(app->xdotool(fmt::format("mousemove {} {}", pointerX + 2 * step, pointerY)));
        auto now = app->windowGeometry();
        moved = now && now->x > before->x;
    }
    ASSERT_TRUE(app->xdotool("mouseup 1"));
    ASSERT_TRUE(moved) << "the window did not follow the pointer";
    auto after = app->windowGeometry();
    ASSERT_TRUE(after);
    EXPECT_EQ(after->y, before->y);
    EXPECT_EQ(after->width, before->width);
}

TEST_F(AppEndToEnd, TestPanicWritesACrashFileTellsThePageAndKeepsRunning)
{
    ASSERT_TRUE(app->subscribe("panic:occurred"));
    ASSERT_TRUE(app->call("TestPanic"));
    auto event = app->waitForEvent("panic:occurred");
    ASSERT_TRUE(event) << event.error().message();

    auto files = crashFiles(app->home());
    ASSERT_EQ(files.size(), 1u);
    auto content = lines(files[0]);
    ASSERT_GE(content.size(), 3u);
    EXPECT_EQ(content[2], "Panic: Test panic triggered manually");

    // The page shows its crash dialog.
    ErrorOr<std::string> shown = fail("not read yet");
    for (int attempt = 0; attempt < 200; ++attempt) {
        shown = app->driver().elementText("[role=alertdialog]");
        if (shown && shown->find("Something went wrong") != std::string::npos)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(shown) << shown.error().message();
    EXPECT_NE(shown->find("Something went wrong"), std::string::npos) << *shown;

    auto still = app->call("CheckAccessibilityPermission");
    EXPECT_TRUE(still) << still.error().message();
    EXPECT_TRUE(::kill(app->appPid(), 0) == 0);
}

TEST_F(AppEndToEnd, AFailingSafeGoTaskEndsTheProcessWithStatusOneAfterTellingThePage)
{
    ASSERT_TRUE(app->subscribe("panic:occurred"));
    ASSERT_TRUE(app->call("TestSafeGoPanic"));
    auto event = app->waitForEvent("panic:occurred");
    ASSERT_TRUE(event) << event.error().message();
    auto status = app->waitForExit();
    ASSERT_TRUE(status) << status.error().message();
    EXPECT_EQ(*status, 1);
    auto exitTime = app->exitTimeMs();
    ASSERT_TRUE(exitTime);
    // The app pauses about 2 s so the page can show its notice; load only adds to that.
    EXPECT_GE(*exitTime - event->pageTimeMs, 1000.0);
    EXPECT_NE(app->appStandardError().find("Fatal panic detected. Exiting application."), std::string::npos)
        << app->appStandardError();
}

TEST_F(AppEndToEnd, ASegmentationFaultLeavesACrashFileAndExitStatus139)
{
    ASSERT_EQ(::kill(app->appPid(), SIGSEGV), 0);
    auto status = app->waitForExit();
    ASSERT_TRUE(status) << status.error().message();
    EXPECT_EQ(*status, 139);
    EXPECT_NE(app->appStandardError().find("Received fatal signal: segmentation fault"), std::string::npos)
        << app->appStandardError();
    auto files = crashFiles(app->home());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_NE(text(files[0]).find("Signal: segmentation fault"), std::string::npos);
}

TEST_F(AppEndToEnd, QuitApplicationEndsTheProcessWithStatusZero)
{
    // The page's promise may or may not settle before the window goes away.
    (void)app->call("QuitApplication");
    auto status = app->waitForExit();
    ASSERT_TRUE(status) << status.error().message();
    EXPECT_EQ(*status, 0);
}

TEST_F(AppEndToEnd, ClosingTheWindowEndsTheApplication)
{
    (void)app->driver().execute("window.close();");
    auto status = app->waitForExit();
    ASSERT_TRUE(status) << status.error().message();
    EXPECT_EQ(*status, 0);
}

TEST(AppWithoutDisplay, ReportsTheShellErrorAndExitsWithStatusZero)
{
    auto root = testing::makeTempDir("no-display");
    auto errors = root / "stderr";
    auto command = fmt::format("env -u DISPLAY -u WAYLAND_DISPLAY HOME='{}' DBUS_SESSION_BUS_ADDRESS=disabled: '{}' 2>'{}'",
        root.string(), applicationPath().string(), errors.string());
    int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(text(errors).find("Error: cannot open the display\n"), std::string::npos) << text(errors);
}

} // namespace
} // namespace sonavell::e2e
