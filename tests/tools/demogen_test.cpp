#include <cmath>
#include <numbers>
#include <cstring>

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <vorbis/vorbisfile.h>

#include "demogen/cover.h"
#include "demogen/fixture.h"
#include "demogen/synth.h"
#include "demogen/vorbis_encoder.h"
#include "support/test_home.h"
#include "zevracore/read_seek_closer.h"

namespace sonavell::demogen {
namespace {

struct Decoded {
    int sampleRate = 0;
    int channels = 0;
    std::vector<float> samples; // interleaved
};

// Decodes with libvorbisfile through the package's own in-memory reader, the
// way the player will.
Decoded decode(const std::vector<uint8_t>& ogg)
{
    zevracore::ReadSeekCloser reader(ogg);
    ov_callbacks callbacks {};
    callbacks.read_func = [](void* ptr, size_t size, size_t count, void* source) -> size_t {
        auto* r = static_cast<zevracore::ReadSeekCloser*>(source);
        auto got = r->Read(std::span<uint8_t>(static_cast<uint8_t*>(ptr), size * count));
        return got ? *got / size : 0;
    };
    callbacks.seek_func = [](void* source, ogg_int64_t offset, int whence) -> int {
        auto* r = static_cast<zevracore::ReadSeekCloser*>(source);
        auto w = whence == SEEK_SET ? zevracore::Whence::Start
            : whence == SEEK_CUR    ? zevracore::Whence::Current
                                    : zevracore::Whence::End;
        return r->Seek(offset, w) ? 0 : -1;
    };
    callbacks.tell_func = [](void* source) -> long {
        auto* r = static_cast<zevracore::ReadSeekCloser*>(source);
        return static_cast<long>(r->Size() - r->Len());
    };
    OggVorbis_File file;
    Decoded out;
    if (ov_open_callbacks(&reader, &file, nullptr, 0, callbacks) != 0)
        return out;
    vorbis_info* info = ov_info(&file, -1);
    out.sampleRate = static_cast<int>(info->rate);
    out.channels = info->channels;
    for (;;) {
        float** pcm = nullptr;
        int section = 0;
        long frames = ov_read_float(&file, &pcm, 4096, &section);
        if (frames <= 0)
            break;
        for (long f = 0; f < frames; ++f)
            for (int c = 0; c < out.channels; ++c)
                out.samples.push_back(pcm[c][f]);
    }
    ov_clear(&file);
    return out;
}

// Magnitude of one frequency in the first channel (a single DFT bin).
double magnitudeAt(const Decoded& d, double hz)
{
    double re = 0, im = 0;
    size_t frames = d.samples.size() / static_cast<size_t>(d.channels);
    for (size_t i = 0; i < frames; ++i) {
        double phase = 2 * std::numbers::pi * hz * static_cast<double>(i) / d.sampleRate;
        re += d.samples[i * static_cast<size_t>(d.channels)] * std::cos(phase);
        im += d.samples[i * static_cast<size_t>(d.channels)] * std::sin(phase);
    }
    return 2 * std::hypot(re, im) / static_cast<double>(frames);
}

TEST(VorbisEncoder, RoundTripsLengthRateChannelsAndPitch)
{
    struct Case {
        int sampleRate, channels;
        double seconds;
    };
    for (Case c : {Case {48000, 1, 0.5}, Case {44100, 2, 0.75}, Case {22050, 2, 0.3}}) {
        SCOPED_TRACE(c.sampleRate);
        auto pcm = renderTone(440.0, c.seconds, c.sampleRate, c.channels);
        auto ogg = encodeVorbis(pcm, {.sampleRate = c.sampleRate, .channels = c.channels});
        ASSERT_TRUE(ogg.has_value()) << ogg.error().message();
        ASSERT_GT(ogg->size(), 4u);
        EXPECT_EQ(std::memcmp(ogg->data(), "OggS", 4), 0);
        Decoded decoded = decode(*ogg);
        EXPECT_EQ(decoded.sampleRate, c.sampleRate);
        EXPECT_EQ(decoded.channels, c.channels);
        EXPECT_EQ(decoded.samples.size(), pcm.size()); // sample-exact length, which looping relies on
        EXPECT_NEAR(magnitudeAt(decoded, 440.0), 0.5, 0.1);
        EXPECT_LT(magnitudeAt(decoded, 660.0), 0.05);
    }
    EXPECT_FALSE(encodeVorbis(std::vector<float>(10), {.channels = 3}).has_value());
    EXPECT_FALSE(encodeVorbis(std::vector<float>(3), {.channels = 2}).has_value());
}

TEST(Fixture, BuildsAReadablePackageWithMissingAndUnevenStems)
{
    auto dir = testing::makeTempDir();
    FixtureSpec spec;
    spec.stemsPerLevel = {1, 2, 1};
    spec.sampleRate = 48000;
    spec.channels = 1;
    spec.secondsPerStem = 0.5;
    spec.secondsByStem = {{fixtureStemName(1, 1), 0.25}};
    spec.missingFromAudio = {fixtureStemName(2, 0)};
    auto fixture = makeFixturePackage(dir, "t1", spec);
    ASSERT_TRUE(fixture.has_value()) << fixture.error().message();
    EXPECT_EQ(fixture->path, dir / "t1.zevra");

    auto core = zevracore::UnpackFromFile(fixture->path);
    ASSERT_TRUE(core.has_value()) << core.error().message();
    EXPECT_EQ(core->Config, fixture->config);
    EXPECT_EQ(core->Config.TotalStems(), 3);
    EXPECT_EQ(core->Config.FileNamesSorted[2], std::vector<std::string> {"L2S0.ogg"});
    EXPECT_EQ(zevracore::findOggFile(*core, "L2S0.ogg"), nullptr);

    const auto* shortStem = zevracore::findOggFile(*core, fixtureStemName(1, 1));
    const auto* longStem = zevracore::findOggFile(*core, fixtureStemName(1, 0));
    ASSERT_NE(shortStem, nullptr);
    ASSERT_NE(longStem, nullptr);
    Decoded a = decode(longStem->Content);
    Decoded b = decode(shortStem->Content);
    EXPECT_EQ(a.sampleRate, 48000);
    EXPECT_EQ(a.channels, 1);
    EXPECT_EQ(a.samples.size(), 24000u);
    EXPECT_EQ(b.samples.size(), 12000u);
    EXPECT_GT(magnitudeAt(a, fixtureStemFrequency(1, 0)), 0.3);
    EXPECT_LT(magnitudeAt(a, fixtureStemFrequency(1, 1)), 0.05);

    // The cover is a JPEG: starts with SOI and ends with EOI.
    ASSERT_GT(core->Cover.Content.size(), 4u);
    EXPECT_EQ(core->Cover.Content[0], 0xFF);
    EXPECT_EQ(core->Cover.Content[1], 0xD8);
    EXPECT_EQ(core->Cover.Content.back(), 0xD9);
}

TEST(Synth, MusicStemsLoopInStepAndGrowLouderWithLevel)
{
    SongSpec song {.tempo = 100, .beatsPerBar = 3, .bars = 2, .sampleRate = 22050, .channels = 2, .seed = 3};
    const int64_t frames = loopFrames(song);
    EXPECT_EQ(frames, 2 * 3 * 13230); // 0.6 s per beat
    double previousEnergy = 0;
    for (int level = 0; level < 5; ++level) {
        auto stem = renderStem(song, level, 0);
        ASSERT_EQ(stem.size(), static_cast<size_t>(frames) * 2);
        double energy = 0;
        for (float s : stem) {
            ASSERT_LE(std::abs(s), 1.0f);
            energy += s * s;
        }
        EXPECT_GT(energy, previousEnergy) << "level " << level;
        previousEnergy = energy;
    }
    EXPECT_NE(renderStem(song, 2, 0), renderStem(song, 2, 1)); // alternatives differ
}

TEST(Cover, EncodesAJpegOfTheAskedSize)
{
    auto jpeg = makeCoverJpeg({.width = 40, .height = 30, .seed = 9});
    ASSERT_TRUE(jpeg.has_value());
    jpeg_decompress_struct info {};
    jpeg_error_mgr errors {};
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, jpeg->data(), static_cast<unsigned long>(jpeg->size()));
    ASSERT_EQ(jpeg_read_header(&info, TRUE), JPEG_HEADER_OK);
    EXPECT_EQ(info.image_width, 40u);
    EXPECT_EQ(info.image_height, 30u);
    jpeg_destroy_decompress(&info);
    EXPECT_NE(*jpeg, *makeCoverJpeg({.width = 40, .height = 30, .seed = 10}));
    EXPECT_FALSE(makeCoverJpeg({.width = 0}).has_value());
}

} // namespace
} // namespace sonavell::demogen
