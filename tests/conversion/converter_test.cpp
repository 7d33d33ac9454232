// End to end: an MP3 made at test time goes in, a package comes out, and the
// package is measured the way a listener would hear it.

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <random>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "devserver/conversion/converter.h"
#include "devserver/conversion/cover.h"
#include "ogg_decode.h"
#include "song_fixture.h"
#include "support/test_home.h"
#include "zevracore/zevracore.h"

extern char** environ;

namespace sonavell::devserver::conversion {
namespace {

using testing::decodeOgg;
using testing::DecodedStem;

constexpr double kSongBpm = 100.0;
// Long enough for two passages of 4 bars or one of 8 bars at 100 BPM.
constexpr double kSongSeconds = 24.0;

const std::vector<std::uint8_t>& songMp3()
{
    static const auto mp3 = testing::makeMp3({.bpm = kSongBpm, .seconds = kSongSeconds});
    return mp3;
}

Request requestFor(std::vector<std::uint8_t> audio)
{
    Request request;
    request.audio = std::move(audio);
    request.trackId = "conv-1";
    request.trackName = "Morning Run";
    request.trackAuthor = "Test Author";
    request.trackGenre = "Drum n Bass";
    request.trackDescription = "made in a test";
    request.aiGenerated = true;
    return request;
}

// Converting takes seconds; the checks on the default conversion share one.
const Result& defaultConversion()
{
    static const Result result = [] {
        auto converted = convert(requestFor(songMp3()));
        if (!converted)
            ADD_FAILURE() << converted.error().message();
        return converted.value_or(Result {});
    }();
    return result;
}

zevracore::ZevraCore unpack(const Result& result)
{
    auto core = zevracore::unpackFromBytes(result.package);
    EXPECT_TRUE(core.has_value()) << (core ? "" : core.error().message());
    return core.value_or(zevracore::ZevraCore {});
}

// Every stem decoded, by level.
std::vector<std::vector<DecodedStem>> decodeLevels(const zevracore::ZevraCore& core)
{
    std::vector<std::vector<DecodedStem>> levels;
    for (const auto& names : core.Config.FileNamesSorted) {
        auto& stems = levels.emplace_back();
        for (const auto& name : names) {
            const auto* file = zevracore::findOggFile(core, name);
            EXPECT_NE(file, nullptr) << name;
            auto stem = file ? decodeOgg(file->Content) : std::nullopt;
            EXPECT_TRUE(stem.has_value()) << name << " does not decode";
            if (stem)
                stems.push_back(std::move(*stem));
        }
    }
    return levels;
}

double rms(const DecodedStem& stem)
{
    double sum = 0;
    for (float sample : stem.samples)
        sum += static_cast<double>(sample) * sample;
    return stem.samples.empty() ? 0 : std::sqrt(sum / static_cast<double>(stem.samples.size()));
}

std::size_t expectedLoopFrames(std::int64_t tempo, int bars)
{
    return static_cast<std::size_t>(bars * 4 * 60.0 / static_cast<double>(tempo) * 44100.0);
}

TEST(Conversion, PackageReadsBackWithTheRequestDetailsAndAGeneratedCover)
{
    const Result& result = defaultConversion();
    const auto core = unpack(result);
    const auto& config = core.Config;
    EXPECT_EQ(config, result.config);
    EXPECT_EQ(config.TrackID, "conv-1");
    EXPECT_EQ(config.TrackName, "Morning Run");
    EXPECT_EQ(config.TrackAuthor, "Test Author");
    EXPECT_EQ(config.TrackGenre, "Drum n Bass");
    EXPECT_EQ(config.TrackDescription, "made in a test");
    EXPECT_TRUE(config.IsAIGenerated);
    EXPECT_NEAR(static_cast<double>(config.Tempo), kSongBpm, 2.0);
    EXPECT_EQ(config.Signature, (std::vector<std::int64_t> {4, 4}));
    EXPECT_EQ(config.TransitionBar, kDefaultBars);
    ASSERT_GE(config.FileNamesSorted.size(), 3u);
    for (const auto& names : config.FileNamesSorted) {
        ASSERT_FALSE(names.empty());
        for (const auto& name : names)
            EXPECT_NE(zevracore::findOggFile(core, name), nullptr) << name;
    }
    EXPECT_TRUE(isJpeg(core.Cover.Content));
}

TEST(Conversion, EveryStemIs44100StereoAndExactlyTheLoopLength)
{
    const auto core = unpack(defaultConversion());
    const auto levels = decodeLevels(core);
    ASSERT_FALSE(levels.empty());
    const std::size_t frames = levels.front().front().frames();
    EXPECT_NEAR(static_cast<double>(frames), static_cast<double>(expectedLoopFrames(core.Config.Tempo, kDefaultBars)),
                0.01 * static_cast<double>(frames));
    for (const auto& stems : levels) {
        for (const auto& stem : stems) {
            EXPECT_EQ(stem.sampleRate, 44100);
            EXPECT_EQ(stem.channels, 2);
            EXPECT_EQ(stem.frames(), frames) << "stems must stay in step";
        }
    }
}

TEST(Conversion, LevelsGetLouderFromBottomToTop)
{
    const auto levels = decodeLevels(unpack(defaultConversion()));
    std::vector<double> loudness;
    for (const auto& stems : levels) {
        double sum = 0;
        for (const auto& stem : stems)
            sum += rms(stem);
        loudness.push_back(sum / static_cast<double>(stems.size()));
    }
    ASSERT_GE(loudness.size(), 3u);
    for (std::size_t level = 1; level < loudness.size(); ++level)
        EXPECT_GT(loudness[level], 1.1 * loudness[level - 1]) << "level " << level;
    EXPECT_GT(loudness.back(), 1.5 * loudness.front());
}

// A click is a step at the seam far larger than the waveform's own steps
// around it; a plain cut through this song's chords makes one.
TEST(Conversion, LoopPointJoinsWithoutAClick)
{
    constexpr std::size_t kNeighbourhoodFrames = 2205; // 50 ms each side of the seam
    for (const auto& stems : decodeLevels(unpack(defaultConversion()))) {
        for (const auto& stem : stems) {
            const std::size_t frames = stem.frames();
            ASSERT_GT(frames, 2 * kNeighbourhoodFrames);
            double seam = 0, largestStep = 0;
            for (int channel = 0; channel < stem.channels; ++channel) {
                auto at = [&](std::size_t frame) { return static_cast<double>(stem.samples[frame * 2 + channel]); };
                seam = std::max(seam, std::abs(at(0) - at(frames - 1)));
                for (std::size_t i = 0; i + 1 < kNeighbourhoodFrames; ++i) {
                    largestStep = std::max(largestStep, std::abs(at(i + 1) - at(i)));
                    largestStep = std::max(largestStep, std::abs(at(frames - 1 - i) - at(frames - 2 - i)));
                }
            }
            EXPECT_LE(seam, largestStep) << "seam " << seam << " around it " << largestStep;
        }
    }
}

#ifdef SONAVELL_ZEVRA_TOOL
// Exit status of the program run with exactly these arguments (no shell).
int run(std::vector<std::string> arguments)
{
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

double wavRms(const std::vector<char>& wav, double fromSeconds, double toSeconds)
{
    constexpr std::size_t kHeaderBytes = 44, kFrameBytes = 4;
    double sum = 0;
    std::size_t count = 0;
    for (auto frame = static_cast<std::size_t>(fromSeconds * 44100); frame < static_cast<std::size_t>(toSeconds * 44100); ++frame) {
        for (std::size_t channel = 0; channel < 2; ++channel) {
            const std::size_t at = kHeaderBytes + frame * kFrameBytes + channel * 2;
            if (at + 1 >= wav.size())
                return 0;
            const auto sample = static_cast<std::int16_t>(static_cast<std::uint8_t>(wav[at]) | (static_cast<std::uint8_t>(wav[at + 1]) << 8));
            sum += static_cast<double>(sample) * sample;
            ++count;
        }
    }
    return count ? std::sqrt(sum / static_cast<double>(count)) : 0;
}

TEST(Conversion, ZevraRenderPlaysThePackageAndFollowsTheLevel)
{
    const auto folder = sonavell::testing::makeTempDir("render");
    const auto package = folder / "conv-1.zevra";
    const auto wav = folder / "out.wav";
    {
        std::ofstream out(package, std::ios::binary);
        out.write(reinterpret_cast<const char*>(defaultConversion().package.data()),
                  static_cast<std::streamsize>(defaultConversion().package.size()));
    }
    const int top = static_cast<int>(defaultConversion().config.FileNamesSorted.size()) - 1;
    ASSERT_EQ(run({SONAVELL_ZEVRA_TOOL, "render", package.string(), "-o", wav.string(), "--seconds", "12",
                   "--level", fmt::format("6:{}", top)}),
              0);
    std::ifstream in(wav, std::ios::binary);
    const std::vector<char> bytes {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_GE(bytes.size(), 44u + 12u * 44100u * 4u);
    const double bottom = wavRms(bytes, 1.0, 5.0);
    const double afterChange = wavRms(bytes, 8.0, 12.0);
    EXPECT_GT(bottom, 100.0) << "level 0 must be heard";
    EXPECT_GT(afterChange, 1.5 * bottom) << "the top level must be louder";
}
#endif

TEST(Conversion, BpmFactorTwoDoublesTheTempoAndHalvesTheLoop)
{
    auto request = requestFor(songMp3());
    request.bpmFactor = 2.0;
    const auto result = convert(request);
    ASSERT_TRUE(result.has_value()) << result.error().message();
    const auto core = unpack(*result);
    EXPECT_NEAR(static_cast<double>(core.Config.Tempo), 2 * kSongBpm, 4.0);
    const auto levels = decodeLevels(core);
    ASSERT_FALSE(levels.empty());
    EXPECT_NEAR(static_cast<double>(levels.front().front().frames()),
                static_cast<double>(expectedLoopFrames(core.Config.Tempo, kDefaultBars)), 0.01 * 44100 * 10);
}

TEST(Conversion, SongWithRoomForTwoPassagesGivesEachLevelTwoStemsAndKeepsTheUploadedCover)
{
    const auto cover = generateCover("uploaded");
    ASSERT_TRUE(cover.has_value());
    auto request = requestFor(songMp3());
    request.bars = 4;
    request.cover = *cover;
    const auto result = convert(request);
    ASSERT_TRUE(result.has_value()) << result.error().message();
    const auto core = unpack(*result);
    EXPECT_EQ(core.Cover.Content, *cover);
    EXPECT_EQ(core.Config.TransitionBar, 4);
    const auto levels = decodeLevels(core);
    for (const auto& stems : levels) {
        ASSERT_EQ(stems.size(), 2u);
        EXPECT_EQ(stems[0].frames(), stems[1].frames());
        EXPECT_NE(stems[0].samples, stems[1].samples) << "alternatives must be different passages";
    }
}

TEST(Conversion, RefusesWhatItCannotConvertWithAMessageForTheUser)
{
    std::mt19937 random(7);
    std::vector<std::uint8_t> noise(200000);
    for (auto& byte : noise)
        byte = static_cast<std::uint8_t>(random());
    // Two genuine frames and then noise: a decoder would resync and play on.
    std::vector<std::uint8_t> frameThenNoise(songMp3().begin(), songMp3().begin() + 700);
    frameThenNoise.insert(frameThenNoise.end(), noise.begin(), noise.end());
    const std::vector<std::uint8_t> notJpeg {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 0};

    struct Case {
        const char* name;
        std::vector<std::uint8_t> audio;
        int bars;
        std::optional<double> factor;
        std::vector<std::uint8_t> cover;
        std::string message;
    };
    const Case cases[] = {
        {"WAV file", testing::makeWav({.seconds = 3.0}), 8, {}, {}, "not an MP3 file"},
        {"random bytes", noise, 8, {}, {}, "not an MP3 file"},
        {"empty upload", {}, 8, {}, {}, "not an MP3 file"},
        {"one frame then noise", frameThenNoise, 8, {}, {}, "not an MP3 file"},
        {"silence", testing::makeMp3({.seconds = 6.0, .silent = true}), 8, {}, {}, "could not detect a tempo"},
        {"one second", testing::makeMp3({.seconds = 1.0}), 8, {}, {}, "the song is too short"},
        {"too short for the bars", songMp3(), 32, {}, {}, "the song is too short for a loop of 32 bars"},
        {"bars not offered", songMp3(), 5, {}, {}, "bars must be 4, 8, 16 or 32, not 5"},
        {"factor zero", songMp3(), 8, 0.0, {}, "the BPM factor must be between 0.25 and 4"},
        {"cover not a JPEG", songMp3(), 8, {}, notJpeg, "the cover image is not a JPEG file"},
    };
    for (const auto& c : cases) {
        auto request = requestFor(c.audio);
        request.bars = c.bars;
        request.bpmFactor = c.factor;
        request.cover = c.cover;
        const auto result = convert(request);
        ASSERT_FALSE(result.has_value()) << c.name;
        EXPECT_EQ(result.error().message(), c.message) << c.name;
    }
}

} // namespace
} // namespace sonavell::devserver::conversion
