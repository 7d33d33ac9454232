// The playlists panel and the Settings dialog as a listener uses them, in
// the real app against a development server with two catalogue tracks: a
// playlist is created, renamed, filled from the track rows, played (its
// first track downloaded with the progress toast) and deleted after
// confirming; the keyboard source is switched off and on again in Settings.

#include "e2e/eventually.h"
#include "e2e/seeded_catalogue.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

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
        ASSERT_TRUE(succeeded(page().click(Locator::text(playlist).inside(dialog))));
        ASSERT_TRUE(succeeded(page().waitUntilGone(dialog)));
    }

    std::string stateOf(const Locator& control)
    {
        auto checked = page().property(control, "ariaChecked");
        return checked && checked->is_string() ? checked->get<std::string>() : std::string();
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
    ASSERT_TRUE(succeeded(page().find(Locator::textContaining("0 tracks"))));
    EXPECT_EQ(server->countRequests("POST", "/api/playlist"), 1u);
    screenshot("playlists-created");

    // Rename.
    ASSERT_TRUE(succeeded(page().click(Locator::button("Playlist options"))));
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
    ASSERT_TRUE(succeeded(page().click(Locator::button("Playlist options"))));
    ASSERT_TRUE(succeeded(page().click(Locator::role("menuitem", "Play Playlist"))));
    ASSERT_TRUE(succeeded(page().waitForText("Downloaded \"Alpha Tune\" successfully!")));
    ASSERT_TRUE(eventually([&] { return call("GetStatus") == json{{"isPlaying", true}, {"currentTrackId", "alpha-tune"}}; }))
        << call("GetStatus").dump();
    EXPECT_TRUE(fs::exists(app->dataFolder() / "alpha-tune.zevra"));
    ASSERT_TRUE(succeeded(page().find(Locator::role("img", "Playing"))));
    // The list being searched shows only Beta; the NOW PLAYING panel names the first track.
    ASSERT_TRUE(succeeded(page().find(Locator::text("Alpha Tune"))));
    screenshot("playlists-playing");

    // Delete after confirming.
    ASSERT_TRUE(succeeded(page().click(Locator::button("Playlist options"))));
    ASSERT_TRUE(succeeded(page().click(Locator::role("menuitem", "Delete Playlist"))));
    auto confirm = Locator::role("dialog", "Delete Playlist");
    ASSERT_TRUE(succeeded(page().find(
        Locator::text("Are you sure you want to delete this playlist? This action cannot be undone.").inside(confirm))));
    screenshot("playlists-confirm-delete");
    ASSERT_TRUE(succeeded(page().click(Locator::button("Delete").inside(confirm))));
    ASSERT_TRUE(succeeded(page().waitForText("No playlists found")));
    EXPECT_EQ(server->countRequests("POST", "/api/playlist"), 1u);
}

TEST_F(PlaylistsAndSettings, TheKeyboardSourceIsSwitchedOffAndOnInSettings)
{
    signIn();
    ASSERT_TRUE(succeeded(page().click(Locator::button("Settings"))));
    ASSERT_TRUE(succeeded(page().click(Locator::button("Input Sources"))));
    auto keyboard = Locator::role("switch", "Keyboard");
    ASSERT_TRUE(eventually([&] { return stateOf(keyboard) == "true"; })) << stateOf(keyboard);
    auto port = call("GetSDKServerPort");
    ASSERT_TRUE(port.is_string());
    ASSERT_TRUE(succeeded(page().find(Locator::text("http://localhost:" + port.get<std::string>() + "/sdk/tick/:amount"))));

    ASSERT_TRUE(succeeded(page().click(keyboard)));
    ASSERT_TRUE(eventually([&] { return !call("GetInputSourcesStatus").value("keyboard", true); }));
    EXPECT_EQ(stateOf(keyboard), "false");
    screenshot("settings-keyboard-off");

    // Shown again, the tab asks the back end and shows the source off.
    ASSERT_TRUE(succeeded(page().click(Locator::button("Input Sensitivity"))));
    ASSERT_TRUE(succeeded(page().find(Locator::text("Planet Presets"))));
    screenshot("settings-sensitivity");
    ASSERT_TRUE(succeeded(page().click(Locator::button("Input Sources"))));
    ASSERT_TRUE(eventually([&] { return stateOf(keyboard) == "false"; })) << stateOf(keyboard);
    ASSERT_TRUE(succeeded(page().click(keyboard)));
    ASSERT_TRUE(eventually([&] { return call("GetInputSourcesStatus").value("keyboard", false); }));
    EXPECT_EQ(stateOf(keyboard), "true");
}

} // namespace
} // namespace sonavell::e2e
