// Level changes on the musical grid: where the grid points fall, and how a
// waiting change behaves in the player.
#include <gtest/gtest.h>

#include <functional>

#include "support/test_home.h"
#include "tests/mtplayer/fixtures.h"
#include "utilities/mtplayer/musical_grid.h"
#include "utilities/mtplayer/offline_render.h"

namespace sonavell::mtplayer {
namespace {

zevracore::Config timed(int64_t tempo, std::vector<int64_t> signature, int64_t transitionBar)
{
    zevracore::Config config;
    config.Tempo = tempo;
    config.Signature = std::move(signature);
    config.TransitionBar = transitionBar;
    return config;
}

TEST(MusicalGrid, GridPointsFallOnTheFirstFrameAtOrAfterTheirExactTime)
{
    struct Case {
        zevracore::Config config;
        LevelGrid grid;
        int64_t frame;
        std::optional<int64_t> expected;
    };
    auto common = timed(120, { 4, 4 }, 4); // beat 22050 frames, bar 88200, cycle 352800
    for (const auto& [config, grid, frame, expected] : std::vector<Case> {
             { common, LevelGrid::AtOnce, 1000, std::nullopt },
             { common, LevelGrid::Beat, 0, 0 },
             { common, LevelGrid::Beat, 1, 22050 },
             { common, LevelGrid::Beat, 22050, 22050 },
             { common, LevelGrid::Bar, 22051, 88200 },
             { common, LevelGrid::Bar, 88201, 176400 },
             { common, LevelGrid::Cycle, 88200, 352800 },
             { common, LevelGrid::Cycle, 352801, 705600 },
             // Eighth-note beats: a 6/8 bar is six eighths at 120 quarters a minute.
             { timed(120, { 6, 8 }, 2), LevelGrid::Beat, 1, 11025 },
             { timed(120, { 6, 8 }, 2), LevelGrid::Bar, 1, 66150 },
             { timed(120, { 6, 8 }, 2), LevelGrid::Cycle, 1, 132300 },
             // 119 BPM: bars of 88941.18 frames, each point rounded up on its own.
             { timed(119, { 4, 4 }, 4), LevelGrid::Bar, 88942, 88942 },
             { timed(119, { 4, 4 }, 4), LevelGrid::Bar, 88943, 177883 },
             // A signature without its note value counts quarters; a cycle of no bars is one bar.
             { timed(120, { 3 }, 0), LevelGrid::Bar, 1, 66150 },
             { timed(120, { 3 }, 0), LevelGrid::Cycle, 1, 66150 },
             // Untimed tracks change at once.
             { timed(0, { 4, 4 }, 4), LevelGrid::Bar, 1, std::nullopt },
             { timed(120, {}, 4), LevelGrid::Bar, 1, std::nullopt },
             { timed(120, { 0, 4 }, 4), LevelGrid::Bar, 1, std::nullopt },
             { timed(120, { 4, 0 }, 4), LevelGrid::Beat, 1, std::nullopt },
             { timed(INT64_MAX, { 4, 4 }, 4), LevelGrid::Beat, 1, std::nullopt },
             { timed(120, { 4, 4 }, INT64_MAX), LevelGrid::Cycle, 1, std::nullopt } }) {
        EXPECT_EQ(nextGridFrame(config, grid, frame), expected)
            << config.Tempo << " BPM, grid " << static_cast<int>(grid) << ", frame " << frame;
    }
}

constexpr int64_t kBar = 88200; // the fixtures' tracks: 120 BPM, 4/4

struct GridPlayer : ::testing::Test {
    std::unique_ptr<OfflineRenderer> renderer;

    void SetUp() override
    {
        testing::TrackSpec spec;
        for (double frequency : { 400.0, 1000.0, 1600.0 })
            spec.levels.push_back({ { .name = fmt::format("{}.ogg", frequency), .frequency = frequency, .frames = 44100 } });
        auto dir = sonavell::testing::makeTempDir("grid");
        auto config = testing::writeTrack(dir, spec);
        auto opened = OfflineRenderer::open(dir.string(), spec.trackId, config, 1);
        ASSERT_TRUE(opened) << opened.error().message();
        renderer = std::move(*opened);
        renderer->player().SetLevelGrid(LevelGrid::Bar);
    }

    // Renders whole buffers up to `frame` and returns the highest gain each
    // level reached on the way.
    std::vector<double> renderTo(int64_t frame)
    {
        std::vector<double> highest(3, kSilentGain);
        std::vector<int16_t> buffer(static_cast<size_t>(audio::kBufferFrames) * audio::kChannels);
        while (renderer->framesRendered() < frame) {
            renderer->render(buffer);
            auto gains = renderer->player().Gains();
            for (size_t k = 0; k < gains.size(); ++k)
                highest[k] = std::max(highest[k], gains[k][0]);
        }
        return highest;
    }
};

TEST_F(GridPlayer, AChangeWaitsForTheBarLineAndIsHeardOnlyFromThere)
{
    renderTo(kBar / 4);
    renderer->player().SetLevel(1);
    EXPECT_EQ(renderer->player().WaitingLevel(), 1);
    EXPECT_EQ(renderer->player().HeardLevel(), 0);

    auto before = renderTo(kBar - audio::kBufferFrames);
    EXPECT_EQ(before[1], kSilentGain) << "level 1 rose before the bar line";
    EXPECT_FALSE(renderer->player().Fading());

    renderTo(kBar + audio::kBufferFrames);
    EXPECT_TRUE(renderer->player().Fading());
    EXPECT_EQ(renderer->player().HeardLevel(), 1);
    EXPECT_EQ(renderer->player().WaitingLevel(), std::nullopt);
}

TEST_F(GridPlayer, ANewerRequestReplacesTheWaitingOneSoOneFadeGoesToIt)
{
    renderTo(kBar / 4);
    renderer->player().SetLevel(1);
    renderTo(kBar / 2);
    renderer->player().SetLevel(2);
    EXPECT_EQ(renderer->player().WaitingLevel(), 2);

    auto highest = renderTo(kBar + 2 * audio::kSampleRate);
    EXPECT_EQ(highest[1], kSilentGain) << "the replaced level faded in";
    EXPECT_EQ(renderer->player().Gains(), (std::vector<std::vector<double>> { { -1.0 }, { -1.0 }, { 0.0 } }));
    EXPECT_EQ(renderer->player().HeardLevel(), 2);
}

TEST_F(GridPlayer, AStopOrARequestBackToTheLevelHeardLeavesNoFadeBehind)
{
    struct Case {
        const char* name;
        std::function<void(MTPlayer&)> then;
    };
    for (const auto& [name, then] : std::vector<Case> {
             { "stop", [](MTPlayer& player) { player.Close(); } },
             { "back to level 0", [](MTPlayer& player) { player.SetLevel(0); } } }) {
        SetUp();
        renderTo(kBar / 4);
        renderer->player().SetLevel(2);
        then(renderer->player());
        EXPECT_EQ(renderer->player().WaitingLevel(), std::nullopt) << name;

        auto highest = renderTo(kBar + audio::kSampleRate);
        EXPECT_EQ(highest[2], kSilentGain) << name;
        EXPECT_FALSE(renderer->player().Fading()) << name;
        EXPECT_EQ(renderer->player().HeardLevel(), 0) << name;
    }
}

} // namespace
} // namespace sonavell::mtplayer
