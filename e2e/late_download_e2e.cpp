// Two starts overlapping as a listener makes them, in the real app against a
// development server that holds one track's download: the track clicked
// last plays, and the first one's download, ending later, changes nothing.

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

class LateDownload : public SeededCatalogueTest {
protected:
    std::vector<CatalogueEntry> catalogue() const override
    {
        return {{"slow-tune", "Slow Tune"}, {"quick-tune", "Quick Tune"}};
    }

    // Whether the named track's row shows its download.
    bool rowDownloading(std::string_view name)
    {
        auto downloading = page().evaluate(
            "return [...document.querySelectorAll('.track-row')].some((row) =>"
            " row.textContent.includes(arguments[0]) && row.classList.contains('track-row--downloading'));",
            json::array({name}));
        return downloading && *downloading == true;
    }
};

TEST_F(LateDownload, ATrackWhoseDownloadEndsAfterAnotherStartedNeverReplacesIt)
{
    server->holdPackage("slow-tune");
    signIn();

    ASSERT_TRUE(succeeded(page().click(Locator::text("Slow Tune"))));
    ASSERT_TRUE(eventually([&] { return server->heldDownloads("slow-tune") == 1; }));
    ASSERT_TRUE(eventually([&] { return rowDownloading("Slow Tune"); }));
    screenshot("late-download-first-held");

    ASSERT_TRUE(succeeded(page().click(Locator::text("Quick Tune"))));
    const json quickPlaying{{"isPlaying", true}, {"currentTrackId", "quick-tune"}};
    ASSERT_TRUE(eventually([&] { return status() == quickPlaying; })) << status().dump();
    ASSERT_TRUE(succeeded(page().find(Locator::button("Stop"))));
    EXPECT_EQ(server->heldDownloads("slow-tune"), 1u) << "the first download ended before the second track played";

    // The first download ends: it is kept on this machine, and nothing else changes.
    server->releasePackage("slow-tune");
    ASSERT_TRUE(eventually([&] { return fs::exists(app->dataFolder() / "slow-tune.zevra"); }));
    ASSERT_TRUE(eventually([&] { return !rowDownloading("Slow Tune"); }));
    ASSERT_TRUE(succeeded(page().find(Locator::role("img", "This track is downloaded"))));
    EXPECT_EQ(status(), quickPlaying);
    ASSERT_TRUE(succeeded(page().find(Locator::button("Stop"))));
    auto panel = page().evaluate("return document.querySelector('.player-panel')?.innerText ?? '';");
    ASSERT_TRUE(succeeded(panel));
    EXPECT_NE(panel->get<std::string>().find("Quick Tune"), std::string::npos) << panel->dump();
    EXPECT_EQ(panel->get<std::string>().find("Slow Tune"), std::string::npos) << panel->dump();
    // Downloaded once: the second start did not ask for the first track again.
    EXPECT_EQ(server->countRequests("POST", "/api/zevravault/slow-tune.zevra"), 1u);
    EXPECT_EQ(server->countRequests("GET", "/storage/packages/slow-tune.zevra"), 1u);
    screenshot("late-download-second-still-playing");
}

} // namespace
} // namespace sonavell::e2e
