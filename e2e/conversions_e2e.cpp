// The Conversions dialog as a listener uses it, in the real app against a
// development server that converts for real: a song synthesized and encoded
// as MP3 here is chosen in the create form and sent; its row goes from
// queued or processing to success as the dialog polls; the package is
// downloaded into the data folder ("Upload" then replaces "Download") and
// played from the row. Signing out of an account with conversions and in as
// another shows only the other's.

#include "e2e/eventually.h"
#include "e2e/seeded_catalogue.h"
#include "song_fixture.h"
#include "support/test_home.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace sonavell::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The server converts a song of this length in a few seconds, even on a busy machine.
constexpr double kSongSeconds = 24.0;
// Polling runs every 5 s; the conversion itself may take a while on a shared machine.
constexpr std::chrono::seconds kConversionTimeout{180};

class Conversions : public SeededCatalogueTest {
protected:
    std::vector<CatalogueEntry> catalogue() const override { return {{"alpha-tune", "Alpha Tune"}}; }

    // A synthesized 100 BPM song as an MP3 file, named as a person's file would be.
    fs::path writeSong()
    {
        auto path = testing::makeTempDir("songs") / "Morning Run.mp3";
        auto mp3 = devserver::conversion::testing::makeMp3({.bpm = 100.0, .seconds = kSongSeconds});
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(mp3.data()), static_cast<std::streamsize>(mp3.size()));
        return path;
    }

    // The status words the table's badges show right now.
    std::string shownStatuses()
    {
        auto words = page().evaluate(
            "return [...document.querySelectorAll('table tbody tr')].map((row) => row.innerText).join('\\n');");
        return words && words->is_string() ? words->get<std::string>() : std::string();
    }
};

TEST_F(Conversions, AnMp3IsConvertedThroughTheFormThenDownloadedAndPlayedFromItsRow)
{
    signIn();
    auto song = writeSong();

    ASSERT_TRUE(succeeded(page().click(Locator::button("Conversions"))));
    auto dialog = Locator::role("dialog", "Conversions");
    ASSERT_TRUE(succeeded(page().find(Locator::text("No conversions found").inside(dialog))));
    screenshot("conversions-empty");

    // The form: the song chosen as with the file picker, the required fields typed.
    auto form = Locator::role("dialog", "Create New Conversion");
    ASSERT_TRUE(succeeded(page().clickUntil(
        Locator::button("+ Create New Conversion").inside(dialog), [&] { return page().isShown(form).value_or(false); })));
    ASSERT_TRUE(succeeded(page().waitUntilStill()));
    ASSERT_TRUE(succeeded(page().type(Locator::ariaLabel("Audio File *").inside(form), song.string())));
    ASSERT_TRUE(succeeded(page().find(Locator::text("Morning Run.mp3").inside(form))));
    ASSERT_TRUE(succeeded(page().fill(Locator::label("Track Name").inside(form), "Morning Run")));
    ASSERT_TRUE(succeeded(page().fill(Locator::label("Author").inside(form), "Test Listener")));
    screenshot("conversions-form");
    ASSERT_TRUE(succeeded(page().click(Locator::button("Start Conversion").inside(form))));
    ASSERT_TRUE(succeeded(page().waitForText("Conversion started successfully")));
    ASSERT_TRUE(succeeded(page().waitUntilGone(form)));
    EXPECT_EQ(server->countRequests("POST", "/api/zevravault/convert"), 1u);

    // The row before the server has finished, then after polling.
    ASSERT_TRUE(succeeded(page().find(Locator::text("Morning Run").inside(dialog))));
    auto listings = server->countRequests("GET", "/api/zevravault/conversions");
    auto early = shownStatuses();
    EXPECT_TRUE(early.find("Queued") != std::string::npos || early.find("Processing") != std::string::npos) << early;
    screenshot("conversions-running");
    ASSERT_TRUE(succeeded(page().find(Locator::text("Success").inside(dialog), kConversionTimeout))) << shownStatuses();
    EXPECT_GT(server->countRequests("GET", "/api/zevravault/conversions"), listings) << "the row changed without asking the server again";
    ASSERT_TRUE(succeeded(page().waitForText("All conversions completed!")));
    screenshot("conversions-success");

    // Download: the package lands in the data folder and the row offers "Upload".
    ASSERT_TRUE(succeeded(page().waitUntilStill()));
    ASSERT_TRUE(succeeded(page().click(Locator::button("Download").inside(dialog))));
    ASSERT_TRUE(succeeded(page().waitForText("File downloaded to ")));
    ASSERT_TRUE(succeeded(page().find(Locator::button("Upload").inside(dialog))));
    ASSERT_TRUE(succeeded(page().waitUntilGone(Locator::button("Download").inside(dialog))));
    std::vector<fs::path> packages;
    for (auto const& entry : fs::directory_iterator(app->dataFolder()))
        if (entry.path().extension() == ".zevra" && entry.path().stem() != "alpha-tune")
            packages.push_back(entry.path());
    ASSERT_EQ(packages.size(), 1u);
    EXPECT_GT(fs::file_size(packages.front()), 0u);
    auto conversionId = packages.front().stem().string();
    screenshot("conversions-downloaded");

    // Play from the row: the back end plays the converted package and the mix is not silent.
    ASSERT_TRUE(succeeded(page().waitUntilStill()));
    ASSERT_TRUE(succeeded(page().click(Locator::button("Play").inside(dialog))));
    ASSERT_TRUE(eventually([&] {
        auto status = app->call("GetStatus");
        return status && *status == json{{"isPlaying", true}, {"currentTrackId", conversionId}};
    })) << app->call("GetStatus").value_or(json()).dump();
    ASSERT_TRUE(succeeded(page().find(Locator::button("Stop").inside(dialog))));
    auto heard = audio->nextTail(1.0);
    ASSERT_FALSE(heard.empty());
    EXPECT_TRUE(std::any_of(heard.begin(), heard.end(), [](std::int16_t sample) { return sample != 0; }));
    screenshot("conversions-playing");
}

