// The playlists panel and the Settings dialog as a listener uses them, in
// the real app against a development server with two catalogue tracks: a
// playlist is created, renamed, filled from the track rows, played (its
// first track downloaded with the progress toast) and deleted after
// confirming; in Settings, the keyboard source is switched off and on again
// while typing on the desktop, Jupiter is chosen before the next Play, and a
// plug-in folder is listed and opened.

#include "e2e/eventually.h"
#include "e2e/seeded_catalogue.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace sonavell::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class PlaylistsAndSettings : public SeededCatalogueTest {
protected:
    std::vector<CatalogueEntry> catalogue() const override
    {
        return {{"alpha-tune", "Alpha Tune"}, {"beta-tune", "Beta Tune"}};
    }

    json call(std::string_view method)
    {
        auto answer = app->call(method);
        EXPECT_TRUE(answer) << (answer ? "" : answer.error().message());
        return answer ? *answer : json();
    }

    // Adds the only track the search leaves in the list to the named playlist.
    void addFoundTrack(std::string_view search, const std::string& playlist)
    {
        ASSERT_TRUE(succeeded(page().fill(Locator::placeholder("Search for tracks..."), search)));
        // The earlier search's one row stays until the new answer arrives,
        // so wait for the row that matches this search.
        ASSERT_TRUE(eventually([&] {
            auto rows = page().evaluate(
                "const rows = document.querySelectorAll('.track-row');"
                "return rows.length === 1 && rows[0].textContent.includes(arguments[0]);",
                json::array({search}));
            return rows && *rows == true;
        }));
        ASSERT_TRUE(succeeded(page().click(Locator::button("Add to playlist"))));
        auto dialog = Locator::role("dialog", "Add to Playlist");
        auto row = Locator::text(playlist).inside(dialog);
        ASSERT_TRUE(succeeded(page().find(row)));
        ASSERT_TRUE(succeeded(page().clickUntil(row, [&] { return page().isShown(dialog).value_or(true) == false; })));
    }

    std::string stateOf(const Locator& control)
    {
        auto checked = page().property(control, "ariaChecked");
        return checked && checked->is_string() ? checked->get<std::string>() : std::string();
    }

    void openSettingsTab(const std::string& tab)
    {
        ASSERT_TRUE(succeeded(page().click(Locator::button("Settings"))));
        auto heading = Locator::role("heading", tab).inside(settingsDialog());
        ASSERT_TRUE(succeeded(page().clickUntil(
            Locator::role("tab", tab).inside(settingsDialog()), [&] { return page().isShown(heading).value_or(false); })));
    }

    void closeSettings()
    {
        ASSERT_TRUE(succeeded(page().click(Locator::button("Close").inside(settingsDialog()))));
        ASSERT_TRUE(succeeded(page().waitUntilGone(settingsDialog())));
    }

    static Locator settingsDialog() { return Locator::role("dialog", "Settings"); }

    // Switches the keyboard source in Settings, as shown after the tab has asked the back end.
    void switchKeyboardSource(bool on)
    {
        openSettingsTab("Input Sources");
        auto keyboard = Locator::role("switch", "Keyboard");
        ASSERT_TRUE(eventually([&] { return stateOf(keyboard) == (on ? "false" : "true"); })) << stateOf(keyboard);
        ASSERT_TRUE(succeeded(page().waitUntilStill()));
        ASSERT_TRUE(succeeded(page().click(keyboard)));
        ASSERT_TRUE(eventually([&] { return call("GetInputSourcesStatus").value("keyboard", !on) == on; }))
            << "shown: " << stateOf(keyboard) << "; switch calls: " << fmt::format("{}", fmt::join(inputCalls(), ", "));
        EXPECT_EQ(stateOf(keyboard), on ? "true" : "false");
        screenshot(on ? "settings-keyboard-on" : "settings-keyboard-off");
        closeSettings();
    }

    // The input-source methods the page called so far.
    std::vector<std::string> inputCalls()
    {
        std::vector<std::string> calls;
        for (auto& method : app->boundCalls())
            if (method.find("Input") != std::string::npos)
                calls.push_back(method);
        return calls;
    }

    // Keys pressed on the X server, as a person types: what the global input
    // hook sees (WebDriver's key presses reach the web view without passing
    // the X server). "tune" and its erasure keep the search matching the
    // catalogue, so the list and auto-play go on as before.
    void typeTuneAndEraseIt()
    {
        for (auto keys : {"type --delay 40 tune", "key --delay 40 BackSpace BackSpace BackSpace BackSpace"}) {
            auto pressed = app->xdotool(keys);
            EXPECT_TRUE(pressed) << (pressed ? "" : pressed.error().message());
        }
    }

    // The tracker's reports to the page ("activityUpdate", one a tick), oldest first.
    std::vector<json> activityUpdates()
    {
        std::vector<json> updates;
        auto all = app->events();
        EXPECT_TRUE(all) << (all ? "" : all.error().message());
        for (auto& event : all ? *all : std::vector<ReceivedEvent>{})
            if (event.name == "activityUpdate")
                updates.push_back(event.value);
        return updates;
    }

    struct Activity {
        std::int64_t counted = 0; // activity the ticks took in
        std::int64_t highest = 0; // the highest level reported
        bool compared = false;    // a tick compared the window
    };

    Activity activitySince(std::size_t first)
    {
        Activity activity;
        auto updates = activityUpdates();
        for (std::size_t index = first; index < updates.size(); ++index) {
            activity.counted += updates[index].value("count", std::int64_t{0});
            activity.highest = std::max(activity.highest, updates[index].value("level", std::int64_t{0}));
            activity.compared = activity.compared || updates[index].contains("slope");
        }
        return activity;
    }

    // The window lengths of the tracker's start lines on the app's standard
    // output ("Ticks per cycle: [0 0 ...]"), one per Play.
    std::vector<std::size_t> trackerWindows()
    {
        constexpr std::string_view kStart = "Ticks per cycle: [";
        std::vector<std::size_t> windows;
        std::istringstream lines(app->appStandardOutput());
        for (std::string line; std::getline(lines, line);) {
            if (!line.starts_with(kStart) || !line.ends_with(']'))
                continue;
            std::istringstream values(line.substr(kStart.size(), line.size() - kStart.size() - 1));
            std::size_t count = 0;
            for (std::int64_t value; values >> value;)
                ++count;
            windows.push_back(count);
        }
        return windows;
    }
};

