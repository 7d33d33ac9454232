// The desktop's media controls in the real app: under a session bus of the
// test's own, the desktop sees what the page plays, and its Next and
// Play/Pause change and stop the track through the page; the volume is one
// for the page's slider and the desktop's sound menu; without a bus the app
// starts and plays all the same.

#include "e2e/eventually.h"
#include "e2e/seeded_catalogue.h"
#include "support/media_player_client.h"
#include "support/session_bus.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sonavell::e2e {
namespace {

using nlohmann::json;

constexpr std::string_view kBusName = "org.mpris.MediaPlayer2.sonavell";
constexpr std::string_view kUnavailableLine = "desktop media controls unavailable";

const std::vector<CatalogueEntry> kTracks = {
    {"track-a", "Alpha Tune"},
    {"track-b", "Beta Tune"},
    {"track-c", "Gamma Tune"},
};

std::size_t occurrences(const std::string& text, std::string_view part)
{
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

class MediaControlsTest : public SeededCatalogueTest {
protected:
    std::vector<CatalogueEntry> catalogue() const override { return kTracks; }

    std::string panelTitle() { return textOf(".now-playing__title"); }

    // Starts a track with a click on its row, as a listener does.
    void playFromTheList(const CatalogueEntry& track)
    {
        ASSERT_TRUE(succeeded(page().click(Locator::text(track.trackName))));
        ASSERT_TRUE(succeeded(page().find(Locator::button("Stop"))));
        ASSERT_TRUE(eventually([&] { return status() == json{{"isPlaying", true}, {"currentTrackId", track.trackId}}; }))
            << status().dump();
    }
};

class UnderASessionBus : public MediaControlsTest {
protected:
    std::string sessionBusAddress() const override { return bus.address(); }

    // What the desktop reads from the player right now (empty when it cannot).
    testing::PropertyTexts desktopView()
    {
        auto properties = desktop->playerProperties();
        return properties ? *properties : testing::PropertyTexts{};
    }

    // Connects the desktop's side of the bus once the app has registered on it.
    void connectDesktop()
    {
        ASSERT_TRUE(bus.ok()) << "dbus-daemon did not start";
        auto client = testing::MediaPlayerClient::connect(bus.address(), std::string(kBusName));
        ASSERT_TRUE(client) << client.error().message();
        desktop = std::move(*client);
        ASSERT_TRUE(eventually([&] { return desktop->present(); }));
    }

    bool desktopShows(std::string_view playbackStatus, std::string_view title)
    {
        auto view = desktopView();
        return view["PlaybackStatus"] == playbackStatus && view["Metadata/xesam:title"] == title;
    }

    testing::SessionBus bus; // made before SetUp starts the app on it
    std::unique_ptr<testing::MediaPlayerClient> desktop;
};

TEST_F(UnderASessionBus, TheDesktopSeesWhatPlaysAndItsNextAndPlayPauseGoThroughThePage)
{
    ASSERT_NO_FATAL_FAILURE(connectDesktop());
    auto root = desktop->properties(testing::kMediaPlayerInterface);
    ASSERT_TRUE(root) << root.error().message();
    EXPECT_EQ((*root)["Identity"], "Sonavell");

    signIn();
    playFromTheList(kTracks[0]);
    ASSERT_TRUE(eventually([&] { return desktopShows("Playing", "Alpha Tune"); })) << json(desktopView()).dump();
    auto view = desktopView();
    EXPECT_EQ(view["Metadata/mpris:trackid"], "/org/sonavell/track/track_2da");
    EXPECT_TRUE(view["Metadata/mpris:artUrl"].ends_with("/track/track-a/cover.jpg")) << view["Metadata/mpris:artUrl"];
    EXPECT_EQ(view["CanGoNext"], "true");
    screenshot("media-controls-playing-first-track");

    // Next from the desktop: the page downloads and starts the next track.
    ASSERT_TRUE(succeeded(desktop->callPlayer("Next")));
    ASSERT_TRUE(eventually([&] { return status() == json{{"isPlaying", true}, {"currentTrackId", "track-b"}}; }))
        << status().dump();
    ASSERT_TRUE(eventually([&] { return panelTitle() == "Beta Tune"; })) << panelTitle();
    ASSERT_TRUE(succeeded(page().find(Locator::button("Stop"))));
    ASSERT_TRUE(eventually([&] { return desktopShows("Playing", "Beta Tune"); })) << json(desktopView()).dump();
    screenshot("media-controls-after-next");

    // Play/Pause from the desktop stops it; the panel offers Play again.
    ASSERT_TRUE(succeeded(desktop->callPlayer("PlayPause")));
    ASSERT_TRUE(eventually([&] { return !status().value("isPlaying", true); })) << status().dump();
    ASSERT_TRUE(succeeded(page().find(Locator::button("Play"))));
    ASSERT_TRUE(eventually([&] { return desktopShows("Stopped", "Beta Tune"); })) << json(desktopView()).dump();
    screenshot("media-controls-stopped");
    EXPECT_EQ(occurrences(app->appStandardError(), kUnavailableLine), 0u);
}

// WebDriver's name for the Page Down key, which moves a slider by a tenth.
constexpr std::string_view kPageDown = "\xEE\x80\x8F"; // U+E00F

TEST_F(UnderASessionBus, TheVolumeSetOnThePageIsWhatTheDesktopReadsAndTheDesktopsMovesTheSlider)
{
    ASSERT_NO_FATAL_FAILURE(connectDesktop());
    signIn();
    playFromTheList(kTracks[0]);

    const auto slider = Locator::role("slider", "Volume");
    auto sliderPercent = [&] {
        auto value = page().evaluate(
            "return document.querySelector('[role=slider][aria-label=Volume]')?.getAttribute('aria-valuenow') ?? '';");
        return value && value->is_string() ? value->get<std::string>() : std::string();
    };
    auto desktopVolume = [&] {
        auto text = desktopView()["Volume"];
        return text.empty() ? -1.0 : std::stod(text);
    };
    ASSERT_TRUE(succeeded(page().find(slider)));
    EXPECT_EQ(sliderPercent(), "100");
    EXPECT_EQ(desktopVolume(), 1.0);

    // The listener takes the slider and pages it down twice from the top, as
    // a person does with the keyboard.
    ASSERT_TRUE(succeeded(page().click(slider)));
    ASSERT_TRUE(succeeded(page().pressKey(Key::End)));
    ASSERT_TRUE(succeeded(page().pressKey(kPageDown)));
    ASSERT_TRUE(succeeded(page().pressKey(kPageDown)));
    ASSERT_TRUE(eventually([&] { return sliderPercent() == "80"; })) << sliderPercent();
    ASSERT_TRUE(eventually([&] { return desktopVolume() == 0.8; })) << desktopVolume();

    // Muted, the desktop reads silence; unmuted, the level comes back.
    ASSERT_TRUE(succeeded(page().click(Locator::button("Mute"))));
    ASSERT_TRUE(eventually([&] { return desktopVolume() == 0.0; })) << desktopVolume();
    EXPECT_EQ(sliderPercent(), "0");
    ASSERT_TRUE(succeeded(page().click(Locator::button("Unmute"))));
    ASSERT_TRUE(eventually([&] { return desktopVolume() == 0.8; })) << desktopVolume();

    // The desktop's sound menu sets it: the slider moves and the back end keeps it.
    ASSERT_TRUE(succeeded(desktop->setPlayerProperty("Volume", 0.25)));
    ASSERT_TRUE(eventually([&] { return sliderPercent() == "25"; })) << sliderPercent();
    EXPECT_EQ(desktopVolume(), 0.25);
    auto kept = app->call("GetVolume");
    ASSERT_TRUE(kept) << kept.error().message();
    EXPECT_EQ(*kept, (json{{"volume", 0.25}, {"muted", false}}));
    screenshot("volume-set-from-the-desktop");

    // "?" lists the shortcuts; Escape closes the list.
    const auto help = Locator::role("dialog", "Keyboard shortcuts");
    ASSERT_TRUE(succeeded(page().pressKey("?")));
    ASSERT_TRUE(succeeded(page().find(help)));
    ASSERT_TRUE(succeeded(page().waitForText("Search for tracks")));
    ASSERT_TRUE(succeeded(page().waitUntilStill()));
    screenshot("keyboard-shortcuts-help");
    ASSERT_TRUE(succeeded(page().pressKey(Key::Escape)));
    ASSERT_TRUE(succeeded(page().waitUntilGone(help)));
}

class WithoutASessionBus : public MediaControlsTest { };

TEST_F(WithoutASessionBus, TheAppSaysSoOnceThenStartsAndPlays)
{
    signIn();
    playFromTheList(kTracks[1]);
    EXPECT_EQ(occurrences(app->appStandardError(), kUnavailableLine), 1u) << app->appStandardError();
    screenshot("media-controls-no-bus-playing");
}

} // namespace
} // namespace sonavell::e2e