TEST_F(Conversions, LogOutAsksKeepsTheDownloadsWhenToldAndTheNextAccountSeesOnlyItsOwnConversions)
{
    // The first account: a track downloaded and playing, a conversion sent.
    signIn();
    ASSERT_TRUE(succeeded(page().click(Locator::text("Alpha Tune"))));
    ASSERT_TRUE(succeeded(page().find(Locator::button("Stop"))));
    auto package = app->dataFolder() / "alpha-tune.zevra";
    ASSERT_TRUE(fs::exists(package));
    auto song = writeSong();
    ASSERT_TRUE(succeeded(page().click(Locator::button("Conversions"))));
    auto dialog = Locator::role("dialog", "Conversions");
    auto form = Locator::role("dialog", "Create New Conversion");
    ASSERT_TRUE(succeeded(page().clickUntil(
        Locator::button("+ Create New Conversion").inside(dialog), [&] { return page().isShown(form).value_or(false); })));
    ASSERT_TRUE(succeeded(page().waitUntilStill()));
    ASSERT_TRUE(succeeded(page().type(Locator::ariaLabel("Audio File *").inside(form), song.string())));
    ASSERT_TRUE(succeeded(page().fill(Locator::label("Track Name").inside(form), "Morning Run")));
    ASSERT_TRUE(succeeded(page().fill(Locator::label("Author").inside(form), "Test Listener")));
    ASSERT_TRUE(succeeded(page().click(Locator::button("Start Conversion").inside(form))));
    ASSERT_TRUE(succeeded(page().waitUntilGone(form)));
    ASSERT_TRUE(succeeded(page().find(Locator::text("Morning Run").inside(dialog))));
    ASSERT_TRUE(succeeded(page().click(Locator::button("Close").inside(dialog))));
    ASSERT_TRUE(succeeded(page().waitUntilGone(dialog)));

    // Log Out says what it will do before doing it; removing the downloads
    // is the default, with the focus.
    ASSERT_TRUE(succeeded(page().click(Locator::button("Log Out"))));
    auto askToLogOut = Locator::role("dialog", "Log out?");
    ASSERT_TRUE(succeeded(page().find(Locator::textContaining("downloaded tracks and converted songs").inside(askToLogOut))));
    ASSERT_TRUE(succeeded(page().waitUntilStill()));
    auto focused = page().evaluate("return document.activeElement?.textContent ?? '';");
    ASSERT_TRUE(succeeded(focused));
    EXPECT_EQ(*focused, "Log out and remove downloads");
    screenshot("log-out-dialog");
    ASSERT_TRUE(succeeded(page().click(Locator::button("Log out and keep downloads").inside(askToLogOut))));
    ASSERT_TRUE(succeeded(page().find(Locator::button("Login"))));
    EXPECT_TRUE(fs::exists(package));
    EXPECT_EQ(page().isShown(Locator::text("Your session ended — please sign in again")).value_or(true), false);

    // Another account on this computer sees none of the first one's conversions.
    constexpr std::string_view kOtherEmail = "second.listener@example.test";
    constexpr std::string_view kOtherPassword = "another-horse-2";
    ASSERT_TRUE(succeeded(server->registerUser(kOtherEmail, kOtherPassword, "Second", "Listener")));
    ASSERT_TRUE(succeeded(page().fill(Locator::placeholder("Email"), kOtherEmail)));
    ASSERT_TRUE(succeeded(page().fill(Locator::placeholder("Password"), kOtherPassword)));
    ASSERT_TRUE(succeeded(page().click(Locator::button("Login"))));
    ASSERT_TRUE(succeeded(page().find(Locator::text(std::string(kOtherEmail)))));
    auto listings = server->countRequests("GET", "/api/zevravault/conversions");
    ASSERT_TRUE(succeeded(page().click(Locator::button("Conversions"))));
    ASSERT_TRUE(eventually([&] { return server->countRequests("GET", "/api/zevravault/conversions") > listings; }));
    ASSERT_TRUE(succeeded(page().find(Locator::text("No conversions found").inside(dialog))));
    EXPECT_EQ(page().isShown(Locator::text("Morning Run").inside(dialog)).value_or(true), false) << shownStatuses();
    ASSERT_TRUE(succeeded(page().waitUntilStill()));
    screenshot("conversions-next-account");
}

} // namespace
} // namespace sonavell::e2e