TEST_F(PlaylistsAndSettings, APlaylistIsMadeRenamedFilledPlayedAndDeletedFromThePage)
{
    signIn();
    ASSERT_TRUE(succeeded(page().waitForText("No playlists found")));

    // Create.
    ASSERT_TRUE(succeeded(page().click(Locator::button("New Playlist"))));
    ASSERT_TRUE(succeeded(page().fill(Locator::placeholder("Playlist name"), "Road Trip")));
    ASSERT_TRUE(succeeded(page().click(Locator::button("Create"))));
    ASSERT_TRUE(succeeded(page().find(Locator::text("Road Trip"))));
    ASSERT_TRUE(succeeded(page().find(Locator::text("Empty"))));
    EXPECT_EQ(server->countRequests("POST", "/api/playlist"), 1u);
    screenshot("playlists-created");

    // Rename.
    ASSERT_TRUE(succeeded(page().click(Locator::button("Playlist options for Road Trip"))));
    ASSERT_TRUE(succeeded(page().click(Locator::role("menuitem", "Rename Playlist"))));
    ASSERT_TRUE(succeeded(page().fill(Locator::label("Playlist name"), "Night Drive")));
    ASSERT_TRUE(succeeded(page().click(Locator::button("Save"))));
    ASSERT_TRUE(succeeded(page().find(Locator::text("Night Drive"))));
    ASSERT_TRUE(succeeded(page().waitUntilGone(Locator::text("Road Trip"))));

    // Two catalogue tracks from their rows.
    addFoundTrack("Alpha", "Night Drive");
    addFoundTrack("Beta", "Night Drive");
    ASSERT_TRUE(succeeded(page().find(Locator::textContaining("2 tracks"))));
    screenshot("playlists-filled");

    // Play: the first track is downloaded with its toast, then it sounds.
    ASSERT_TRUE(succeeded(page().click(Locator::button("Playlist options for Night Drive"))));
    ASSERT_TRUE(succeeded(page().click(Locator::role("menuitem", "Play Playlist"))));
    ASSERT_TRUE(succeeded(page().waitForText("Downloaded \"Alpha Tune\"")));
    ASSERT_TRUE(eventually([&] { return call("GetStatus") == json{{"isPlaying", true}, {"currentTrackId", "alpha-tune"}}; }))
        << call("GetStatus").dump();
    EXPECT_TRUE(fs::exists(app->dataFolder() / "alpha-tune.zevra"));
    ASSERT_TRUE(succeeded(page().find(Locator::role("img", "Playing"))));
    // The list being searched shows only Beta; the NOW PLAYING panel names the first track.
    ASSERT_TRUE(succeeded(page().find(Locator::text("Alpha Tune"))));
    screenshot("playlists-playing");

    // Delete after confirming.
    ASSERT_TRUE(succeeded(page().click(Locator::button("Playlist options for Night Drive"))));
    ASSERT_TRUE(succeeded(page().click(Locator::role("menuitem", "Delete Playlist"))));
    auto confirm = Locator::role("dialog", "Delete Playlist");
    ASSERT_TRUE(succeeded(page().find(
        Locator::text("Are you sure you want to delete this playlist? This action cannot be undone.").inside(confirm))));
    screenshot("playlists-confirm-delete");
    ASSERT_TRUE(succeeded(page().click(Locator::button("Delete").inside(confirm))));
    ASSERT_TRUE(succeeded(page().waitForText("No playlists found")));
    EXPECT_EQ(server->countRequests("POST", "/api/playlist"), 1u);
}

