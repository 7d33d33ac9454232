// The main screen as a listener uses it, in the real app against a
// development server seeded with a catalogue: the track list pages as it
// scrolls, a search narrows it, a click downloads and plays a track, the
// level gauge and the activity plot follow SDK activity, the written audio
// crossfades, and the panel's buttons and the space bar change and stop the
// track while the cover's colours tint the page.

#include "demogen/fixture.h"
#include "e2e/api_server.h"
#include "e2e/app_session.h"
#include "support/test_home.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <regex>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <httplib.h>

namespace sonavell::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr int kCatalogueSize = 123;
constexpr std::string_view kEndKey = "\xEE\x80\x90"; // U+E010
constexpr std::string_view kTabKey = "\xEE\x80\x84"; // U+E004
constexpr auto kPoll = std::chrono::milliseconds(20);
constexpr std::uintmax_t kBytesPerSecond = 44100 * 4;
constexpr std::size_t kAnalysedFrames = 8192;

bool eventually(const std::function<bool()>& condition, std::chrono::seconds timeout = kConditionTimeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(kPoll);
    }
    return true;
}

std::uintmax_t fileSize(const fs::path& path)
{
    std::error_code error;
    auto size = fs::file_size(path, error);
    return error ? 0 : size;
}

// The last frames of the disk driver's output once it holds `minBytes`.
std::vector<int16_t> audioTail(const fs::path& file, std::uintmax_t minBytes)
{
    std::vector<int16_t> samples;
    if (!eventually([&] { return fileSize(file) >= minBytes; }))
        return samples;
    std::ifstream in(file, std::ios::binary);
    in.seekg(static_cast<std::streamoff>((fileSize(file) / 4) * 4 - kAnalysedFrames * 4));
    samples.resize(kAnalysedFrames * 2);
    in.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(kAnalysedFrames * 4));
    return samples;
}

// Goertzel power of one frequency in the left channel.
double tonePower(const std::vector<int16_t>& samples, double frequency)
{
    const double coefficient = 2 * std::cos(2 * std::numbers::pi * frequency / 44100.0);
    double previous = 0, beforePrevious = 0;
    for (std::size_t i = 0; i < samples.size(); i += 2) {
        double current = samples[i] / 32768.0 + coefficient * previous - beforePrevious;
        beforePrevious = previous;
        previous = current;
    }
    return previous * previous + beforePrevious * beforePrevious - coefficient * previous * beforePrevious;
}

// Rising tick amounts on the SDK route every 10 ms until `risen`, then steady ones.
class TickSender {
public:
    TickSender(int port, std::function<bool()> risen)
        : m_thread([this, port, risen = std::move(risen)](std::stop_token stop) {
            httplib::Client client("127.0.0.1", port);
            client.set_read_timeout(30, 0);
            for (int amount = 1; !stop.stop_requested();) {
                auto reply = client.Get(fmt::format("/sdk/tick/{}", amount));
                if (!reply || reply->status != 200)
                    ++m_failures;
                if (!risen())
                    ++amount;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        })
    {
    }
    int failures() const { return m_failures.load(); }

private:
    std::atomic<int> m_failures{0};
    std::jthread m_thread;
};

// Names of the seeded tracks: "Track 000" … in the catalogue's order, one
// of them findable by a word no other has.
std::string trackName(int index) { return index == 77 ? "Moonlit Harbour" : fmt::format("Track {:03}", index); }

// Records, from inside the page, every percentage a row shows and whether
// the panel showed its downloading state, until read back.
constexpr std::string_view kWatchDownloadScript = R"JS(
window.__seen = { percents: [], panelDownloading: false };
const note = () => {
  for (const layer of document.querySelectorAll('.track-row__percent')) {
    const value = parseInt(layer.textContent, 10);
    const seen = window.__seen.percents;
    if (seen[seen.length - 1] !== value) seen.push(value);
  }
  if (document.body.innerText.includes('Downloading...')) window.__seen.panelDownloading = true;
};
new MutationObserver(note).observe(document.body, { subtree: true, childList: true, characterData: true });
)JS";

