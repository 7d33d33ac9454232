#include "song_fixture.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <stdexcept>

#include <lame/lame.h>

namespace sonavell::devserver::conversion::testing {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

double kick(double t, double strength)
{
    if (t < 0 || t > 0.4)
        return 0;
    const double attack = std::min(1.0, t / 0.002);
    const double phase = kTwoPi * (50.0 * t + (100.0 * 0.04) * (1.0 - std::exp(-t / 0.04)));
    return strength * attack * std::exp(-t / 0.12) * std::sin(phase);
}

double burst(double t, double decay, double noise)
{
    if (t < 0 || t > decay * 8)
        return 0;
    return std::min(1.0, t / 0.001) * std::exp(-t / decay) * noise;
}

} // namespace

std::vector<float> synthesizeSong(const SongSpec& spec)
{
    const auto frames = static_cast<std::size_t>(spec.seconds * spec.sampleRate);
    std::vector<float> out(frames * spec.channels, 0.0f);
    if (spec.silent)
        return out;
    std::mt19937 random(1234);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    const double beat = 60.0 / spec.bpm;
    const double chords[4][3] = {{110.0, 164.81, 261.63}, {98.0, 146.83, 246.94},
                                 {87.31, 130.81, 220.0}, {98.0, 146.83, 293.66}};
    const double arpeggio[4] = {880.0, 1108.73, 1318.51, 1760.0};
    double previousNoise = 0;
    for (std::size_t frame = 0; frame < frames; ++frame) {
        const double t = static_cast<double>(frame) / spec.sampleRate;
        const double beats = t / beat;
        const auto beatIndex = static_cast<long>(std::floor(beats));
        const double sinceBeat = t - static_cast<double>(beatIndex) * beat;
        const double sinceEighth = t - std::floor(beats * 2.0) * beat / 2.0;
        const double sinceSixteenth = t - std::floor(beats * 4.0) * beat / 4.0;
        const long bar = beatIndex / 4;
        const int beatInBar = static_cast<int>(beatIndex % 4);
        const double white = uniform(random);
        const double hiss = white - previousNoise; // crude high-pass for the hats
        previousNoise = white;

        double x = kick(sinceBeat, beatInBar == 0 ? 0.9 : 0.6);
        if (beatInBar == 1 || beatInBar == 3)
            x += 0.25 * burst(sinceBeat, 0.06, white);
        x += 0.08 * burst(sinceEighth, 0.015, hiss);
        for (double f : chords[bar % 4])
            x += 0.06 * std::sin(kTwoPi * f * t);
        const auto step = static_cast<long>(std::floor(beats * 4.0));
        x += 0.07 * std::exp(-sinceSixteenth / 0.08) * std::sin(kTwoPi * arpeggio[step % 4] * t);
        for (int channel = 0; channel < spec.channels; ++channel)
            out[frame * spec.channels + channel] = static_cast<float>(std::clamp(x * (channel ? 0.95 : 1.0), -1.0, 1.0));
    }
    return out;
}

std::vector<std::uint8_t> encodeMp3(const std::vector<float>& interleaved, int sampleRate, int channels)
{
    lame_global_flags* lame = lame_init();
    lame_set_in_samplerate(lame, sampleRate);
    lame_set_num_channels(lame, channels);
    lame_set_mode(lame, channels == 1 ? MONO : JOINT_STEREO);
    lame_set_brate(lame, 128);
    lame_set_quality(lame, 7);
    lame_set_bWriteVbrTag(lame, 0);
    if (lame_init_params(lame) < 0) {
        lame_close(lame);
        throw std::runtime_error("lame_init_params failed");
    }
    const std::size_t frames = interleaved.size() / channels;
    std::vector<float> left(frames), right(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        left[i] = interleaved[i * channels];
        right[i] = interleaved[i * channels + (channels - 1)];
    }
    std::vector<std::uint8_t> mp3(frames * 5 / 4 + 7200);
    const int written = lame_encode_buffer_ieee_float(lame, left.data(), right.data(), static_cast<int>(frames),
                                                      mp3.data(), static_cast<int>(mp3.size()));
    if (written < 0) {
        lame_close(lame);
        throw std::runtime_error("lame encoding failed");
    }
    const int flushed = lame_encode_flush(lame, mp3.data() + written, static_cast<int>(mp3.size()) - written);
    lame_close(lame);
    mp3.resize(static_cast<std::size_t>(written + std::max(flushed, 0)));
    return mp3;
}

std::vector<std::uint8_t> makeMp3(const SongSpec& spec)
{
    return encodeMp3(synthesizeSong(spec), spec.sampleRate, spec.channels);
}

std::vector<std::uint8_t> makeWav(const SongSpec& spec)
{
    const auto pcm = synthesizeSong(spec);
    std::vector<std::uint8_t> wav;
    auto put = [&](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            wav.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    };
    auto tag = [&](const char* name) {
        for (int i = 0; i < 4; ++i)
            wav.push_back(static_cast<std::uint8_t>(name[i]));
    };
    const auto dataBytes = static_cast<std::uint32_t>(pcm.size() * 2);
    tag("RIFF");
    put(36 + dataBytes, 4);
    tag("WAVE");
    tag("fmt ");
    put(16, 4);
    put(1, 2);
    put(static_cast<std::uint32_t>(spec.channels), 2);
    put(static_cast<std::uint32_t>(spec.sampleRate), 4);
    put(static_cast<std::uint32_t>(spec.sampleRate * spec.channels * 2), 4);
    put(static_cast<std::uint32_t>(spec.channels * 2), 2);
    put(16, 2);
    tag("data");
    put(dataBytes, 4);
    for (float sample : pcm)
        put(static_cast<std::uint32_t>(static_cast<std::int16_t>(std::lround(sample * 32767.0f))), 2);
    return wav;
}

} // namespace sonavell::devserver::conversion::testing
