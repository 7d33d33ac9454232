#include "demogen/vorbis_encoder.h"

#include <cstdlib>
#include <cstring>

#include <vorbis/vorbisenc.h>

namespace sonavell::demogen {
namespace {

constexpr int kFramesPerBlock = 4096;

// Owns the libvorbis state so every path out releases it.
struct Encoder {
    vorbis_info info;
    vorbis_comment comment;
    vorbis_dsp_state dsp;
    vorbis_block block;
    ogg_stream_state stream;
    bool analysisReady = false;
    bool streamReady = false;

    Encoder()
    {
        vorbis_info_init(&info);
        vorbis_comment_init(&comment);
    }
    ~Encoder()
    {
        if (streamReady)
            ogg_stream_clear(&stream);
        if (analysisReady) {
            vorbis_block_clear(&block);
            vorbis_dsp_clear(&dsp);
        }
        vorbis_comment_clear(&comment);
        vorbis_info_clear(&info);
    }
};

void append(std::vector<uint8_t>& out, const ogg_page& page)
{
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
}

} // namespace

ErrorOr<std::vector<uint8_t>> encodeVorbis(std::span<const float> interleaved, VorbisOptions options)
{
    if (options.channels < 1 || options.channels > kMaxChannels)
        return failf("vorbis: {} channels, want 1 or 2", options.channels);
    if (options.sampleRate < 8000 || options.sampleRate > 192000)
        return failf("vorbis: sample rate {} is out of range", options.sampleRate);
    if (interleaved.size() % static_cast<size_t>(options.channels) != 0)
        return fail("vorbis: sample count is not a whole number of frames");

    Encoder encoder;
    if (vorbis_encode_init_vbr(&encoder.info, options.channels, options.sampleRate, options.quality) != 0)
        return failf("vorbis: cannot encode {} Hz, {} channels at quality {}", options.sampleRate, options.channels,
            options.quality);
    vorbis_comment_add_tag(&encoder.comment, "ENCODER", "sonavell-demogen");
    if (vorbis_analysis_init(&encoder.dsp, &encoder.info) != 0 || vorbis_block_init(&encoder.dsp, &encoder.block) != 0)
        return fail("vorbis: analysis init failed");
    encoder.analysisReady = true;
    // A fixed serial keeps generated files reproducible.
    if (ogg_stream_init(&encoder.stream, 0x5a657672) != 0)
        return fail("vorbis: ogg stream init failed");
    encoder.streamReady = true;

    std::vector<uint8_t> out;
    out.reserve(interleaved.size() / 4 + 8192);
    ogg_packet identification, comments, codebooks;
    vorbis_analysis_headerout(&encoder.dsp, &encoder.comment, &identification, &comments, &codebooks);
    ogg_stream_packetin(&encoder.stream, &identification);
    ogg_stream_packetin(&encoder.stream, &comments);
    ogg_stream_packetin(&encoder.stream, &codebooks);
    ogg_page page;
    // Audio starts on a fresh page, as decoders expect.
    while (ogg_stream_flush(&encoder.stream, &page) != 0)
        append(out, page);

    const size_t channels = static_cast<size_t>(options.channels);
    const size_t frames = interleaved.size() / channels;
    size_t done = 0;
    bool finished = false;
    while (!finished) {
        size_t count = std::min(frames - done, static_cast<size_t>(kFramesPerBlock));
        if (count == 0) {
            vorbis_analysis_wrote(&encoder.dsp, 0);
        } else {
            float** buffer = vorbis_analysis_buffer(&encoder.dsp, static_cast<int>(count));
            for (size_t f = 0; f < count; ++f)
                for (size_t c = 0; c < channels; ++c)
                    buffer[c][f] = interleaved[(done + f) * channels + c];
            vorbis_analysis_wrote(&encoder.dsp, static_cast<int>(count));
            done += count;
        }
        while (vorbis_analysis_blockout(&encoder.dsp, &encoder.block) == 1) {
            vorbis_analysis(&encoder.block, nullptr);
            vorbis_bitrate_addblock(&encoder.block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&encoder.dsp, &packet) == 1) {
                ogg_stream_packetin(&encoder.stream, &packet);
                while (ogg_stream_pageout(&encoder.stream, &page) != 0) {
                    append(out, page);
                    if (ogg_page_eos(&page))
                        finished = true;
                }
            }
        }
        if (count == 0)
            finished = true;
    }
    while (ogg_stream_flush(&encoder.stream, &page) != 0)
        append(out, page);
    return out;
}

} // namespace sonavell::demogen