class TrackListAndPlayer : public ::testing::Test {
protected:
    void SetUp() override
    {
        audioFile = testing::makeTempDir("audio") / "output.raw";
        ::setenv("SDL_AUDIODRIVER", "disk", 1);
        ::setenv("SDL_DISKAUDIOFILE", audioFile.c_str(), 1);

        auto api = ApiServer::start();
        ASSERT_TRUE(api) << api.error().message();
        server = std::move(*api);
        auto account = server->registerUser(kEmail, kPassword);
        ASSERT_TRUE(account) << account.error().message();

        // Small packages: two one-stem levels of pure tones, a cover each.
        auto folder = testing::makeTempDir("catalogue");
        for (int index = 0; index < kCatalogueSize; ++index) {
            demogen::FixtureSpec spec;
            spec.tempo = 240;
            spec.stemsPerLevel = {1, 1};
            spec.secondsPerStem = 2.0;
            spec.trackName = trackName(index);
            spec.seed = static_cast<std::uint32_t>(index + 1);
            auto made = demogen::makeFixturePackage(folder, fmt::format("track-{:03}", index), spec);
            ASSERT_TRUE(made) << made.error().message();
            std::ifstream in(made->path, std::ios::binary);
            std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            auto added = server->addTrack(bytes);
            ASSERT_TRUE(added) << added.error().message();
        }

        auto started = AppSession::start({.serverURL = server->baseUrl()});
        ASSERT_TRUE(started) << started.error().message();
        app = std::move(*started);
    }

    void TearDown() override
    {
        app.reset();
        ::unsetenv("SDL_AUDIODRIVER");
        ::unsetenv("SDL_DISKAUDIOFILE");
    }

    Page& page() { return app->page(); }

    // Tracks the list holds, as its rows report them.
    int loadedTracks()
    {
        auto count = page().evaluate(
            "const rows = document.querySelector('.track-list__rows');"
            "return rows ? Number(rows.dataset.trackCount) : -1;");
        return count && count->is_number() ? count->get<int>() : -1;
    }

    std::string gaugeLabel()
    {
        auto text = page().evaluate("return document.querySelector('.level-gauge__label')?.textContent ?? '';");
        return text && text->is_string() ? text->get<std::string>() : std::string();
    }

    int plotLevel()
    {
        auto level = page().evaluate(
            "const plot = document.querySelector('.activity-plot__canvas');"
            "return plot && plot.dataset.level !== undefined && plot.dataset.level !== '' ? Number(plot.dataset.level) : -1;");
        return level && level->is_number() ? level->get<int>() : -1;
    }

    json status()
    {
        auto answer = app->call("GetStatus");
        EXPECT_TRUE(answer) << (answer ? "" : answer.error().message());
        return answer ? *answer : json();
    }

    void screenshot(std::string_view name)
    {
        auto saved = app->screenshot(name);
        EXPECT_TRUE(saved) << (saved ? "" : saved.error().message());
    }

    static constexpr std::string_view kEmail = "listener@example.test";
    static constexpr std::string_view kPassword = "correct-horse";
    std::unique_ptr<ApiServer> server;
    std::unique_ptr<AppSession> app;
    fs::path audioFile;
};

