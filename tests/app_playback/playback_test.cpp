// Playback control through the App's bound methods: level events, stopping,
// refused tracks, a package that fails to load, and SDK ticks that raise the
// level and are heard in the written audio.

#include "app_fixture.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numbers>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace sonavell::testing {
namespace {

using nlohmann::json;

TEST(TrackerTiming, FollowsTempoSignatureAndReactionTime)
{
    struct Case {
        std::int64_t tempo;
        std::vector<std::int64_t> signature;
        std::int64_t reactionTimeMs;
        std::int64_t tickMs;
        std::int64_t ticksPerCycle;
    };
    const Case cases[] = {
        {120, {4, 4}, 4000, 125, 64},  // 2 bars of 16 sixteenths, twice
        {120, {4, 4}, 0, 125, 32},     // shorter than a bar: one bar
        {120, {4, 4}, 1999, 125, 32},
        {120, {3, 4}, 3000, 94, 48},   // 12 sixteenths in a 1.5 s bar, 2 bars
        {240, {4, 4}, 0, 63, 32},      // 62.5 ms rounds up
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(fmt::format("tempo {} beats {} reaction {}", c.tempo, c.signature[0], c.reactionTimeMs));
        zevracore::Config config;
        config.Tempo = c.tempo;
        config.Signature = c.signature;
        config.FileNamesSorted = {{"a.ogg"}, {"b.ogg"}, {"c.ogg"}};
        auto timing = app::trackerTimingFor(config, c.reactionTimeMs);
        ASSERT_TRUE(timing) << timing.error().message();
        EXPECT_EQ(timing->tickDurationMs, c.tickMs);
        EXPECT_EQ(timing->ticksPerCycle, c.ticksPerCycle);
        EXPECT_EQ(timing->maxLevel, 3);
    }
}

TEST(TrackerTiming, RefusesConfigurationsThatCannotBeTimed)
{
    struct Case {
        const char* name;
        std::int64_t tempo;
        std::vector<std::int64_t> signature;
        std::int64_t reactionTimeMs;
    };
    const Case cases[] = {
        {"no tempo", 0, {4, 4}, 4000},
        {"no signature", 120, {}, 4000},
        {"no beats", 120, {0, 4}, 4000},
        {"a window too long to hold", 120, {4, 4}, std::int64_t{1} << 40},
        {"a tick that rounds to nothing", 1'000'000, {4, 4}, 0},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        zevracore::Config config;
        config.Tempo = c.tempo;
        config.Signature = c.signature;
        EXPECT_FALSE(app::trackerTimingFor(config, c.reactionTimeMs));
    }
}

class PlaybackTest : public AppHarness { };

TEST_F(PlaybackTest, PlayReportsLevelsEveryTenthOfASecondAndStopSendsAFinalZero)
{
    package("t1", {.stemsPerLevel = {1, 1, 1}});
    startApp();

    auto started = std::chrono::steady_clock::now();
    call("Play", json::array({"t1", 4000, 0.0, 0.0}));
    EXPECT_EQ(call("GetStatus"), (json{{"isPlaying", true}, {"currentTrackId", "t1"}}));
    ASSERT_TRUE(shell.waitForEvents("levelUpdate", 6));
    // Two at once, then one per 100 ms: a reporter that does not wait would
    // have sent these in a moment.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(300));
    for (auto const& update : levelUpdates())
        EXPECT_EQ(update, (json{{"currentLevel", 0}, {"requestedLevel", 0}, {"maxLevel", 3}}));

    auto dt = app->playback().tracker();
    EXPECT_EQ(dt->TickDurationMs(), 125);
    EXPECT_EQ(dt->TicksPerCycle(), 64);
    EXPECT_EQ(dt->MaxLevel(), 3);
    EXPECT_DOUBLE_EQ(dt->AccelerationFactor(), 0.2);
    EXPECT_DOUBLE_EQ(dt->DecelerationFactor(), -0.2);

    call("Stop");
    // Stop returns after the reporter's last update.
    auto updates = levelUpdates();
    EXPECT_EQ(updates.back(), (json{{"currentLevel", 0}, {"requestedLevel", 0}, {"maxLevel", 0}}));
    EXPECT_EQ(call("GetStatus"), (json{{"isPlaying", false}, {"currentTrackId", "t1"}}));
    EXPECT_EQ(call("GetLevel"), (json{{"level", 0}}));
    // A stop with nothing playing changes nothing and returns.
    call("Stop");
    EXPECT_FALSE(app->playback().isPlaying());
}

TEST_F(PlaybackTest, AHiddenWindowGetsNoLevelReportsUntilItShowsButStillHearsTheStop)
{
    package("t1", {.stemsPerLevel = {1, 1}});
    startApp();
    auto count = [&](std::string_view name) {
        auto events = shell.events();
        return static_cast<std::size_t>(std::count_if(events.begin(), events.end(), [&](auto const& e) { return e.name == name; }));
    };

    call("Play", json::array({"t1", 0, 0.0, 0.0}));
    ASSERT_TRUE(shell.waitForEvents("levelUpdate", 2));
    shell.setPageVisibility(PageVisibility::Hidden);
    // The tracker's ticks go on, a report each, and serve as the clock: a
    // second of them and more while the window is hidden.
    auto levelsWhenHidden = count("levelUpdate");
    ASSERT_TRUE(shell.waitForEvents("activityUpdate", count("activityUpdate") + 10));
    // One report may have been on its way as the window went.
    EXPECT_LE(count("levelUpdate"), levelsWhenHidden + 1);

    shell.setPageVisibility(PageVisibility::Shown);
    ASSERT_TRUE(shell.waitForEvents("levelUpdate", count("levelUpdate") + 3));

    shell.setPageVisibility(PageVisibility::Hidden);
    call("Stop");
    EXPECT_EQ(levelUpdates().back(), (json{{"currentLevel", 0}, {"requestedLevel", 0}, {"maxLevel", 0}}));
}

TEST_F(PlaybackTest, PlayWhilePlayingReplacesTheTrackAndItsOnlyReporter)
{
    package("two", {.stemsPerLevel = {1, 1}});
    package("three", {.stemsPerLevel = {1, 1, 1}});
    startApp();

    call("Play", json::array({"two", 0, 0.5, -0.5}));
    ASSERT_TRUE(shell.waitForEvents("levelUpdate", 3));
    auto firstPlayer = app->playback().player();
    call("Play", json::array({"three", 0, 0.5, -0.5}));
    EXPECT_NE(app->playback().player(), firstPlayer);
    auto before = levelUpdates().size();
    ASSERT_TRUE(shell.waitForEvents("levelUpdate", before + 5));
    call("Stop");

    // Once the new track reports, the old reporter never speaks again.
    auto updates = levelUpdates();
    auto firstOfNew = std::find_if(updates.begin(), updates.end(), [](auto const& u) { return u["maxLevel"] == 3; });
    ASSERT_NE(firstOfNew, updates.end());
    for (auto it = firstOfNew; it != updates.end() - 1; ++it)
        EXPECT_EQ(*it, (json{{"currentLevel", 0}, {"requestedLevel", 0}, {"maxLevel", 3}}));
    EXPECT_EQ(updates.back(), (json{{"currentLevel", 0}, {"requestedLevel", 0}, {"maxLevel", 0}}));
    EXPECT_DOUBLE_EQ(app->playback().tracker()->AccelerationFactor(), 0.5);
    EXPECT_EQ(call("GetStatus"), (json{{"isPlaying", false}, {"currentTrackId", "three"}}));
}

TEST_F(PlaybackTest, RefusedTracksLogWhyAndLeaveNothingPlaying)
{
    package("untimeable", {.tempo = 0});
    fs::create_directories(home / ".sonavell");
    package("t1");
    fs::copy_file(dataFolder() / "t1.zevra", home / ".sonavell" / "outside.zevra");
    startApp();

    struct Case {
        const char* trackId;
        const char* logPrefix;
    };
    const Case cases[] = {
        {"missing", "error loading track: "},
        {"../outside", "error loading track: invalid track id"},
        {"", "error loading track: invalid track id"},
        {"untimeable", "error timing track: "},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.trackId);
        call("Play", json::array({c.trackId, 4000, 0.0, 0.0}));
        EXPECT_FALSE(app->playback().isPlaying());
        EXPECT_TRUE(errorLogged([&](auto const& line) { return line.starts_with(c.logPrefix); }));
    }
    EXPECT_TRUE(levelUpdates().empty());
    EXPECT_EQ(call("GetStatus"), (json{{"isPlaying", false}, {"currentTrackId", ""}}));
}

