// The main screen while the API server is away, as a listener meets it: the
// page says it is offline, lists the tracks on this computer and plays them
// with the panel's buttons and the space bar, and notices by itself when the
// server is back.

#include "e2e/eventually.h"
#include "e2e/seeded_catalogue.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace sonavell::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr std::string_view kOfflineNotice = "Offline — showing the tracks on this computer";

class Offline : public SeededCatalogueTest {
protected:
    std::vector<CatalogueEntry> catalogue() const override
    {
        return {{"offline-a", "Harbour Lights"}, {"offline-b", "Quiet Fields"}, {"offline-c", "Never Fetched"}};
    }

    std::string playingTrackId()
    {
        auto answer = app->call("GetStatus");
        EXPECT_TRUE(answer) << (answer ? "" : answer.error().message());
        if (!answer || !answer->value("isPlaying", false))
            return {};
        return answer->value("currentTrackId", "");
    }

    bool shows(std::string_view text)
    {
        auto shown = page().isShown(Locator::text(std::string(text)));
        return shown && *shown;
    }

    int timesShown(std::string_view text)
    {
        auto all = page().shownText();
        if (!all)
            return -1;
        int count = 0;
        for (auto at = all->find(text); at != std::string::npos; at = all->find(text, at + text.size()))
            ++count;
        return count;
    }
};

TEST_F(Offline, ListsAndPlaysTheTracksOnThisComputerWhileTheServerIsAwayAndNoticesItsReturn)
{
    ASSERT_NO_FATAL_FAILURE(signIn());

    // Two of the three tracks come onto this computer by playing them.
    ASSERT_TRUE(succeeded(page().click(Locator::text("Harbour Lights"))));
    ASSERT_TRUE(eventually([&] { return playingTrackId() == "offline-a"; })) << playingTrackId();
    ASSERT_TRUE(succeeded(page().click(Locator::text("Quiet Fields"))));
    ASSERT_TRUE(eventually([&] { return playingTrackId() == "offline-b"; })) << playingTrackId();
    ASSERT_TRUE(fs::exists(app->dataFolder() / "offline-a.zevra"));
    ASSERT_TRUE(fs::exists(app->dataFolder() / "offline-b.zevra"));
    EXPECT_FALSE(fs::exists(app->dataFolder() / "offline-c.zevra"));

    // The server goes away; the listener asks for the library again.
    server->stop();
    ASSERT_TRUE(succeeded(page().click(Locator::text("All Tracks"))));
    ASSERT_TRUE(succeeded(page().waitForText(kOfflineNotice)));
    EXPECT_EQ(timesShown(kOfflineNotice), 1);
    ASSERT_TRUE(eventually([&] { return !shows("Never Fetched"); })) << page().shownText().value_or("");
    EXPECT_FALSE(shows("No tracks found..."));
    EXPECT_TRUE(shows("Playlists need a connection")) << page().shownText().value_or("");

    // Next and Previous through the list the playing track was started
    // from pass over the track that never came onto this computer.
    ASSERT_TRUE(succeeded(page().click(Locator::button("Next Track"))));
    ASSERT_TRUE(eventually([&] { return playingTrackId() == "offline-a"; })) << playingTrackId();
    ASSERT_TRUE(succeeded(page().click(Locator::button("Previous Track"))));
    ASSERT_TRUE(eventually([&] { return playingTrackId() == "offline-b"; })) << playingTrackId();

    // A row of the list on screen plays, and the panel's buttons step
    // through that list.
    ASSERT_TRUE(succeeded(page().click(Locator::text("Harbour Lights"))));
    ASSERT_TRUE(eventually([&] { return playingTrackId() == "offline-a"; })) << playingTrackId();
    ASSERT_TRUE(succeeded(page().click(Locator::button("Next Track"))));
    ASSERT_TRUE(eventually([&] { return playingTrackId() == "offline-b"; })) << playingTrackId();
    ASSERT_TRUE(succeeded(page().click(Locator::button("Previous Track"))));
    ASSERT_TRUE(eventually([&] { return playingTrackId() == "offline-a"; })) << playingTrackId();
    ASSERT_TRUE(succeeded(page().find(Locator::button("Stop"))));
    screenshot("offline-main-screen");

    // The space bar stops and starts it again.
    ASSERT_TRUE(succeeded(page().click(Locator::text("NOW PLAYING")))); // focus away from the buttons
    ASSERT_TRUE(succeeded(page().pressKey(" ")));
    ASSERT_TRUE(eventually([&] { return playingTrackId().empty(); })) << playingTrackId();
    ASSERT_TRUE(succeeded(page().pressKey(" ")));
    ASSERT_TRUE(eventually([&] { return playingTrackId() == "offline-a"; })) << playingTrackId();

    // Back on the same port: the page notices by itself, the notice goes
    // and the catalogue is listed again.
    auto restarted = server->restart();
    ASSERT_TRUE(restarted) << restarted.error().message();
    ASSERT_TRUE(succeeded(page().waitUntilGone(Locator::text(std::string(kOfflineNotice)))));
    ASSERT_TRUE(succeeded(page().waitForText("Never Fetched")));
    EXPECT_EQ(playingTrackId(), "offline-a");
    screenshot("back-online-main-screen");
}

} // namespace
} // namespace sonavell::e2e