TEST_F(TrackListAndPlayer, PagesSearchesDownloadsPlaysAndAdaptsLikeAListenerSeesIt)
{
    // Sign in as a person does.
    ASSERT_TRUE(page().fill(Locator::placeholder("Email"), kEmail));
    ASSERT_TRUE(page().fill(Locator::placeholder("Password"), kPassword));
    ASSERT_TRUE(page().click(Locator::button("Login")));

    // The first page of fifty, then the rest as the list is scrolled to its end.
    ASSERT_TRUE(page().waitForText(trackName(0)));
    ASSERT_TRUE(eventually([&] { return loadedTracks() == 50; })) << loadedTracks();
    EXPECT_EQ(server->countRequests("POST", "/api/tracks"), 1u);
    screenshot("track-list-first-page");
    ASSERT_TRUE(page().click(Locator::placeholder("Search for tracks...")));
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(page().pressKey(kTabKey)); // past the two drop-downs, onto the list
    ASSERT_TRUE(page().pressKey(kEndKey));
    ASSERT_TRUE(eventually([&] { return loadedTracks() == 100; })) << loadedTracks();
    ASSERT_TRUE(eventually([&] {
        (void)page().pressKey(kEndKey);
        return loadedTracks() == kCatalogueSize;
    })) << loadedTracks();
    // The last page arrived after the last key press: one more reaches its end.
    ASSERT_TRUE(page().pressKey(kEndKey));
    ASSERT_TRUE(page().waitForText(trackName(kCatalogueSize - 1)));
    screenshot("track-list-scrolled-to-the-end");

    // A search narrows the list with one request, a second after the typing.
    auto requestsBefore = server->countRequests("POST", "/api/tracks");
    ASSERT_TRUE(page().type(Locator::placeholder("Search for tracks..."), "moonlit"));
    ASSERT_TRUE(eventually([&] { return loadedTracks() == 1; })) << loadedTracks();
    ASSERT_TRUE(page().waitForText("Moonlit Harbour"));
    EXPECT_EQ(server->countRequests("POST", "/api/tracks"), requestsBefore + 1);

    // Back to the whole catalogue: the panel shows its first track.
    ASSERT_TRUE(page().click(Locator::placeholder("Search for tracks...")));
    for (std::size_t i = 0; i < std::string_view("moonlit").size(); ++i)
        ASSERT_TRUE(page().pressKey(Key::Backspace));
    ASSERT_TRUE(eventually([&] { return loadedTracks() == 50; })) << loadedTracks();

    // A click on a row that is not on this machine: its percentage rises,
    // the panel shows the download, then the track plays.
    auto body = page().evaluate("return getComputedStyle(document.body).backgroundColor;");
    ASSERT_TRUE(body);
    ASSERT_TRUE(page().evaluate(kWatchDownloadScript));
    ASSERT_TRUE(page().click(Locator::text(trackName(0))));
    ASSERT_TRUE(page().find(Locator::button("Stop"))) << page().shownText().value_or("");
    for (auto name : {"Previous Track", "Next Track"})
        EXPECT_TRUE(page().find(Locator::button(name)));
    ASSERT_TRUE(page().waitForText("Playing level 0 of 2"));
    auto seen = page().evaluate("return window.__seen;");
    ASSERT_TRUE(seen);
    EXPECT_TRUE(seen->value("panelDownloading", false)) << seen->dump();
    auto percents = (*seen)["percents"];
    ASSERT_FALSE(percents.empty()) << seen->dump();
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
    auto quiet = audioTail(audioFile, fileSize(audioFile) + kBytesPerSecond / 4);
    ASSERT_FALSE(quiet.empty()) << "no audio written to " << audioFile;
    const double level0 = demogen::fixtureStemFrequency(0, 0);
    const double level1 = demogen::fixtureStemFrequency(1, 0);
    EXPECT_GT(tonePower(quiet, level0), 10 * tonePower(quiet, level1));
    {
        TickSender ramp(std::stoi(sdkPort->get<std::string>()), [&] { return gaugeLabel() == "Playing level 1 of 2"; });
        ASSERT_TRUE(eventually([&] { return gaugeLabel() == "Playing level 1 of 2"; })) << gaugeLabel();
        ASSERT_TRUE(eventually([&] { return plotLevel() == 1; })) << plotLevel();
        auto fill = page().evaluate("return document.querySelector('.level-gauge__fill').dataset.percent;");
        ASSERT_TRUE(fill);
        EXPECT_EQ(*fill, "100");
        // The crossfade takes about a second; two seconds of output later
        // the level-1 stem sounds alone.
        auto loud = audioTail(audioFile, fileSize(audioFile) + 2 * kBytesPerSecond);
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