TEST_F(PlaybackTest, AStemMissingFromThePackageIsReportedAfterPlayReturns)
{
    package("broken", {.stemsPerLevel = {1, 2}, .missingFromAudio = {"L1S1.ogg"}});
    startApp();

    call("Play", json::array({"broken", 4000, 0.0, 0.0}));
    EXPECT_TRUE(app->playback().isPlaying());
    ASSERT_TRUE(shell.waitForEvents("panic:occurred", 1));
    ASSERT_TRUE(eventually([&] {
        return errorLogged([](auto const& line) {
            return line.starts_with("error validating track: ") && line.find("failed to get file") != std::string::npos
                && line.find("L1S1.ogg") != std::string::npos;
        });
    })) << fmt::format("{}", fmt::join(shell.errorLines(), "\n"));
    // The track stays "playing" (silent) until the next Stop.
    EXPECT_TRUE(app->playback().isPlaying());
    call("Stop");
    EXPECT_FALSE(app->playback().isPlaying());
}

TEST_F(PlaybackTest, WithoutADataFolderPlaybackAnswersWithoutEffect)
{
    fs::create_directories(home / ".sonavell");
    std::ofstream(home / ".sonavell" / "data") << "a file where the folder belongs";
    startApp();
    ASSERT_FALSE(app->playListDir.load());

    call("Play", json::array({"t1", 4000, 0.0, 0.0}));
    EXPECT_FALSE(app->playback().isPlaying());
    EXPECT_EQ(call("GetLevel"), (json{{"level", 0}}));
    call("SendLevelUpdate");
    call("Stop");
    EXPECT_TRUE(levelUpdates().empty());

    // No input processor takes ticks: the request answers at once instead of hanging.
    auto reply = sdkClient().Get("/sdk/tick/5");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 503);
}

