#include "mp3_decoder.h"

#include <array>
#include <memory>

#include <mpg123.h>
#include <soxr.h>

namespace sonavell::devserver::conversion {
namespace {

constexpr std::size_t kFrameHeaderBytes = 4;
constexpr std::size_t kId3HeaderBytes = 10;
constexpr std::size_t kId3FooterBytes = 10;
constexpr std::size_t kDecodeChunkBytes = 64 * 1024;

struct FrameHeader {
    int version = 0; // raw 2-bit field: 0 MPEG 2.5, 2 MPEG 2, 3 MPEG 1
    int sampleRate = 0;
    std::size_t length = 0;
};

// Only layer III frames with a listed bit rate count: free-format and
// reserved values are what random bytes mostly produce.
std::optional<FrameHeader> parseFrameHeader(std::span<const std::uint8_t> bytes, std::size_t at)
{
    if (at + kFrameHeaderBytes > bytes.size())
        return std::nullopt;
    const std::uint8_t b1 = bytes[at + 1], b2 = bytes[at + 2];
    if (bytes[at] != 0xFF || (b1 & 0xE0) != 0xE0)
        return std::nullopt;
    const int version = (b1 >> 3) & 3;
    const int layer = (b1 >> 1) & 3;
    const int bitrateIndex = b2 >> 4;
    const int rateIndex = (b2 >> 2) & 3;
    constexpr int kLayer3 = 1, kReservedVersion = 1, kMpeg1 = 3, kMpeg2 = 2;
    if (version == kReservedVersion || layer != kLayer3 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
        return std::nullopt;

    static constexpr std::array<int, 15> kMpeg1Kbps {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static constexpr std::array<int, 15> kMpeg2Kbps {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    static constexpr std::array<int, 3> kMpeg1Rates {44100, 48000, 32000};

    FrameHeader header;
    header.version = version;
    const int divisor = version == kMpeg1 ? 1 : (version == kMpeg2 ? 2 : 4);
    header.sampleRate = kMpeg1Rates[rateIndex] / divisor;
    const int kbps = version == kMpeg1 ? kMpeg1Kbps[bitrateIndex] : kMpeg2Kbps[bitrateIndex];
    const int samplesFactor = version == kMpeg1 ? 144000 : 72000;
    const int padding = (b2 >> 1) & 1;
    header.length = static_cast<std::size_t>(samplesFactor * kbps / header.sampleRate + padding);
    return header;
}

bool framesChainFrom(std::span<const std::uint8_t> bytes, std::size_t at)
{
    auto first = parseFrameHeader(bytes, at);
    if (!first)
        return false;
    std::size_t position = at;
    for (int i = 0; i < kFramesToConfirm; ++i) {
        auto header = parseFrameHeader(bytes, position);
        if (!header || header->version != first->version || header->sampleRate != first->sampleRate)
            return false;
        position += header->length;
        if (position > bytes.size())
            return false;
    }
    return true;
}

// Skips ID3v2 tags; returns the offset just after them (0 without a tag).
std::optional<std::size_t> skipId3Tags(std::span<const std::uint8_t> bytes)
{
    std::size_t position = 0;
    while (position + kId3HeaderBytes <= bytes.size() && bytes[position] == 'I' && bytes[position + 1] == 'D'
           && bytes[position + 2] == '3') {
        std::size_t size = 0;
        for (int i = 6; i < 10; ++i) {
            const std::uint8_t b = bytes[position + i];
            if (b & 0x80)
                return std::nullopt; // sizes are sync-safe: a set high bit is no ID3 tag
            size = (size << 7) | b;
        }
        const bool hasFooter = bytes[position + 5] & 0x10;
        position += kId3HeaderBytes + size + (hasFooter ? kId3FooterBytes : 0);
    }
    if (position > bytes.size())
        return std::nullopt;
    return position;
}

struct HandleDeleter {
    void operator()(mpg123_handle* handle) const
    {
        mpg123_close(handle);
        mpg123_delete(handle);
    }
};
using Mpg123Handle = std::unique_ptr<mpg123_handle, HandleDeleter>;

ErrorOr<Mpg123Handle> openFloatStereoDecoder()
{
    int status = MPG123_OK;
    Mpg123Handle handle(mpg123_new(nullptr, &status));
    if (!handle)
        return fail("could not decode the MP3 file");
    mpg123_param(handle.get(), MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_FORCE_STEREO | MPG123_GAPLESS, 0);
    mpg123_format_none(handle.get());
    const long* rates = nullptr;
    std::size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (std::size_t i = 0; i < rateCount; ++i)
        mpg123_format(handle.get(), rates[i], MPG123_STEREO, MPG123_ENC_FLOAT_32);
    if (mpg123_open_feed(handle.get()) != MPG123_OK)
        return fail("could not decode the MP3 file");
    return handle;
}

ErrorOr<StereoPcm> resampleTo44100(std::vector<float> input, long inputRate)
{
    StereoPcm pcm;
    if (inputRate == kSampleRate) {
        pcm.samples = std::move(input);
        return pcm;
    }
    const std::size_t inputFrames = input.size() / kChannels;
    const std::size_t outputFrames = static_cast<std::size_t>(
        static_cast<double>(inputFrames) * kSampleRate / static_cast<double>(inputRate) + 1.0);
    pcm.samples.resize(outputFrames * kChannels);
    std::size_t produced = 0;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    if (soxr_oneshot(static_cast<double>(inputRate), kSampleRate, kChannels, input.data(), inputFrames, nullptr,
                     pcm.samples.data(), outputFrames, &produced, &io, &quality, nullptr))
        return fail("could not decode the MP3 file");
    pcm.samples.resize(produced * kChannels);
    return pcm;
}

} // namespace

std::optional<std::size_t> findMp3Audio(std::span<const std::uint8_t> bytes)
{
    const auto start = skipId3Tags(bytes);
    if (!start)
        return std::nullopt;
    const std::size_t end = std::min(bytes.size(), *start + kMaxLeadingJunkBytes);
    for (std::size_t at = *start; at < end; ++at) {
        if (framesChainFrom(bytes, at))
            return at;
    }
    return std::nullopt;
}

ErrorOr<StereoPcm> decodeMp3(std::span<const std::uint8_t> bytes)
{
    const auto audioStart = findMp3Audio(bytes);
    if (!audioStart)
        return fail("not an MP3 file");

    auto decoder = TRY(openFloatStereoDecoder());
    const auto audio = bytes.subspan(*audioStart);
    if (mpg123_feed(decoder.get(), audio.data(), audio.size()) != MPG123_OK)
        return fail("could not decode the MP3 file");

    std::vector<float> samples;
    long rate = 0;
    std::size_t maxSamples = 0;
    std::vector<unsigned char> chunk(kDecodeChunkBytes);
    for (;;) {
        std::size_t done = 0;
        const int status = mpg123_read(decoder.get(), chunk.data(), chunk.size(), &done);
        if (status == MPG123_NEW_FORMAT) {
            int channels = 0, encoding = 0;
            mpg123_getformat(decoder.get(), &rate, &channels, &encoding);
            if (channels != kChannels || encoding != MPG123_ENC_FLOAT_32 || rate <= 0)
                return fail("could not decode the MP3 file");
            maxSamples = static_cast<std::size_t>(kMaxSongSeconds * static_cast<double>(rate)) * kChannels;
        }
        if (done > 0) {
            const auto* decoded = reinterpret_cast<const float*>(chunk.data());
            samples.insert(samples.end(), decoded, decoded + done / sizeof(float));
            if (samples.size() > maxSamples)
                return failf("the song is longer than {} minutes", kMaxSongSeconds / 60.0);
        }
        if (status == MPG123_NEED_MORE || status == MPG123_DONE)
            break;
        if (status != MPG123_OK && status != MPG123_NEW_FORMAT)
            return fail("could not decode the MP3 file");
    }
    if (rate <= 0 || static_cast<double>(samples.size() / kChannels) < kMinSongSeconds * static_cast<double>(rate))
        return fail("the song is too short");
    return resampleTo44100(std::move(samples), rate);
}

} // namespace sonavell::devserver::conversion
