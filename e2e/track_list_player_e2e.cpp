// The main screen as a listener uses it, in the real app against a
// development server seeded with a catalogue: the track list pages as it
// scrolls, a search narrows it, a click downloads and plays a track, the
// level gauge and the activity plot follow SDK activity, the written audio
// crossfades, and the panel's buttons and the space bar change and stop the
// track while the cover's colours tint the page.

#include "demogen/fixture.h"
#include "e2e/eventually.h"
#include "e2e/sdk_ticks.h"
#include "e2e/seeded_catalogue.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace sonavell::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr int kCatalogueSize = 123;

// Names of the seeded tracks: "Track 000" … in the catalogue's order, one
// of them findable by a word no other has.
std::string trackName(int index) { return index == 77 ? "Moonlit Harbour" : fmt::format("Track {:03}", index); }

// Records, from inside the page, every percentage a row shows, until read back.
constexpr std::string_view kWatchDownloadScript = R"JS(
window.__seen = { percents: [] };
const note = () => {
  for (const layer of document.querySelectorAll('.track-row__percent')) {
    const value = parseInt(layer.textContent, 10);
    const seen = window.__seen.percents;
    if (seen[seen.length - 1] !== value) seen.push(value);
  }
};
new MutationObserver(note).observe(document.body, { subtree: true, childList: true, characterData: true });
)JS";

class TrackListAndPlayer : public SeededCatalogueTest {
protected:
    std::vector<CatalogueEntry> catalogue() const override
    {
        std::vector<CatalogueEntry> entries;
        for (int index = 0; index < kCatalogueSize; ++index)
            entries.push_back({fmt::format("track-{:03}", index), trackName(index)});
        return entries;
    }

    std::string gaugeLabel() { return textOf(".level-gauge__label"); }

    int plotLevel()
    {
        auto level = page().evaluate(
            "const plot = document.querySelector('.activity-plot__canvas');"
            "return plot && plot.dataset.level !== undefined && plot.dataset.level !== '' ? Number(plot.dataset.level) : -1;");
        return level && level->is_number() ? level->get<int>() : -1;
    }
};

