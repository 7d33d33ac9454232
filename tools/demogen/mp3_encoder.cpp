#include "demogen/mp3_encoder.h"

#include <memory>

#include <lame/lame.h>

namespace sonavell::demogen {

ErrorOr<std::vector<uint8_t>> encodeMp3(std::span<const float> interleaved, Mp3Options options)
{
    if (options.channels < 1 || options.channels > 2)
        return failf("mp3: {} channels, want 1 or 2", options.channels);
    if (interleaved.size() % static_cast<size_t>(options.channels) != 0)
        return fail("mp3: sample count is not a whole number of frames");
    std::unique_ptr<lame_global_flags, decltype(&lame_close)> lame(lame_init(), &lame_close);
    if (!lame)
        return fail("mp3: cannot start the encoder");
    lame_set_in_samplerate(lame.get(), options.sampleRate);
    lame_set_num_channels(lame.get(), options.channels);
    lame_set_mode(lame.get(), options.channels == 1 ? MONO : JOINT_STEREO);
    lame_set_brate(lame.get(), options.kbps);
    lame_set_quality(lame.get(), 7);
    lame_set_bWriteVbrTag(lame.get(), 0);
    if (lame_init_params(lame.get()) < 0)
        return failf("mp3: cannot encode {} Hz, {} channels at {} kbit/s", options.sampleRate, options.channels,
            options.kbps);

    const size_t channels = static_cast<size_t>(options.channels);
    const size_t frames = interleaved.size() / channels;
    std::vector<float> left(frames), right(frames);
    for (size_t i = 0; i < frames; ++i) {
        left[i] = interleaved[i * channels];
        right[i] = interleaved[i * channels + channels - 1];
    }
    // LAME's documented worst case: 1.25 × samples + 7200 bytes.
    std::vector<uint8_t> mp3(frames * 5 / 4 + 7200);
    int written = lame_encode_buffer_ieee_float(lame.get(), left.data(), right.data(), static_cast<int>(frames),
        mp3.data(), static_cast<int>(mp3.size()));
    if (written < 0)
        return failf("mp3: encoding failed ({})", written);
    int flushed = lame_encode_flush(lame.get(), mp3.data() + written, static_cast<int>(mp3.size()) - written);
    if (flushed < 0)
        return failf("mp3: encoding failed ({})", flushed);
    mp3.resize(static_cast<size_t>(written + flushed));
    return mp3;
}

} // namespace sonavell::demogen
