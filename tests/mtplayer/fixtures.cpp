#include "tests/mtplayer/fixtures.h"

#include <numbers>

#include <gtest/gtest.h>
#include <vorbis/vorbisfile.h>

#include "demogen/vorbis_encoder.h"
#include "zevracore/package_writer.h"
#include "zevracore/read_seek_closer.h"

namespace sonavell::mtplayer::testing {

zevracore::Config writeTrack(const std::filesystem::path& dir, const TrackSpec& spec)
{
    zevracore::Config config;
    config.TrackID = spec.trackId;
    config.TrackName = spec.trackId;
    config.Tempo = 120;
    config.TransitionBar = 4;
    config.Signature = { 4, 4 };
    std::vector<std::vector<zevracore::OggFile>> audio;
    for (const auto& level : spec.levels) {
        auto& names = config.FileNamesSorted.emplace_back();
        auto& group = audio.emplace_back();
        for (const auto& stem : level) {
            names.push_back(stem.name);
            if (std::find(spec.missing.begin(), spec.missing.end(), stem.name) == spec.missing.end())
                group.push_back({ stem.name, encodeStem(stem) });
        }
    }
    audio.push_back(spec.raw);
    auto written = zevracore::writePackage(dir / (spec.trackId + ".zevra"), config, {}, audio);
    EXPECT_TRUE(written) << written.error().message();
    return config;
}

zevracore::Bytes encodeStem(const StemSpec& stem)
{
    // Exactly stem.frames frames, so loop lengths are known to the sample.
    std::vector<float> samples(static_cast<size_t>(stem.frames) * stem.channels);
    for (int64_t f = 0; f < stem.frames; ++f) {
        float value = stem.amplitude
            * static_cast<float>(std::sin(2.0 * std::numbers::pi * stem.frequency * static_cast<double>(f) / static_cast<double>(stem.sampleRate)));
        for (int c = 0; c < stem.channels; ++c)
            samples[static_cast<size_t>(f) * stem.channels + c] = value;
    }
    auto encoded = demogen::encodeVorbis(samples,
        { .sampleRate = static_cast<int>(stem.sampleRate), .channels = stem.channels, .quality = 0.4f });
    EXPECT_TRUE(encoded) << encoded.error().message();
    return encoded ? std::move(*encoded) : zevracore::Bytes {};
}

std::vector<std::vector<float>> decodeStem(std::span<const uint8_t> ogg)
{
    zevracore::ReadSeekCloser reader(ogg);
    ov_callbacks callbacks {
        [](void* out, size_t size, size_t count, void* source) -> size_t {
            auto read = static_cast<zevracore::ReadSeekCloser*>(source)->Read(std::span(static_cast<uint8_t*>(out), size * count));
            return read ? *read / size : 0;
        },
        [](void* source, ogg_int64_t offset, int whence) -> int {
            auto from = whence == SEEK_SET ? zevracore::Whence::Start : whence == SEEK_CUR ? zevracore::Whence::Current : zevracore::Whence::End;
            return static_cast<zevracore::ReadSeekCloser*>(source)->Seek(offset, from) ? 0 : -1;
        },
        nullptr,
        [](void* source) -> long { return static_cast<long>(*static_cast<zevracore::ReadSeekCloser*>(source)->Seek(0, zevracore::Whence::Current)); },
    };
    OggVorbis_File file;
    if (ov_open_callbacks(&reader, &file, nullptr, 0, callbacks) != 0) {
        ADD_FAILURE() << "fixture stem does not decode";
        return {};
    }
    int channels = ov_info(&file, -1)->channels;
    std::vector<std::vector<float>> decoded(channels);
    for (;;) {
        float** pcm = nullptr;
        int section = 0;
        long got = ov_read_float(&file, &pcm, 4096, &section);
        if (got <= 0)
            break;
        for (int c = 0; c < channels; ++c)
            decoded[c].insert(decoded[c].end(), pcm[c], pcm[c] + got);
    }
    ov_clear(&file);
    return decoded;
}

double toneLevel(std::span<const int16_t> stereo, double frequency)
{
    size_t frames = stereo.size() / 2;
    double omega = 2.0 * std::numbers::pi * frequency / 44100.0;
    double coefficient = 2.0 * std::cos(omega);
    double s1 = 0, s2 = 0;
    for (size_t f = 0; f < frames; ++f) {
        double s0 = stereo[2 * f] / 32767.0 + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    return 2.0 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(frames);
}

double dominantFrequency(std::span<const int16_t> stereo)
{
    size_t frames = stereo.size() / 2;
    std::optional<size_t> first;
    size_t last = 0, crossings = 0;
    for (size_t f = 1; f < frames; ++f)
        if (stereo[2 * (f - 1)] < 0 && stereo[2 * f] >= 0) {
            if (!first)
                first = f;
            else
                ++crossings;
            last = f;
        }
    if (!first || crossings == 0)
        return 0.0;
    return 44100.0 * static_cast<double>(crossings) / static_cast<double>(last - *first);
}

} // namespace sonavell::mtplayer::testing
