// Adaptive playback in the real application: level events through the page,
// SDK ticks and typing raising the level, the written audio following it,
// and tracks that cannot be played.

#include "e2e/app_session.h"
#include "e2e/disk_audio.h"
#include "e2e/eventually.h"
#include "e2e/sdk_ticks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include <fmt/format.h>

namespace sonavell::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Tones of the test packages (as the fixture library makes them).
double stemFrequency(int level) { return 220.0 * std::pow(2.0, level * 4 * 2.0 / 12.0); }

fs::path fixtureWriter()
{
    // Built beside the in-process playback tests.
    return fs::canonical("/proc/self/exe").parent_path().parent_path() / "tests" / "app_playback"
        / "app_playback_fixture_writer";
}

bool writePackage(const fs::path& dataFolder, std::string_view trackId, int tempo, int levels,
    std::string_view missingStem = {})
{
    fs::create_directories(dataFolder);
    auto command = fmt::format("'{}' '{}' {} {} {} {} >/dev/null", fixtureWriter().string(), dataFolder.string(),
        trackId, tempo, levels, missingStem);
    return std::system(command.c_str()) == 0;
}

class PlaybackEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fs::exists(fixtureWriter())) << fixtureWriter() << " is not built";
        audio = std::make_unique<DiskAudio>();
        auto started = AppSession::start();
        ASSERT_TRUE(started) << started.error().message();
        app = std::move(*started);
        data = app->home() / ".sonavell" / "data";
        ASSERT_TRUE(eventually([&] { return fs::is_directory(data); }));
        ASSERT_TRUE(app->subscribe("levelUpdate"));
        ASSERT_TRUE(app->subscribe("panic:occurred"));
    }

    json call(std::string_view method, json arguments = json::array())
    {
        auto answer = app->callWith(method, arguments);
        EXPECT_TRUE(answer) << method << ": " << (answer ? "" : answer.error().message());
        return answer ? *answer : json();
    }

    std::vector<ReceivedEvent> received(std::string_view name)
    {
        std::vector<ReceivedEvent> matching;
        auto all = app->events();
        EXPECT_TRUE(all);
        for (auto& event : all ? *all : std::vector<ReceivedEvent>{})
            if (event.name == name)
                matching.push_back(event);
        return matching;
    }

    int sdkPort() { return std::stoi(call("GetSDKServerPort").get<std::string>()); }

    // Level of the latest "levelUpdate" the page received.
    std::int64_t pageLevel()
    {
        auto updates = received("levelUpdate");
        return updates.empty() ? -1 : updates.back().value.value("currentLevel", -1);
    }

    // Declared first, so it outlives the app that writes to it.
    std::unique_ptr<DiskAudio> audio;
    std::unique_ptr<AppSession> app;
    fs::path data;
};

TEST_F(PlaybackEndToEnd, LevelsFollowSdkTicksOnlyWhenSwitchedOnAndTheMixFollowsTheLevel)
{
    // 240 BPM: 63 ms ticks; with no reaction time a comparison every 16 ticks.
    ASSERT_TRUE(writePackage(data, "tones", 240, 2));
    call("Play", json::array({"tones", 0, 0.0, 0.0}));
    EXPECT_EQ(call("GetStatus"), (json{{"isPlaying", true}, {"currentTrackId", "tones"}}));
    ASSERT_TRUE(app->waitForEvent("levelUpdate", 12));
    auto updates = received("levelUpdate");
    EXPECT_EQ(updates.front().value, (json{{"currentLevel", 0}, {"requestedLevel", 0}, {"maxLevel", 2}}));
    // About one every 100 ms: ten intervals take a second; delivery to the
    // page may bunch them a little, a reporter that does not wait far more.
    EXPECT_GE(updates.back().pageTimeMs - updates[1].pageTimeMs, 500);

    const int port = sdkPort();
    {
        TickSender ignored(port, [] { return false; });
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2500);
        while (std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(kPollInterval);
        EXPECT_EQ(ignored.failures(), 0);
    }
    EXPECT_EQ(call("GetLevel"), (json{{"level", 0}}));
    auto before = audio->nextTail(0.25);
    ASSERT_FALSE(before.empty()) << "no audio written to " << audio->path();
    EXPECT_GT(tonePower(before, stemFrequency(0)), 10 * tonePower(before, stemFrequency(1)));

    call("SetSDKInputEnabled", json::array({true}));
    {
        TickSender counted(port, [&] { return pageLevel() > 0; });
        ASSERT_TRUE(eventually([&] { return pageLevel() == 1; }));
        EXPECT_EQ(received("levelUpdate").back().value["maxLevel"], 2);
        // The crossfade takes about a second; two seconds of output later the
        // level-1 stem sounds alone.
        auto after = audio->nextTail(2.0);
        ASSERT_FALSE(after.empty());
        EXPECT_GT(tonePower(after, stemFrequency(1)), 10 * tonePower(after, stemFrequency(0)));
        EXPECT_EQ(counted.failures(), 0);
    }

    auto count = received("levelUpdate").size();
    call("Stop");
    ASSERT_TRUE(app->waitForEvent("levelUpdate", count + 1));
    ASSERT_TRUE(eventually([&] { return received("levelUpdate").back().value == json{{"currentLevel", 0}, {"requestedLevel", 0}, {"maxLevel", 0}}; }));
    EXPECT_EQ(call("GetStatus"), (json{{"isPlaying", false}, {"currentTrackId", "tones"}}));
}