// Goertzel power of one frequency in the left channel of interleaved S16 stereo.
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

std::uintmax_t audioBytesSoFar()
{
    std::error_code error;
    auto size = fs::file_size(diskAudioFile(), error);
    return error ? 0 : size;
}

// The last `frames` frames written, once the file holds at least `minBytes`.
std::vector<int16_t> audioTail(std::uintmax_t minBytes, std::size_t frames)
{
    std::vector<int16_t> samples;
    if (!eventually([&] { return fs::exists(diskAudioFile()) && fs::file_size(diskAudioFile()) >= minBytes; }))
        return samples;
    std::ifstream file(diskAudioFile(), std::ios::binary);
    auto bytes = frames * 4;
    file.seekg(static_cast<std::streamoff>((fs::file_size(diskAudioFile()) / 4) * 4 - bytes));
    samples.resize(frames * 2);
    file.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(bytes));
    return samples;
}

// Sends ever larger tick amounts to the SDK route, every 10 ms, until
// `risen` holds; then keeps sending the last amount (steady activity keeps a
// level) until destroyed.
class TickSender {
public:
    TickSender(int port, std::function<bool()> risen)
        : m_thread([this, port, risen = std::move(risen)](std::stop_token stop) {
            httplib::Client client("127.0.0.1", port);
            client.set_read_timeout(30, 0);
            int amount = 1;
            while (!stop.stop_requested()) {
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

TEST_F(PlaybackTest, RisingSdkTicksRaiseTheLevelOnlyWithSdkInputOnAndTheMixFollows)
{
    // 240 BPM: 63 ms ticks, a comparison every 16 ticks (about a second).
    auto fixture = package("tones", {.tempo = 240, .stemsPerLevel = {1, 1}, .secondsPerStem = 2.0});
    startApp();
    call("Play", json::array({"tones", 0, 0.0, 0.0}));
    auto player = app->playback().player();
    ASSERT_TRUE(eventually([&] { return player->Gains().size() == 2 && !player->Gains()[1].empty(); }));

    const double level0 = demogen::fixtureStemFrequency(0, 0);
    const double level1 = demogen::fixtureStemFrequency(1, 0);
    constexpr std::size_t kAnalysedFrames = 8192;
    constexpr std::uintmax_t kBytesPerSecond = 44100 * 4;

    // SDK input is off after start-up: two and a half comparisons' worth of
    // rising ticks change nothing.
    const int port = std::stoi(config::GetSDKServerPort());
    auto risen = [&] { return app->playback().tracker()->GetLevel() > 0; };
    {
        TickSender ignored(port, [] { return false; });
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2500);
        while (std::chrono::steady_clock::now() < until && !risen())
            std::this_thread::sleep_for(kPollInterval);
        EXPECT_EQ(ignored.failures(), 0);
    }
    EXPECT_EQ(call("GetLevel")["level"], 0);
    auto before = audioTail(audioBytesSoFar() + kBytesPerSecond / 4, kAnalysedFrames);
    ASSERT_FALSE(before.empty());
    EXPECT_GT(tonePower(before, level0), 10 * tonePower(before, level1));

    call("SetSDKInputEnabled", json::array({true}));
    EXPECT_EQ(call("GetInputSourcesStatus"), (json{{"keyboard", true}, {"mouse", true}, {"sdk", true}}));
    TickSender counted(port, risen);
    ASSERT_TRUE(eventually(risen));
    EXPECT_EQ(app->playback().tracker()->GetLevel(), 1);

    // The crossfade ends with the level-1 stem alone (gain 0 is full, -1
    // silent), and that is what is written.
    ASSERT_TRUE(eventually([&] {
        auto gains = player->Gains();
        return !player->Fading() && gains[1][0] > -0.01 && gains[0][0] < -0.99;
    })) << fmt::format("gains {} fading {}", player->Gains(), player->Fading());
    auto after = audioTail(audioBytesSoFar() + kBytesPerSecond / 2, kAnalysedFrames);
    ASSERT_FALSE(after.empty());
    EXPECT_GT(tonePower(after, level1), 10 * tonePower(after, level0));
    EXPECT_EQ(counted.failures(), 0);
    call("Stop");
}

// Every sample written to the disk driver's file from byte `from` on.
std::vector<int16_t> audioFrom(std::uintmax_t from)
{
    std::ifstream file(diskAudioFile(), std::ios::binary);
    auto to = (fs::file_size(diskAudioFile()) / 4) * 4;
    std::vector<int16_t> samples(to > from ? (to - from) / 2 : 0);
    file.seekg(static_cast<std::streamoff>(from));
    file.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 2));
    return samples;
}

// Amplitude of `frequency` in each 0.1 s of interleaved S16 stereo.
std::vector<double> toneLevels(const std::vector<int16_t>& samples, double frequency)
{
    constexpr std::size_t kWindowSamples = 4410 * 2;
    std::vector<double> levels;
    for (std::size_t at = 0; at + kWindowSamples <= samples.size(); at += kWindowSamples) {
        std::vector<int16_t> window(samples.begin() + static_cast<std::ptrdiff_t>(at),
            samples.begin() + static_cast<std::ptrdiff_t>(at + kWindowSamples));
        levels.push_back(2 * std::sqrt(tonePower(window, frequency)) / 4410);
    }
    return levels;
}

TEST_F(PlaybackTest, ANewTrackCrossfadesWithTheOldForTheChosenTimeThenSoundsAlone)
{
    // Tones whole in every 0.1 s window: 220 Hz and 330 Hz.
    package("first", {.stemsPerLevel = {1}, .secondsPerStem = 2.0});
    package("second", {.stemsPerLevel = {1}, .secondsPerStem = 2.0, .frequencyFactor = 1.5});
    const double firstTone = demogen::fixtureStemFrequency(0, 0);
    const double secondTone = firstTone * 1.5;
    startApp();
    call("SetPlaybackSettings", json::array({"now", 3}));

    auto start = audioBytesSoFar();
    call("Play", json::array({"first", 0, 0.0, 0.0}));
    auto first = app->playback().player();
    ASSERT_TRUE(eventually([&] { return first->Position() > 44100; }));
    call("Play", json::array({"second", 0, 0.0, 0.0}));
    // The page, the tracker and the status follow the new track at once.
    EXPECT_EQ(call("GetStatus"), (json{{"isPlaying", true}, {"currentTrackId", "second"}}));
    auto second = app->playback().player();
    EXPECT_NE(second, first);

    // The old track stops by itself when it has faded out.
    ASSERT_TRUE(eventually([&] { return first->Position() == 0; }));
    ASSERT_TRUE(eventually([&] { return audioBytesSoFar() > start + 44100 * 4 * 8; }));
    call("Stop");
    auto written = audioFrom(start);
    auto levelsOfFirst = toneLevels(written, firstTone);
    auto levelsOfSecond = toneLevels(written, secondTone);
    double full = *std::max_element(levelsOfFirst.begin(), levelsOfFirst.end());
    ASSERT_GT(full, 0.05);

    // From the first window where the new track is heard to the last where
    // the old one still is: the crossfade, within a window at either end.
    // The search starts once the old track sounds in full (the window of its
    // own start spreads over every frequency).
    auto heard = [&](double level) { return level > 0.01 * full; };
    auto settled = std::find_if(levelsOfFirst.begin(), levelsOfFirst.end(), [&](double level) { return level > 0.9 * full; })
        - levelsOfFirst.begin();
    auto firstOfSecond = std::find_if(levelsOfSecond.begin() + settled, levelsOfSecond.end(), heard) - levelsOfSecond.begin();
    auto lastOfFirst = levelsOfFirst.rend() - std::find_if(levelsOfFirst.rbegin(), levelsOfFirst.rend(), heard) - 1;
    double overlapSeconds = static_cast<double>(lastOfFirst - firstOfSecond + 1) / 10;
    EXPECT_NEAR(overlapSeconds, 3.0, 0.25) << "windows " << firstOfSecond << " to " << lastOfFirst;
    ASSERT_LT(lastOfFirst + 10, static_cast<std::ptrdiff_t>(levelsOfSecond.size())) << "too little written after the crossfade";
    for (auto window = lastOfFirst + 1; window < static_cast<std::ptrdiff_t>(levelsOfSecond.size()) - 2; ++window)
        EXPECT_GT(levelsOfSecond[static_cast<std::size_t>(window)], 0.9 * full) << "the new track at window " << window;
    EXPECT_EQ(second->Position(), 0) << "Stop left the new track playing";
}

TEST_F(PlaybackTest, AThirdTrackDuringACrossfadeEndsTheOldestAtOnceAndStopEndsBoth)
{
    for (auto const* id : {"one", "two", "three"})
        package(id, {.stemsPerLevel = {1}, .secondsPerStem = 2.0});
    startApp();
    call("SetPlaybackSettings", json::array({"bar", 12}));
    call("Play", json::array({"one", 0, 0.0, 0.0}));
    auto one = app->playback().player();
    ASSERT_TRUE(eventually([&] { return one->Entered(); }));
    call("Play", json::array({"two", 0, 0.0, 0.0}));
    auto two = app->playback().player();
    ASSERT_TRUE(eventually([&] { return two->Position() > 0; })) << "the second track never started";

    call("Play", json::array({"three", 0, 0.0, 0.0}));
    EXPECT_EQ(one->Position(), 0) << "the oldest track still sounds";
    EXPECT_GT(two->Position(), 0);
    auto three = app->playback().player();
    EXPECT_EQ(call("GetStatus"), (json{{"isPlaying", true}, {"currentTrackId", "three"}}));

    call("Stop");
    EXPECT_EQ(two->Position(), 0);
    EXPECT_EQ(three->Position(), 0);
    EXPECT_FALSE(app->playback().isPlaying());
}

TEST_F(PlaybackTest, PlaybackSettingsOutsideTheirChoicesAreRefused)
{
    startApp();
    for (auto const& arguments : {json::array({"sometimes", 0}), json::array({"bar", -1}), json::array({"bar", 13}),
             json::array({"Bar", 0})})
        EXPECT_FALSE(methods.dispatch("SetPlaybackSettings", arguments)) << arguments;
    for (auto const& arguments : {json::array({"now", 0}), json::array({"beat", 1}), json::array({"cycle", 12})})
        EXPECT_TRUE(methods.dispatch("SetPlaybackSettings", arguments)) << arguments;
}

TEST_F(PlaybackTest, ALevelWaitingForTheCycleIsReportedAsRequestedUntilItIsHeard)
{
    // 240 BPM: a comparison about every second, so the level rises within
    // the first seconds of a cycle of 8 one-second bars.
    package("tones", {.tempo = 240, .transitionBar = 8, .stemsPerLevel = {1, 1}, .secondsPerStem = 2.0});
    startApp();
    call("SetPlaybackSettings", json::array({"cycle", 0}));
    call("Play", json::array({"tones", 0, 0.0, 0.0}));
    auto player = app->playback().player();
    auto dt = app->playback().tracker();
    // Rising activity until the level rises, then steady activity keeps it.
    std::jthread activity([dt](std::stop_token stop) {
        for (std::int64_t amount = 1; !stop.stop_requested(); amount += dt->GetLevel() == 0 ? 1 : 0) {
            dt->ReceiveValue(amount);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    ASSERT_TRUE(eventually([&] { return dt->GetLevel() == 1; }));
    EXPECT_EQ(player->WaitingLevel(), 1);
    EXPECT_EQ(player->HeardLevel(), 0);
    ASSERT_TRUE(eventually([&] { return player->HeardLevel() == 1; }));
    EXPECT_GE(player->Position(), 8 * 44100) << "the change did not wait for the end of the first cycle";
    ASSERT_TRUE(eventually([&] { return levelUpdates().back()["currentLevel"] == 1; }));
    call("Stop");

    auto updates = levelUpdates();
    auto waiting = std::find(updates.begin(), updates.end(), json{{"currentLevel", 0}, {"requestedLevel", 1}, {"maxLevel", 2}});
    ASSERT_NE(waiting, updates.end()) << "no update showed the level waiting";
    auto heard = std::find(waiting, updates.end(), json{{"currentLevel", 1}, {"requestedLevel", 1}, {"maxLevel", 2}});
    EXPECT_NE(heard, updates.end());
    // The plot's ticks tell the two apart the same way.
    bool tickWhileWaiting = false;
    for (auto const& event : shell.events())
        if (event.name == "activityUpdate" && event.value && (*event.value)["level"] == 1 && (*event.value)["heardLevel"] == 0)
            tickWhileWaiting = true;
    EXPECT_TRUE(tickWhileWaiting);
}

TEST_F(PlaybackTest, EachTrackerTickReachesThePageAsActivityUntilStop)
{
    // 240 BPM: 63 ms ticks, a comparison every 16 ticks (about a second).
    package("tones", {.tempo = 240, .stemsPerLevel = {1, 1, 1}, .secondsPerStem = 2.0});
    startApp();
    call("SetSDKInputEnabled", json::array({true}));
    call("Play", json::array({"tones", 0, 0.0, 0.0}));

    auto activity = [&] {
        std::vector<json> updates;
        for (auto const& event : shell.events())
            if (event.name == "activityUpdate" && event.value)
                updates.push_back(*event.value);
        return updates;
    };
    auto risen = [&] { return app->playback().tracker()->GetLevel() > 0; };
    {
        TickSender sender(std::stoi(config::GetSDKServerPort()), risen);
        ASSERT_TRUE(eventually([&] {
            for (auto const& update : activity())
                if (update.value("level", 0) > 0 && update.contains("slope"))
                    return true;
            return false;
        }));
    }
    call("Stop");
    auto updates = activity();

    std::int64_t counted = 0;
    int compared = 0;
    for (auto const& update : updates) {
        EXPECT_EQ(update["maxLevel"], 3);
        counted += update["count"].get<std::int64_t>();
        if (update.contains("slope")) {
            ++compared;
            EXPECT_TRUE(update["slope"].is_null() || update["slope"].is_number());
        }
    }
    EXPECT_GT(counted, 0);
    // Only one tick in sixteen compares the window.
    EXPECT_GE(compared, 1);
    EXPECT_LT(compared * 8, static_cast<int>(updates.size()));

    // Stop ends the tracker's task: no tick is reported after it returns.
    ASSERT_FALSE(shell.waitForEvents("activityUpdate", updates.size() + 1, std::chrono::milliseconds(300)));
}

} // namespace
} // namespace sonavell::testing