TEST_F(TrackListAndPlayer, PagesSearchesDownloadsPlaysAndAdaptsLikeAListenerSeesIt)
{
    // The first page of fifty, then the rest as the list is scrolled to its end.
    ASSERT_NO_FATAL_FAILURE(signIn());
    ASSERT_TRUE(eventually([&] { return listedTracks() == 50; })) << listedTracks();
    EXPECT_EQ(server->countRequests("POST", "/api/tracks"), 1u);
    screenshot("track-list-first-page");
    ASSERT_TRUE(page().click(Locator::placeholder("Search for tracks...")));
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(page().pressKey(Key::Tab)); // past the two drop-downs, onto the list
    ASSERT_TRUE(page().pressKey(Key::End));
    ASSERT_TRUE(eventually([&] { return listedTracks() == 100; })) << listedTracks();
    ASSERT_TRUE(eventually([&] {
        (void)page().pressKey(Key::End);
        return listedTracks() == kCatalogueSize;
    })) << listedTracks();
    // The last page arrived after the last key press: one more reaches its end.
    ASSERT_TRUE(page().pressKey(Key::End));
    ASSERT_TRUE(page().waitForText(trackName(kCatalogueSize - 1)));
    screenshot("track-list-scrolled-to-the-end");

    // A search narrows the list with one request, a second after the typing.
    auto requestsBefore = server->countRequests("POST", "/api/tracks");
    ASSERT_TRUE(page().type(Locator::placeholder("Search for tracks..."), "moonlit"));
    ASSERT_TRUE(eventually([&] { return listedTracks() == 1; })) << listedTracks();
    ASSERT_TRUE(page().waitForText("Moonlit Harbour"));
    EXPECT_EQ(server->countRequests("POST", "/api/tracks"), requestsBefore + 1);

    // Back to the whole catalogue. Nothing has played, and the panel says so
    // rather than showing the first row as if it played.
    ASSERT_TRUE(page().click(Locator::placeholder("Search for tracks...")));
    for (std::size_t i = 0; i < std::string_view("moonlit").size(); ++i)
        ASSERT_TRUE(page().pressKey(Key::Backspace));
    ASSERT_TRUE(eventually([&] { return listedTracks() == 50; })) << listedTracks();
    ASSERT_TRUE(page().waitForText("Pick a track to start"));
    EXPECT_EQ(gaugeLabel(), "Not playing");

    // A click on a row that is not on this machine: its percentage rises to
    // 100, then the track plays.
    auto body = page().evaluate("return getComputedStyle(document.body).backgroundColor;");
    ASSERT_TRUE(body);
    ASSERT_TRUE(page().evaluate(kWatchDownloadScript));
    ASSERT_TRUE(page().click(Locator::text(trackName(0))));
    ASSERT_TRUE(page().find(Locator::button("Stop"))) << page().shownText().value_or("");
    for (auto name : {"Previous Track", "Next Track"})
        EXPECT_TRUE(page().find(Locator::button(name)));
    ASSERT_TRUE(page().waitForText("Level 1 of 2"));
    auto seen = page().evaluate("return window.__seen;");
    ASSERT_TRUE(seen);
    auto percents = (*seen)["percents"];
    ASSERT_FALSE(percents.empty()) << seen->dump();
    EXPECT_EQ(percents.back(), 100) << seen->dump();
    for (std::size_t i = 1; i < percents.size(); ++i)
        EXPECT_GE(percents[i].get<int>(), percents[i - 1].get<int>()) << seen->dump();
    EXPECT_TRUE(fs::exists(app->dataFolder() / "track-000.zevra"));
    EXPECT_EQ(status(), (json{{"isPlaying", true}, {"currentTrackId", "track-000"}}));

    // The cover's colour becomes the page's.
    ASSERT_TRUE(eventually([&] {
        auto now = page().evaluate("return getComputedStyle(document.body).backgroundColor;");
        return now && *now != *body;
    })) << body->dump();
    screenshot("main-screen-playing");

    // SDK activity in a rising ramp lifts the level: the gauge, the plot and
    // the written audio follow.
    ASSERT_TRUE(app->call("SetSDKInputEnabled", true));
    auto sdkPort = app->call("GetSDKServerPort");
    ASSERT_TRUE(sdkPort);
    auto quiet = audio->nextTail(0.25);
    ASSERT_FALSE(quiet.empty()) << "no audio written to " << audio->path();
    const double level0 = demogen::fixtureStemFrequency(0, 0);
    const double level1 = demogen::fixtureStemFrequency(1, 0);
    EXPECT_GT(tonePower(quiet, level0), 10 * tonePower(quiet, level1));
    {
        TickSender ramp(std::stoi(sdkPort->get<std::string>()), [&] { return gaugeLabel() == "Level 2 of 2"; });
        ASSERT_TRUE(eventually([&] { return gaugeLabel() == "Level 2 of 2"; })) << gaugeLabel();
        ASSERT_TRUE(eventually([&] { return plotLevel() == 1; })) << plotLevel();
        auto fill = page().evaluate("return document.querySelector('.level-gauge__fill').dataset.percent;");
        ASSERT_TRUE(fill);
        EXPECT_EQ(*fill, "100");
        // The crossfade takes about a second; two seconds of output later
        // the level-1 stem sounds alone.
        auto loud = audio->nextTail(2.0);
        ASSERT_FALSE(loud.empty());
        EXPECT_GT(tonePower(loud, level1), 10 * tonePower(loud, level0));
        EXPECT_EQ(ramp.failures(), 0);
        screenshot("main-screen-playing-level-1");
    }

    // Next downloads and plays the second track, Previous returns to the
    // first, and the space bar stops it.
    ASSERT_TRUE(page().click(Locator::button("Next Track")));
    ASSERT_TRUE(eventually([&] { return status().value("currentTrackId", "") == "track-001"; })) << status().dump();
    ASSERT_TRUE(page().find(Locator::button("Stop")));
    screenshot("main-screen-next-track"); // another cover, another accent behind the rows
    ASSERT_TRUE(page().click(Locator::button("Previous Track")));
    ASSERT_TRUE(eventually([&] { return status().value("currentTrackId", "") == "track-000"; })) << status().dump();
    ASSERT_TRUE(page().find(Locator::button("Stop")));
    ASSERT_TRUE(page().click(Locator::text("NOW PLAYING"))); // focus away from any field
    ASSERT_TRUE(page().pressKey(" "));
    ASSERT_TRUE(eventually([&] { return !status().value("isPlaying", true); })) << status().dump();
    ASSERT_TRUE(page().find(Locator::button("Play")));
    screenshot("main-screen-stopped");
}

} // namespace
} // namespace sonavell::e2e
