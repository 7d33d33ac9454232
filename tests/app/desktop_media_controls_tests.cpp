#include "app/bound_methods.h"
#include "app/mediacontrols/desktop_media_controls.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sonavell::app {
namespace {

using mediacontrols::Command;
using mediacontrols::NowPlaying;
using mediacontrols::PlaybackState;

// Stands in for the platform's controls: keeps what it was shown and the
// command handler it was given.
struct FakeDesktop {
    std::vector<NowPlaying> shown;
    mediacontrols::Setup setup;
    bool available = true;

    DesktopMediaControls::Factory factory()
    {
        return [this](mediacontrols::Setup given) -> ErrorOr<std::unique_ptr<mediacontrols::MediaControls>> {
            setup = std::move(given);
            if (!available)
                return fail("no session bus: D-Bus is disabled");
            return std::make_unique<Controls>(*this);
        };
    }

    struct Controls final : mediacontrols::MediaControls {
        explicit Controls(FakeDesktop& desktop) : desktop(desktop) {}
        void show(const NowPlaying& now) override { desktop.shown.push_back(now); }
        FakeDesktop& desktop;
    };
};

struct Observed {
    std::vector<std::string> events;
    std::vector<std::string> logLines;
    int raises = 0;
    int quits = 0;

    DesktopMediaControls::Callbacks callbacks()
    {
        return {
            .emitEvent = [this](std::string_view event) { events.emplace_back(event); },
            .raiseWindow = [this] { ++raises; },
            .quit = [this] { ++quits; },
            .logInfo = [this](std::string_view line) { logLines.emplace_back(line); },
        };
    }
};

TEST(DesktopMediaControls, SendsPlaybackCommandsToThePageAndPauseStops)
{
    FakeDesktop desktop;
    Observed observed;
    DesktopMediaControls controls(observed.callbacks(), desktop.factory());
    controls.start();
    ASSERT_TRUE(desktop.setup.onCommand);
    EXPECT_EQ(desktop.setup.identity, "Sonavell");
    EXPECT_EQ(desktop.setup.name, "sonavell");

    for (auto command : {Command::Play, Command::Pause, Command::PlayPause, Command::Stop, Command::Next, Command::Previous,
             Command::Raise, Command::Quit})
        desktop.setup.onCommand(command);
    EXPECT_EQ(observed.events,
        (std::vector<std::string>{"media:play", "media:stop", "media:playPause", "media:stop", "media:next", "media:previous"}));
    EXPECT_EQ(observed.raises, 1);
    EXPECT_EQ(observed.quits, 1);
}

TEST(DesktopMediaControls, ShowsWhatThePageReportsIncludingWhatItReportedBeforeStart)
{
    FakeDesktop desktop;
    Observed observed;
    DesktopMediaControls controls(observed.callbacks(), desktop.factory());
    BoundMethodTable table;
    table.bind("SetNowPlaying", controls, &DesktopMediaControls::SetNowPlaying);

    auto early = table.dispatch("SetNowPlaying",
        nlohmann::json::array({{{"trackId", "t1"}, {"name", "Night Drive"}, {"author", "Ada"},
            {"coverURL", "http://127.0.0.1:4500/track/t1/cover.jpg"}, {"isPlaying", true}, {"canPlay", true}}}));
    ASSERT_TRUE(early) << early.error().message();
    EXPECT_TRUE(desktop.shown.empty());

    controls.start();
    ASSERT_EQ(desktop.shown.size(), 1u);
    EXPECT_EQ(desktop.shown[0], (NowPlaying{.trackId = "t1", .title = "Night Drive", .artist = "Ada",
                                    .coverURL = "http://127.0.0.1:4500/track/t1/cover.jpg", .state = PlaybackState::Playing,
                                    .canPlay = true, .canGoNext = true, .canGoPrevious = true}));

    ASSERT_TRUE(table.dispatch("SetNowPlaying", nlohmann::json::array({{{"trackId", ""}, {"isPlaying", false}}})));
    ASSERT_EQ(desktop.shown.size(), 2u);
    EXPECT_EQ(desktop.shown[1], NowPlaying{});

    auto wrongType = table.dispatch("SetNowPlaying", nlohmann::json::array({{{"isPlaying", "yes"}}}));
    EXPECT_FALSE(wrongType);
    EXPECT_EQ(desktop.shown.size(), 2u);
}

TEST(DesktopMediaControls, ShowsTheVolumeBesideWhatThePageReportsAndHandsTheDesktopsVolumeOn)
{
    FakeDesktop desktop;
    Observed observed;
    std::vector<double> volumes;
    auto callbacks = observed.callbacks();
    callbacks.setVolume = [&](double volume) { volumes.push_back(volume); };
    DesktopMediaControls controls(std::move(callbacks), desktop.factory());
    controls.showVolume(0.25);
    controls.start();
    ASSERT_EQ(desktop.shown.size(), 1u);
    EXPECT_EQ(desktop.shown[0].volume, 0.25);

    // A new track keeps the volume shown.
    controls.SetNowPlaying({.trackId = "t1", .isPlaying = true});
    ASSERT_EQ(desktop.shown.size(), 2u);
    EXPECT_EQ(desktop.shown[1].trackId, "t1");
    EXPECT_EQ(desktop.shown[1].volume, 0.25);

    ASSERT_TRUE(desktop.setup.onVolume);
    desktop.setup.onVolume(0.5);
    EXPECT_EQ(volumes, std::vector<double>{0.5});
    EXPECT_TRUE(observed.events.empty());
}

TEST(DesktopMediaControls, WithoutDesktopControlsLogsOneLineAndKeepsAnswering)
{
    FakeDesktop desktop;
    desktop.available = false;
    Observed observed;
    DesktopMediaControls controls(observed.callbacks(), desktop.factory());
    controls.start();
    ASSERT_EQ(observed.logLines.size(), 1u);
    EXPECT_EQ(observed.logLines[0], "desktop media controls unavailable: no session bus: D-Bus is disabled");
    controls.SetNowPlaying({.trackId = "t1", .isPlaying = true});
    EXPECT_TRUE(desktop.shown.empty());
}

} // namespace
} // namespace sonavell::app
