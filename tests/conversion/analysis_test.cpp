// The steps of a conversion on signals whose answers are known.

#include <cmath>
#include <numbers>
#include <random>

#include <gtest/gtest.h>

#include "devserver/conversion/loop.h"
#include "devserver/conversion/mp3_decoder.h"
#include "devserver/conversion/tempo.h"
#include "song_fixture.h"

namespace sonavell::devserver::conversion {
namespace {

std::vector<std::uint8_t> id3Tag(std::size_t payload)
{
    std::vector<std::uint8_t> tag {'I', 'D', '3', 4, 0, 0};
    for (int shift = 21; shift >= 0; shift -= 7)
        tag.push_back(static_cast<std::uint8_t>((payload >> shift) & 0x7F));
    tag.resize(tag.size() + payload, 0);
    return tag;
}

TEST(Mp3Recognition, FindsTheFirstFrameAndRejectsLookalikes)
{
    const auto mp3 = testing::makeMp3({.seconds = 2.0});
    auto tagged = id3Tag(1000);
    tagged.insert(tagged.end(), mp3.begin(), mp3.end());
    // A sync word with a frame header that does not chain to a next frame.
    std::vector<std::uint8_t> loneHeader(mp3.begin(), mp3.begin() + 4);
    loneHeader.resize(5000, 0x55);
    // Layer II frames are MPEG audio but not MP3.
    auto layer2 = mp3;
    for (std::size_t at = 0; at + 1 < layer2.size(); ++at)
        if (layer2[at] == 0xFF && (layer2[at + 1] & 0xE0) == 0xE0)
            layer2[at + 1] = static_cast<std::uint8_t>((layer2[at + 1] & ~0x06) | 0x04);
    std::vector<std::uint8_t> noise(100000);
    std::mt19937 random(3);
    for (auto& byte : noise)
        byte = static_cast<std::uint8_t>(random());

    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::optional<std::size_t> audioAt;
    };
    const Case cases[] = {
        {"bare MP3", mp3, 0},
        {"MP3 behind an ID3v2 tag", tagged, 1010},
        {"WAV", testing::makeWav({.seconds = 1.0}), std::nullopt},
        {"noise", noise, std::nullopt},
        {"a lone frame header", loneHeader, std::nullopt},
        {"layer II", layer2, std::nullopt},
        {"ID3 tag and nothing else", id3Tag(20), std::nullopt},
        {"empty", {}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(findMp3Audio(c.bytes), c.audioAt) << c.name;
}

TEST(Mp3Decoding, MonoAt48kHzComesOutAsStereoAt44100WithTheSameDuration)
{
    const testing::SongSpec spec {.seconds = 3.0, .sampleRate = 48000, .channels = 1};
    const auto pcm = decodeMp3(testing::makeMp3(spec));
    ASSERT_TRUE(pcm.has_value()) << pcm.error().message();
    // The encoder adds up to a few frames of padding.
    EXPECT_NEAR(pcm->seconds(), spec.seconds, 0.1);
    double difference = 0, energy = 0;
    for (std::size_t frame = 0; frame < pcm->frames(); ++frame) {
        difference += std::abs(pcm->samples[frame * 2] - pcm->samples[frame * 2 + 1]);
        energy += std::abs(pcm->samples[frame * 2]);
    }
    EXPECT_GT(energy, 0);
    EXPECT_EQ(difference, 0) << "mono must reach both channels alike";
}

// Tempo and bar grid of songs with a known beat. The song's bars start at
// 0 s (its strongest kick), plus the MP3 encoder's delay of a few
// milliseconds.
TEST(BeatGrid, FindsTheTempoAndTheDownbeatOfClearBeats)
{
    constexpr double kDownbeatTolerance = 0.05;
    for (double bpm : {90.0, 100.0, 128.0, 140.0}) {
        const auto song = decodeMp3(testing::makeMp3({.bpm = bpm, .seconds = 16.0}));
        ASSERT_TRUE(song.has_value());
        const auto grid = detectBeatGrid(*song, std::nullopt);
        ASSERT_TRUE(grid.has_value()) << bpm << ": " << grid.error().message();
        EXPECT_NEAR(grid->bpm, bpm, 1.0);
        const double bar = 4 * 60.0 / bpm;
        const double intoBar = std::fmod(grid->firstDownbeat, bar);
        EXPECT_LT(std::min(intoBar, bar - intoBar), kDownbeatTolerance) << bpm << " BPM: downbeat at " << grid->firstDownbeat;

        const auto halved = detectBeatGrid(*song, 0.5);
        ASSERT_TRUE(halved.has_value());
        EXPECT_NEAR(halved->bpm, bpm / 2, 0.5);
    }
}

StereoPcm sine(double frequency, std::size_t frames)
{
    StereoPcm pcm;
    for (std::size_t frame = 0; frame < frames; ++frame) {
        const auto x = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * frequency * frame / kSampleRate));
        pcm.samples.push_back(x);
        pcm.samples.push_back(x);
    }
    return pcm;
}

double seam(const StereoPcm& loop)
{
    return std::abs(loop.samples.front() - loop.samples[loop.samples.size() - 2]);
}

TEST(LoopCut, CrossfadeJoinsTheEndToTheStartWhereAPlainCutJumps)
{
    constexpr double kFrequency = 441.7;
    const double period = kSampleRate / kFrequency;
    const auto source = sine(kFrequency, 60000);
    const double largestStep = 0.5 * 2 * std::numbers::pi * kFrequency / kSampleRate;
    const std::size_t crossfade = 1323;
    // Loops that start near a crest and end half a period later, near a
    // trough: a plain cut there jumps by almost the full swing.
    for (double startPeriods : {30.25, 55.25, 100.25}) {
        for (double loopPeriods : {300.5, 411.5}) {
            const auto start = static_cast<std::size_t>(std::lround(startPeriods * period));
            const auto frames = static_cast<std::size_t>(std::lround(loopPeriods * period));
            const auto plain = cutLoop(source, start, frames, 0);
            const auto joined = cutLoop(source, start, frames, crossfade);
            ASSERT_EQ(joined.frames(), frames);
            EXPECT_GT(seam(plain), 0.9) << "the fixture must make a plain cut click";
            EXPECT_LE(seam(joined), 1.05 * largestStep) << start << "+" << frames;
            // Only the tail is blended; the rest is the source untouched.
            EXPECT_EQ(joined.samples[0], source.samples[start * 2]);
            EXPECT_EQ(joined.samples[(frames - crossfade - 1) * 2], source.samples[(start + frames - crossfade - 1) * 2]);
        }
    }
}

TEST(LoopPlacement, PicksTheLoudestPassagesAtDownbeatsWithoutOverlap)
{
    // 30 s at 120 BPM (2 s bars), downbeats from 0.5 s; quiet except a loud
    // stretch from 20 s.
    const BeatGrid grid {.bpm = 120.0, .beatSeconds = 0.5, .firstDownbeat = 0.5};
    StereoPcm song;
    song.samples.resize(30 * kSampleRate * kChannels);
    for (std::size_t frame = 0; frame < song.frames(); ++frame) {
        const float level = frame >= 20u * kSampleRate ? 0.5f : 0.05f;
        song.samples[frame * 2] = song.samples[frame * 2 + 1] = (frame % 2 ? level : -level);
    }
    const auto preRoll = static_cast<std::size_t>(0.3 * kSampleRate);
    const auto lead = static_cast<std::size_t>(kLoopLeadSeconds * kSampleRate);

    const auto two = chooseLoopStarts(song, grid, 4, preRoll);
    ASSERT_TRUE(two.has_value());
    ASSERT_EQ(two->size(), 2u);
    const std::size_t frames = loopFrames(grid, 4);
    EXPECT_EQ(frames, 8u * kSampleRate);
    EXPECT_GE((*two)[0], 20u * kSampleRate - lead - 2 * kSampleRate) << "the loud stretch comes first";
    for (std::size_t start : *two) {
        const double downbeat = static_cast<double>(start + lead) / kSampleRate;
        const double bars = (downbeat - 0.5) / 2.0;
        EXPECT_NEAR(bars, std::round(bars), 0.001) << start;
        EXPECT_GE(start, preRoll);
        EXPECT_LE(start + frames, song.frames());
    }
    const std::size_t gap = (*two)[0] > (*two)[1] ? (*two)[0] - (*two)[1] : (*two)[1] - (*two)[0];
    EXPECT_GE(gap, frames);

    const auto one = chooseLoopStarts(song, grid, 8, preRoll);
    ASSERT_TRUE(one.has_value());
    EXPECT_EQ(one->size(), 1u);

    const auto none = chooseLoopStarts(song, grid, 16, preRoll);
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error().message(), "the song is too short for a loop of 16 bars");
}

} // namespace
} // namespace sonavell::devserver::conversion
