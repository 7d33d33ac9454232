// The player's behaviour, observed in its rendered output: the same mixer the
// device uses, with fades on rendered sample time, so no sound card is needed.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "support/test_home.h"
#include "tests/mtplayer/fixtures.h"
#include "utilities/mtplayer/offline_render.h"

namespace sonavell::mtplayer {
namespace {

using testing::StemSpec;
using testing::TrackSpec;

constexpr double kQuiet = 0.005; // a silent stem's residue, relative to full scale
constexpr double kHeard = 0.1;   // a sounding stem at amplitude 0.3

std::vector<int16_t> renderSeconds(OfflineRenderer& renderer, double seconds)
{
    std::vector<int16_t> out(static_cast<size_t>(seconds * audio::kSampleRate) * audio::kChannels);
    renderer.render(out);
    return out;
}

std::unique_ptr<OfflineRenderer> openTrack(const TrackSpec& spec, std::optional<uint64_t> seed = 1)
{
    auto dir = sonavell::testing::makeTempDir("render");
    auto config = testing::writeTrack(dir, spec);
    auto renderer = OfflineRenderer::open(dir.string(), spec.trackId, config, seed);
    EXPECT_TRUE(renderer.has_value()) << renderer.error().message();
    return renderer ? std::move(*renderer) : nullptr;
}

// Levels of `stems` stems each, every stem its own frequency.
TrackSpec grid(int levels, int stems)
{
    TrackSpec spec;
    for (int k = 0; k < levels; ++k) {
        auto& level = spec.levels.emplace_back();
        for (int i = 0; i < stems; ++i)
            level.push_back({ .name = fmt::format("l{}s{}.ogg", k, i), .frequency = 300.0 + 220.0 * (k * stems + i), .frames = 22050 });
    }
    return spec;
}

int countGain(const std::vector<std::vector<double>>& gains, double gain)
{
    int count = 0;
    for (const auto& level : gains)
        count += static_cast<int>(std::count(level.begin(), level.end(), gain));
    return count;
}

TEST(PlayerRender, OnlyTheFirstStemOfLevelZeroSoundsAtStart)
{
    for (int stemsAtLevelZero : { 1, 2, 3 }) {
        TrackSpec spec = grid(2, 1);
        for (int i = 1; i < stemsAtLevelZero; ++i)
            spec.levels[0].push_back({ .name = fmt::format("extra{}.ogg", i), .frequency = 1500.0 + 250.0 * i, .frames = 22050 });
        auto renderer = openTrack(spec);
        ASSERT_TRUE(renderer);

        auto gains = renderer->player().Gains();
        ASSERT_EQ(gains.size(), 2u);
        EXPECT_EQ(gains[0][0], kFullGain);
        EXPECT_EQ(countGain(gains, kSilentGain), stemsAtLevelZero) << stemsAtLevelZero << " stems at level 0";

        auto out = renderSeconds(*renderer, 0.25);
        for (size_t k = 0; k < spec.levels.size(); ++k)
            for (size_t i = 0; i < spec.levels[k].size(); ++i) {
                double level = testing::toneLevel(out, spec.levels[k][i].frequency);
                if (k == 0 && i == 0)
                    EXPECT_GT(level, kHeard);
                else
                    EXPECT_LT(level, kQuiet) << "stem " << k << "/" << i << " with " << stemsAtLevelZero << " at level 0";
            }
    }
}

TEST(PlayerRender, LevelChangeEndsWithOneStemOfTheLevelFullAndAllOthersSilent)
{
    std::set<size_t> drawn;
    for (uint64_t seed = 1; seed <= 8; ++seed) {
        TrackSpec spec = grid(3, 2);
        auto renderer = openTrack(spec, seed);
        ASSERT_TRUE(renderer);
        renderSeconds(*renderer, 0.1);
        renderer->player().SetLevel(2);
        auto fading = renderSeconds(*renderer, 1.2);
        EXPECT_FALSE(renderer->player().Fading());

        auto gains = renderer->player().Gains();
        ASSERT_EQ(gains.size(), 3u);
        EXPECT_EQ(countGain(gains, kFullGain), 1);
        EXPECT_EQ(countGain(gains, kSilentGain), 5);
        auto full = std::find(gains[2].begin(), gains[2].end(), kFullGain);
        ASSERT_NE(full, gains[2].end()) << "the full stem is not at level 2";
        size_t chosen = static_cast<size_t>(full - gains[2].begin());
        drawn.insert(chosen);

        auto after = renderSeconds(*renderer, 0.2);
        EXPECT_GT(testing::toneLevel(after, spec.levels[2][chosen].frequency), kHeard);
        EXPECT_LT(testing::toneLevel(after, spec.levels[0][0].frequency), kQuiet);
    }
    EXPECT_EQ(drawn.size(), 2u) << "eight seeds always drew the same stem";
}

TEST(PlayerRender, OutOfRangeAndRepeatedLevelRequestsLeaveTheMixAlone)
{
    auto renderer = openTrack(grid(2, 1));
    ASSERT_TRUE(renderer);
    for (int64_t level : { -1, 2, 99 })
        renderer->player().SetLevel(level);
    renderSeconds(*renderer, 0.3);
    EXPECT_FALSE(renderer->player().Fading());
    EXPECT_EQ(renderer->player().Gains(), (std::vector<std::vector<double>> { { 0.0 }, { -1.0 } }));
}

// Every stem keeps running while silent and loops on its own length: the
// output equals each stem's own decoding repeated from frame 0.
TEST(PlayerRender, StemsOfDifferentLengthsLoopSampleExactlyInLockstep)
{
    TrackSpec spec;
    spec.levels = { { { .name = "a.ogg", .frequency = 441.0, .frames = 10007 } },
        { { .name = "b.ogg", .frequency = 661.5, .frames = 7919 } } };
    auto dir = sonavell::testing::makeTempDir("loop");
    auto config = testing::writeTrack(dir, spec);
    auto renderer = OfflineRenderer::open(dir.string(), spec.trackId, config, 1);
    ASSERT_TRUE(renderer) << renderer.error().message();

    auto decodedA = testing::decodeStem(testing::encodeStem(spec.levels[0][0]));
    auto decodedB = testing::decodeStem(testing::encodeStem(spec.levels[1][0]));
    ASSERT_EQ(decodedA[0].size(), 10007u);
    ASSERT_EQ(decodedB[0].size(), 7919u);
    auto expected = [](const std::vector<std::vector<float>>& stem, size_t frame, int channel) {
        float sample = stem[channel][frame % stem[channel].size()];
        return static_cast<int16_t>(std::clamp(sample, -1.0f, 1.0f) * 32767.0f);
    };

    auto first = renderSeconds(**renderer, 1.0);
    size_t frames = first.size() / 2;
    for (size_t f = 0; f < frames; ++f)
        for (int c = 0; c < 2; ++c)
            ASSERT_EQ(first[2 * f + c], expected(decodedA, f, c)) << "frame " << f;

    (*renderer)->player().SetLevel(1);
    auto fade = renderSeconds(**renderer, 1.5);
    ASSERT_FALSE((*renderer)->player().Fading());
    auto settled = renderSeconds(**renderer, 1.0);
    size_t offset = frames + fade.size() / 2;
    for (size_t f = 0; f < settled.size() / 2; ++f)
        for (int c = 0; c < 2; ++c)
            ASSERT_EQ(settled[2 * f + c], expected(decodedB, offset + f, c)) << "frame " << offset + f;
}

// The level each stem of a render script is heard at decides nothing: stems
// that rest must give the very samples that decoding them all the time gives.
TEST(PlayerRender, RestingSilentStemsLeavesTheMixBitIdenticalToDecodingEveryStem)
{
    TrackSpec spec;
    spec.levels = { { { .name = "a.ogg", .frequency = 441.0, .frames = 10007 }, { .name = "b.ogg", .frequency = 500.0, .frames = 7919 } },
        { { .name = "c.ogg", .frequency = 620.0, .frames = 13001 }, { .name = "mono.ogg", .frequency = 700.0, .frames = 5003, .channels = 1 } },
        { { .name = "r48k.ogg", .frequency = 800.0, .frames = 8887, .sampleRate = 48000 }, { .name = "f.ogg", .frequency = 910.0, .frames = 11113 } } };
    auto dir = sonavell::testing::makeTempDir("rest");
    auto config = testing::writeTrack(dir, spec);

    // Level changes mid-fade, a repeated level, and long settled stretches.
    struct Step {
        double seconds;
        std::optional<int64_t> level;
    };
    const Step script[] = { { 2.0, 1 }, { 0.4, 2 }, { 1.5, 2 }, { 0.7, 0 }, { 3.0, 1 }, { 1.2, 0 }, { 0.05, 2 }, { 2.5, std::nullopt } };
    auto render = [&](SilentStems silent, std::vector<size_t>& decoding) {
        auto renderer = OfflineRenderer::open(dir.string(), spec.trackId, config, 9, silent);
        EXPECT_TRUE(renderer) << renderer.error().message();
        std::vector<int16_t> out;
        for (const Step& step : script) {
            auto part = renderSeconds(**renderer, step.seconds);
            out.insert(out.end(), part.begin(), part.end());
            if (!(*renderer)->player().Fading())
                decoding.push_back((*renderer)->player().DecodingStems());
            if (step.level)
                (*renderer)->player().SetLevel(*step.level);
        }
        return out;
    };
    std::vector<size_t> decodingAll, decodingHeard;
    auto reference = render(SilentStems::Decode, decodingAll);
    auto resting = render(SilentStems::Skip, decodingHeard);
    ASSERT_EQ(reference.size(), resting.size());
    auto mismatch = std::mismatch(reference.begin(), reference.end(), resting.begin());
    EXPECT_TRUE(mismatch.first == reference.end()) << "first difference at sample " << mismatch.first - reference.begin();

    // Settled, only the heard stem and the resampled one (which cannot be
    // sought) decode; the reference decodes all six throughout.
    ASSERT_GE(decodingHeard.size(), 4u);
    for (size_t count : decodingAll)
        EXPECT_EQ(count, 6u);
    for (size_t count : decodingHeard)
        EXPECT_TRUE(count == 1 || count == 2) << count;
}

TEST(PlayerRender, AStemFadedInAfterAMinuteOfSilenceStartsOnItsLockstepSample)
{
    TrackSpec spec;
    spec.levels = { { { .name = "a.ogg", .frequency = 441.0, .frames = 10007 } },
        { { .name = "b.ogg", .frequency = 661.5, .frames = 7919 } } };
    auto dir = sonavell::testing::makeTempDir("minute");
    auto config = testing::writeTrack(dir, spec);
    auto renderer = OfflineRenderer::open(dir.string(), spec.trackId, config, 1);
    ASSERT_TRUE(renderer) << renderer.error().message();

    auto silence = renderSeconds(**renderer, 61.0);
    EXPECT_EQ((*renderer)->player().DecodingStems(), 1u) << "the silent stem kept decoding";
    (*renderer)->player().SetLevel(1);
    EXPECT_EQ((*renderer)->player().DecodingStems(), 2u) << "the incoming stem was not woken before its fade";
    auto fade = renderSeconds(**renderer, 1.5);
    ASSERT_FALSE((*renderer)->player().Fading());
    auto settled = renderSeconds(**renderer, 1.0);
    EXPECT_EQ((*renderer)->player().DecodingStems(), 1u);

    auto decodedB = testing::decodeStem(testing::encodeStem(spec.levels[1][0]));
    ASSERT_EQ(decodedB[0].size(), 7919u);
    size_t offset = (silence.size() + fade.size()) / 2;
    for (size_t f = 0; f < settled.size() / 2; ++f)
        for (int c = 0; c < 2; ++c) {
            float sample = decodedB[c][(offset + f) % decodedB[c].size()];
            ASSERT_EQ(settled[2 * f + c], static_cast<int16_t>(std::clamp(sample, -1.0f, 1.0f) * 32767.0f)) << "frame " << offset + f;
        }
}

TEST(PlayerRender, IncomingStemStepsThroughEveryHundredthOnRenderedTime)
{
    TrackSpec spec = grid(2, 1);
    auto renderer = openTrack(spec);
    ASSERT_TRUE(renderer);
    renderer->player().SetLevel(1);
    std::vector<double> incoming;
    std::vector<int16_t> buffer(2 * 441); // one fade step per render
    for (int n = 0; n < 120; ++n) {
        renderer->render(buffer);
        incoming.push_back(renderer->player().Gains()[1][0]);
    }
    // One step per rendered 10 ms: -0.99, -0.98, ..., -0.01, then exactly 0.
    for (size_t n = 0; n < incoming.size(); ++n)
        EXPECT_EQ(incoming[n], n < 100 ? roundToDecimals(-1.0 + static_cast<double>(n + 1) / 100.0, 2) : 0.0) << "step " << n + 1;
    EXPECT_EQ(renderer->player().Gains()[0][0], kSilentGain);
}

TEST(PlayerRender, StemsInOtherFormatsPlayAtTheirTruePitch)
{
    struct Case {
        long sampleRate;
        int channels;
    };
    for (const auto& c : std::vector<Case> { { 48000, 1 }, { 22050, 2 }, { 44100, 1 } }) {
        TrackSpec spec;
        spec.levels = { { { .name = "odd.ogg", .frequency = 1000.0, .frames = c.sampleRate, .sampleRate = c.sampleRate, .channels = c.channels } } };
        auto renderer = openTrack(spec);
        ASSERT_TRUE(renderer);
        EXPECT_EQ(renderer->player().Format(), (AudioFormat { c.sampleRate, c.channels, 2 }));
        auto out = renderSeconds(*renderer, 1.5);
        std::span<const int16_t> steady(out.data() + 2 * 4410, out.size() - 2 * 4410);
        EXPECT_NEAR(testing::dominantFrequency(steady), 1000.0, 3.0) << c.sampleRate << " Hz, " << c.channels << " channels";
        EXPECT_GT(testing::toneLevel(steady, 1000.0), kHeard);
        for (size_t f = 0; f < steady.size() / 2; f += 97)
            ASSERT_EQ(steady[2 * f], steady[2 * f + 1]) << "channels differ at frame " << f;
    }
}

TEST(PlayerLoading, FailuresNameTheStepAndValidationNamesTheStem)
{
    auto dir = sonavell::testing::makeTempDir("broken");
    struct Case {
        std::string name;
        TrackSpec spec;
        std::string loadError;
        std::string validateError;
    };
    TrackSpec missing = grid(2, 2);
    missing.trackId = "missing";
    missing.levels[1][1].name = "ghost.ogg";
    missing.missing = { "ghost.ogg" };

    TrackSpec undecodable = grid(1, 2);
    undecodable.trackId = "undecodable";
    undecodable.levels[0][1].name = "junk.ogg";
    undecodable.missing = { "junk.ogg" };
    undecodable.raw = { { "junk.ogg", { 'n', 'o', 't', ' ', 'o', 'g', 'g' } } };

    TrackSpec empty;
    empty.trackId = "empty";
    empty.levels = { {}, { { .name = "x.ogg" } } };

    for (const auto& c : std::vector<Case> {
             { "missing", missing, "file not found", "failed to get file ghost.ogg (level 1, stem 1): file not found" },
             { "undecodable", undecodable, "vorbis: not a Vorbis stream",
                 "failed to decode audio file junk.ogg (level 0, stem 1): vorbis: not a Vorbis stream" },
             { "empty level 0", empty, "track has no stems at level 0", "" } }) {
        auto config = testing::writeTrack(dir, c.spec);
        auto renderer = OfflineRenderer::open(dir.string(), c.spec.trackId, config, 1);
        ASSERT_FALSE(renderer) << c.name;
        EXPECT_EQ(renderer.error().message(), c.loadError) << c.name;

        auto output = std::make_shared<audio::OfflineOutput>();
        auto player = MTPlayer::create({ .dir = dir.string(), .ostName = c.spec.trackId, .output = output });
        ASSERT_TRUE(player);
        (*player)->SetTrack(config);
        auto valid = (*player)->ValidateTrack();
        if (c.validateError.empty())
            EXPECT_TRUE(valid) << c.name;
        else
            EXPECT_EQ(valid ? std::string("OK") : valid.error().message(), c.validateError) << c.name;

        // A failed load leaves no stems behind: a level change finds nothing.
        EXPECT_FALSE((*player)->Play()) << c.name;
        EXPECT_TRUE((*player)->Gains().empty()) << c.name;
        (*player)->SetLevel(0);
        EXPECT_FALSE((*player)->Fading());
    }
}

TEST(PlayerLoading, AMissingPackageFailsWithTheReadErrorAndValidationWrapsIt)
{
    auto dir = sonavell::testing::makeTempDir("nopackage");
    auto output = std::make_shared<audio::OfflineOutput>();
    auto player = MTPlayer::create({ .dir = dir.string(), .ostName = "absent", .output = output });
    ASSERT_TRUE(player);
    zevracore::Config config;
    config.FileNamesSorted = { { "a.ogg" } };
    (*player)->SetTrack(config);
    auto direct = zevracore::UnpackFromFile(dir / "absent.zevra");
    ASSERT_FALSE(direct);

    auto played = (*player)->Play();
    ASSERT_FALSE(played);
    EXPECT_EQ(played.error().message(), direct.error().message());
    auto valid = (*player)->ValidateTrack();
    ASSERT_FALSE(valid);
    EXPECT_EQ(valid.error().message(), "failed to unpack zevra file: " + direct.error().message());
}

TEST(PlayerLoading, ValidationPassesAGoodTrackAndFlagsAStreamWithoutAudio)
{
    auto dir = sonavell::testing::makeTempDir("validate");
    TrackSpec spec = grid(2, 2);
    spec.levels[1][0].frames = 0; // headers only: decodes, yields nothing
    spec.levels[1][0].name = "silent.ogg";
    auto config = testing::writeTrack(dir, spec);
    auto output = std::make_shared<audio::OfflineOutput>();
    auto player = MTPlayer::create({ .dir = dir.string(), .ostName = spec.trackId, .output = output });
    ASSERT_TRUE(player);
    (*player)->SetTrack(config);
    auto valid = (*player)->ValidateTrack();
    ASSERT_FALSE(valid);
    EXPECT_EQ(valid.error().message(), "audio stream silent.ogg appears to be empty or unreadable (level 1, stem 0)");

    config.FileNamesSorted[1][0] = "l0s0.ogg"; // a name listed twice is fine
    (*player)->SetTrack(config);
    EXPECT_TRUE((*player)->ValidateTrack());
}

} // namespace
} // namespace sonavell::mtplayer