TEST_F(PlaylistsAndSettings, TypingRaisesTheLevelOnlyWhileTheKeyboardSourceIsOn)
{
    signIn();
    ASSERT_TRUE(app->subscribe("activityUpdate"));
    ASSERT_TRUE(succeeded(page().click(Locator::text("Alpha Tune"))));
    ASSERT_TRUE(eventually([&] { return call("GetStatus") == json{{"isPlaying", true}, {"currentTrackId", "alpha-tune"}}; }))
        << call("GetStatus").dump();

    switchKeyboardSource(false);
    auto search = Locator::placeholder("Search for tracks...");
    ASSERT_TRUE(succeeded(page().click(search)));
    auto quiet = activityUpdates().size();
    // Typing until the tracker has compared a window that holds the typing.
    ASSERT_TRUE(eventually([&] {
        typeTuneAndEraseIt();
        return activitySince(quiet).compared;
    }));
    auto ignored = activitySince(quiet);
    EXPECT_EQ(ignored.counted, 0) << "typing counted while the keyboard source was off";
    EXPECT_EQ(ignored.highest, 0);
    // Such keys do reach the page: they are typed into the search field.
    ASSERT_TRUE(app->xdotool("type --delay 40 tune"));
    ASSERT_TRUE(eventually([&] { return page().property(search, "value").value_or(json()) == "tune"; }))
        << page().property(search, "value").value_or(json()).dump();
    screenshot("settings-typed-while-off");

    switchKeyboardSource(true);
    ASSERT_TRUE(succeeded(page().fill(search, "")));
    // Closing Settings gives the focus back to its button, where letters are
    // the player's shortcuts (N is Next): type into the search field again.
    ASSERT_TRUE(succeeded(page().click(search)));
    auto counting = activityUpdates().size();
    // Steady typing between looks at the reports, so a window fills with it.
    ASSERT_TRUE(eventually([&] {
        for (int burst = 0; burst < 8; ++burst)
            typeTuneAndEraseIt();
        return activitySince(counting).highest > 0;
    })) << "the level never rose while typing: " << activitySince(counting).counted << " counted; "
        << call("GetStatus").dump();
    EXPECT_GT(activitySince(counting).counted, 0);
}