TEST_F(PlaybackEndToEnd, TypingOnTheDesktopRaisesTheLevel)
{
    ASSERT_TRUE(writePackage(data, "tones", 240, 2));
    call("Play", json::array({"tones", 0, 0.0, 0.0}));
    ASSERT_TRUE(app->waitForEvent("levelUpdate", 2));
    // Ever longer bursts of typed characters, four a second, until the level rises.
    int burst = 1;
    ASSERT_TRUE(eventually([&] {
        if (pageLevel() > 0)
            return true;
        auto typed = app->xdotool(fmt::format("type --delay 1 '{}'", std::string(static_cast<std::size_t>(std::min(burst++, 40)), 'a')));
        EXPECT_TRUE(typed) << (typed ? "" : typed.error().message());
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        return false;
    })) << "the level never rose while typing";
    call("Stop");
}

TEST_F(PlaybackEndToEnd, TracksThatCannotPlayAreReportedAndNothingPlays)
{
    call("Play", json::array({"absent", 4000, 0.0, 0.0}));
    EXPECT_EQ(call("GetStatus"), (json{{"isPlaying", false}, {"currentTrackId", ""}}));
    ASSERT_TRUE(eventually([&] { return app->appStandardError().find("error loading track: ") != std::string::npos; }))
        << app->appStandardError();

    // A stem listed but missing from the audio section: Play answers, the
    // page hears of the failure and the log names the stem.
    ASSERT_TRUE(writePackage(data, "broken", 120, 2, "L1S0.ogg"));
    call("Play", json::array({"broken", 4000, 0.0, 0.0}));
    ASSERT_TRUE(app->waitForEvent("panic:occurred"));
    ASSERT_TRUE(eventually([&] {
        auto log = app->appStandardError();
        auto line = log.find("error validating track: ");
        return line != std::string::npos && log.find("failed to get file", line) != std::string::npos;
    })) << app->appStandardError();
    call("Stop");
}

TEST_F(PlaybackEndToEnd, SigtermWhilePlayingStopsTheMusicAndEndsTheProgramInOrder)
{
    ASSERT_TRUE(writePackage(data, "tones", 240, 2));
    call("Play", json::array({"tones", 0, 0.0, 0.0}));
    ASSERT_TRUE(app->waitForEvent("levelUpdate", 3));
    auto before = audio->bytesWritten();
    ASSERT_TRUE(eventually([&] { return audio->bytesWritten() > before; })) << "nothing is heard";

    auto sent = std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
    ASSERT_EQ(::kill(app->appPid(), SIGTERM), 0);
    auto status = app->waitForExit(std::chrono::seconds(10));
    ASSERT_TRUE(status) << status.error().message();
    // The window's own way out: an orderly end, not death by the signal.
    EXPECT_EQ(*status, 0);
    // How long the way out takes is a figure to report, not to assert: the
    // end-to-end tests share two cores, and the old hang (still playing 10 s
    // after SIGTERM) is what the wait above catches.
    ASSERT_TRUE(app->exitTimeMs());
    auto tookMs = *app->exitTimeMs() - sent;
    RecordProperty("sigterm_to_exit_ms", static_cast<int>(tookMs));
    std::printf("SIGTERM to exit: %.0f ms\n", tookMs);
}

} // namespace
} // namespace sonavell::e2e