TEST_F(PlaylistsAndSettings, JupiterGivesTheNextPlayItsLongerReactionTime)
{
    signIn();
    openSettingsTab("Input Sensitivity");
    ASSERT_TRUE(succeeded(page().find(Locator::text("4000 ms"))));
    closeSettings();
    ASSERT_TRUE(succeeded(page().click(Locator::text("Alpha Tune"))));
    // 240 BPM: a bar lasts a second; 4000 ms is 4 bars of 16 sixteenths, twice.
    ASSERT_TRUE(eventually([&] { return !trackerWindows().empty(); })) << app->appStandardOutput();
    EXPECT_EQ(trackerWindows().back(), 4u * 16 * 2);

    openSettingsTab("Input Sensitivity");
    // The preset list as a keyboard user reaches it: from the menu entry, past "Input Sources".
    ASSERT_TRUE(eventually([&] {
        auto focused = page().evaluate("return document.activeElement.getAttribute('aria-label');");
        if (focused && *focused == "Planet Presets")
            return true;
        EXPECT_TRUE(succeeded(page().pressKey(Key::Tab)));
        return false;
    }, std::chrono::seconds(10)));
    ASSERT_TRUE(succeeded(page().pressKey("J")));
    ASSERT_TRUE(succeeded(page().find(Locator::text("9000 ms"))));
    ASSERT_TRUE(succeeded(page().find(Locator::text("0.40"))));
    ASSERT_TRUE(succeeded(page().find(Locator::text("-0.15"))));
    screenshot("settings-jupiter");
    closeSettings();

    auto plays = trackerWindows().size();
    ASSERT_TRUE(succeeded(page().click(Locator::text("Beta Tune"))));
    ASSERT_TRUE(eventually([&] { return call("GetStatus") == json{{"isPlaying", true}, {"currentTrackId", "beta-tune"}}; }))
        << call("GetStatus").dump();
    ASSERT_TRUE(eventually([&] { return trackerWindows().size() > plays; })) << app->appStandardOutput();
    // 9000 ms: 9 bars.
    EXPECT_EQ(trackerWindows().back(), 9u * 16 * 2);
}

TEST_F(PlaylistsAndSettings, APluginFolderIsListedAndOpenedFromSettings)
{
    signIn();
    constexpr std::string_view kPage = "<!doctype html><title>Visualiser</title><p>Waves</p>\n";
    auto folder = app->home() / ".sonavell" / "plugins" / "visualiser";
    fs::create_directories(folder);
    std::ofstream(folder / "index.html") << kPage;

    openSettingsTab("Input Sources");
    auto port = call("GetSDKServerPort");
    ASSERT_TRUE(port.is_string());
    ASSERT_TRUE(succeeded(page().find(Locator::text("http://localhost:" + port.get<std::string>() + "/sdk/tick/:amount"))));
    ASSERT_TRUE(succeeded(page().find(Locator::text("visualiser"))));
    screenshot("settings-plugins");
    ASSERT_TRUE(succeeded(page().click(Locator::button("Open"))));
    auto opened = app->waitForOpenedURL(fmt::format("http://localhost:{}/plugin/visualiser/", port.get<std::string>()));
    ASSERT_TRUE(opened) << opened.error().message();
    auto served = httpRequest("GET", *opened);
    ASSERT_TRUE(served) << served.error().message();
    EXPECT_EQ(served->status, 200);
    EXPECT_EQ(served->body, kPage);
}

} // namespace
} // namespace sonavell::e2e
