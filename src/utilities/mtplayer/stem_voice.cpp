#include "utilities/mtplayer/stem_voice.h"

#include <algorithm>
#include <cstring>

#include <soxr.h>

#include "platform/audio/audio_output.h"

namespace sonavell::mtplayer {

namespace {

// Frames decoded per step when a stem needs conversion.
constexpr size_t kConvertChunkFrames = 1024;
// Frames decoded (then rewound) at load so the decoder's storage has grown
// to its working size before the audio callback first pulls.
constexpr long kPrimeFrames = 8192;
// Resampler calls made at load for the same reason; their output is kept.
constexpr int kPrimeRounds = 16;
// Decode errors tolerated within one buffer before the rest of it stays silent.
constexpr int kMaxDecodeFailuresPerBuffer = 8;
// Seeks a waking stem makes outside the output lock, each to the position
// the mix has meanwhile reached, before it seeks once holding the lock. A
// seek takes far less than a buffer, so the second nearly always holds.
constexpr int kWakeSeeksOutsideLock = 3;

size_t readCallback(void* out, size_t size, size_t count, void* source)
{
    auto* reader = static_cast<zevracore::ReadSeekCloser*>(source);
    if (size == 0 || count == 0)
        return 0;
    auto read = reader->Read(std::span(static_cast<uint8_t*>(out), size * count));
    if (!read)
        return 0; // the end of the bytes, the reader's only failure
    return *read / size;
}

int seekCallback(void* source, ogg_int64_t offset, int whence)
{
    auto* reader = static_cast<zevracore::ReadSeekCloser*>(source);
    zevracore::Whence from = whence == SEEK_SET ? zevracore::Whence::Start
        : whence == SEEK_CUR                    ? zevracore::Whence::Current
                                                : zevracore::Whence::End;
    return reader->Seek(offset, from) ? 0 : -1;
}

long tellCallback(void* source)
{
    auto* reader = static_cast<zevracore::ReadSeekCloser*>(source);
    auto position = reader->Seek(0, zevracore::Whence::Current);
    return position ? static_cast<long>(*position) : -1;
}

int closeCallback(void* source)
{
    auto* reader = static_cast<zevracore::ReadSeekCloser*>(source);
    return reader->Close() ? 0 : EOF;
}

// Where the left and right output channels come from in Vorbis channel order
// (mono: both from 0; 3, 5, 6, 7, 8 channels: front left 0, front right 2;
// otherwise 0 and 1).
std::pair<int, int> stereoChannels(int channels)
{
    switch (channels) {
    case 1:
        return { 0, 0 };
    case 3:
    case 5:
    case 6:
    case 7:
    case 8:
        return { 0, 2 };
    default:
        return { 0, 1 };
    }
}

} // namespace

std::string vorbisErrorText(int code)
{
    switch (code) {
    case OV_EREAD:
        return "vorbis: read error";
    case OV_EFAULT:
        return "vorbis: internal decoder fault";
    case OV_EIMPL:
        return "vorbis: unsupported feature";
    case OV_EINVAL:
        return "vorbis: invalid argument";
    case OV_ENOTVORBIS:
        return "vorbis: not a Vorbis stream";
    case OV_EBADHEADER:
        return "vorbis: invalid Vorbis header";
    case OV_EVERSION:
        return "vorbis: Vorbis version mismatch";
    case OV_ENOTAUDIO:
        return "vorbis: packet is not audio";
    case OV_EBADPACKET:
        return "vorbis: invalid packet";
    case OV_EBADLINK:
        return "vorbis: invalid stream section";
    case OV_ENOSEEK:
        return "vorbis: stream is not seekable";
    case OV_HOLE:
        return "vorbis: interruption in the data";
    default:
        return fmt::format("vorbis: error {}", code);
    }
}

ErrorOr<std::unique_ptr<VorbisStream>> VorbisStream::open(zevracore::ReadSeekCloser& reader)
{
    static const ov_callbacks callbacks { readCallback, seekCallback, closeCallback, tellCallback };
    std::unique_ptr<VorbisStream> stream(new VorbisStream);
    int opened = ov_open_callbacks(&reader, &stream->m_file, nullptr, 0, callbacks);
    if (opened != 0) {
        // A failed open has already cleared the decoder; only mark it unused.
        stream->m_file.datasource = nullptr;
        return fail(vorbisErrorText(opened));
    }
    vorbis_info* info = ov_info(&stream->m_file, -1);
    stream->m_format = { info->rate, info->channels, static_cast<int>(sizeof(int16_t)) };
    return stream;
}

VorbisStream::~VorbisStream()
{
    if (m_file.datasource)
        ov_clear(&m_file);
}

ErrorOr<std::unique_ptr<StemVoice>> StemVoice::open(std::shared_ptr<zevracore::ReadSeekCloser> reader,
    std::shared_ptr<GainControl> gain, SilentStems silent)
{
    std::unique_ptr<StemVoice> voice(new StemVoice);
    voice->m_stream = TRY(VorbisStream::open(*reader));
    voice->m_reader = std::move(reader);
    voice->m_gain = std::move(gain);
    voice->m_length = ov_pcm_total(voice->m_stream->file(), -1);

    AudioFormat format = voice->m_stream->format();
    if (format.sampleRate != audio::kSampleRate || format.channels != audio::kChannels) {
        voice->m_converts = true;
        voice->m_stereo.resize(kConvertChunkFrames * audio::kChannels);
        if (format.sampleRate != audio::kSampleRate) {
            soxr_error_t error = nullptr;
            soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
            soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
            voice->m_resampler = soxr_create(static_cast<double>(format.sampleRate), audio::kSampleRate,
                audio::kChannels, &error, &io, &quality, nullptr);
            if (error)
                return failf("failed to set up resampling from {} Hz: {}", format.sampleRate, error);
            double ratio = static_cast<double>(audio::kSampleRate) / static_cast<double>(format.sampleRate);
            // Asked of the resampler per call, the same at load and while
            // playing, so its queues settle at one size; room for the primed
            // output of several calls.
            voice->m_resampledChunk = 2 * static_cast<size_t>(kConvertChunkFrames * ratio) + 64;
            voice->m_resampled.resize((kPrimeRounds + 1) * voice->m_resampledChunk * audio::kChannels);
        }
    }
    voice->prime();
    voice->m_mayRest = silent == SilentStems::Skip && !voice->m_resampler && voice->m_length > 0;
    return voice;
}

StemVoice::~StemVoice()
{
    if (m_resampler)
        soxr_delete(m_resampler);
}

long StemVoice::decode(float*** pcm, long frames, int* channels)
{
    OggVorbis_File* file = m_stream->file();
    bool seekedWithoutOutput = false;
    for (int failures = 0; failures < kMaxDecodeFailuresPerBuffer;) {
        int section = 0;
        long got = ov_read_float(file, pcm, static_cast<int>(frames), &section);
        if (got > 0) {
            // Each link of a chained stream may have its own channel count.
            *channels = ov_info(file, section)->channels;
            m_position += got;
            return got;
        }
        if (got == 0) {
            // The stream's end: continue from its first sample, sample-exactly.
            if (seekedWithoutOutput)
                return 0; // nothing to loop over
            seekedWithoutOutput = true;
            if (ov_pcm_seek(file, 0) != 0)
                return 0;
            m_position = 0;
            continue;
        }
        ++failures;
    }
    return 0;
}

void StemVoice::prime()
{
    // The decoder grows its block storage, and the resampler sets up its
    // filter and queues, over the first stretch of samples they produce;
    // doing that here keeps those allocations out of the audio callback.
    if (m_resampler) {
        // Resampled frames cannot be rewound: keep them pending instead.
        size_t capacity = m_resampled.size() / audio::kChannels;
        for (int round = 0; round < kPrimeRounds; ++round) {
            if (m_stereoStart == m_stereoEnd && !fillStereo())
                return;
            size_t consumed = 0, produced = 0;
            soxr_process(m_resampler, m_stereo.data() + m_stereoStart * audio::kChannels, m_stereoEnd - m_stereoStart,
                &consumed, m_resampled.data() + m_resampledEnd * audio::kChannels,
                std::min(m_resampledChunk, capacity - m_resampledEnd), &produced);
            m_stereoStart += consumed;
            m_resampledEnd += produced;
        }
        return;
    }
    float** pcm = nullptr;
    int channels = 0;
    long primed = 0;
    while (primed < kPrimeFrames) {
        long got = decode(&pcm, kPrimeFrames - primed, &channels);
        if (got <= 0)
            break;
        primed += got;
    }
    ov_pcm_seek(m_stream->file(), 0);
    m_position = 0;
}

void StemVoice::skip(size_t frames)
{
    m_position = (m_position + static_cast<int64_t>(frames)) % m_length;
}

void StemVoice::wake(audio::AudioOutput& output)
{
    int64_t target = 0;
    {
        audio::OutputLock hold(output);
        m_wanted = true;
        if (!m_resting)
            return;
        target = m_position;
    }
    // The mixing thread leaves a resting stem's decoder alone and only moves
    // its position on, so the seek runs unlocked and is checked afterwards.
    for (int attempt = 1;; ++attempt) {
        ov_pcm_seek(m_stream->file(), target);
        audio::OutputLock hold(output);
        if (m_position != target) {
            if (attempt < kWakeSeeksOutsideLock) {
                target = m_position;
                continue;
            }
            ov_pcm_seek(m_stream->file(), m_position);
        }
        m_resting = false;
        return;
    }
}

void StemVoice::release(audio::AudioOutput& output)
{
    audio::OutputLock hold(output);
    m_wanted = false;
}

void StemVoice::addRamped(std::span<float> mix, size_t offset, const float* left, const float* right,
    size_t stride, size_t frames, float from, float slope, TrackRamp track)
{
    float* out = mix.data() + offset * audio::kChannels;
    if (!track.flat()) {
        // Both ramps stepped by addition: the crossfade's cost stays small
        // beside the decoding of a second track.
        float trackSlope = (track.to - track.from) / static_cast<float>(mix.size() / audio::kChannels);
        float trackFactor = track.from + trackSlope * static_cast<float>(offset);
        float gain = from + slope * static_cast<float>(offset + 1);
        for (size_t i = 0; i < frames; ++i) {
            float factor = gain * trackFactor;
            out[2 * i] += left[i * stride] * factor;
            out[2 * i + 1] += right[i * stride] * factor;
            gain += slope;
            trackFactor += trackSlope;
        }
        return;
    }
    if (slope == 0.0f) {
        if (from == 0.0f)
            return;
        for (size_t i = 0; i < frames; ++i) {
            out[2 * i] += left[i * stride] * from;
            out[2 * i + 1] += right[i * stride] * from;
        }
        return;
    }
    for (size_t i = 0; i < frames; ++i) {
        float factor = from + slope * static_cast<float>(offset + i + 1);
        out[2 * i] += left[i * stride] * factor;
        out[2 * i + 1] += right[i * stride] * factor;
    }
}

bool StemVoice::fillStereo()
{
    float** pcm = nullptr;
    int channels = 0;
    long got = decode(&pcm, static_cast<long>(kConvertChunkFrames), &channels);
    if (got <= 0)
        return false;
    auto [left, right] = stereoChannels(channels);
    for (long i = 0; i < got; ++i) {
        m_stereo[2 * i] = pcm[left][i];
        m_stereo[2 * i + 1] = pcm[right][i];
    }
    m_stereoStart = 0;
    m_stereoEnd = static_cast<size_t>(got);
    return true;
}

size_t StemVoice::convertedFrames(float** out, size_t wanted)
{
    if (m_resampler && m_resampledStart < m_resampledEnd) {
        *out = m_resampled.data() + m_resampledStart * audio::kChannels;
        size_t frames = std::min(wanted, m_resampledEnd - m_resampledStart);
        m_resampledStart += frames;
        return frames;
    }
    for (int attempts = 0; attempts < kMaxDecodeFailuresPerBuffer; ++attempts) {
        if (m_stereoStart == m_stereoEnd && !fillStereo())
            return 0;
        if (!m_resampler) {
            *out = m_stereo.data() + m_stereoStart * audio::kChannels;
            size_t frames = std::min(wanted, m_stereoEnd - m_stereoStart);
            m_stereoStart += frames;
            return frames;
        }
        size_t consumed = 0, produced = 0;
        soxr_process(m_resampler, m_stereo.data() + m_stereoStart * audio::kChannels, m_stereoEnd - m_stereoStart,
            &consumed, m_resampled.data(), m_resampledChunk, &produced);
        m_stereoStart += consumed;
        if (produced > 0) {
            m_resampledStart = 0;
            m_resampledEnd = produced;
            *out = m_resampled.data();
            size_t frames = std::min(wanted, produced);
            m_resampledStart = frames;
            return frames;
        }
        if (consumed > 0)
            attempts = -1; // the resampler is filling its window: keep feeding it
    }
    return 0;
}

void StemVoice::mixInto(std::span<float> mix, TrackRamp track)
{
    size_t frames = mix.size() / audio::kChannels;
    if (frames == 0)
        return;
    float to = static_cast<float>(1.0 + m_gain->gain());
    float from = m_lastFactor.value_or(to);
    float slope = (to - from) / static_cast<float>(frames);
    m_lastFactor = to;

    if (m_resting) {
        skip(frames);
        return;
    }
    if (m_mayRest && !m_wanted && from == 0.0f && to == 0.0f) {
        // Silent for the whole buffer and nothing about to raise it: decoding
        // would add nothing, so the stem rests from here. Frames converted
        // ahead but not yet played are dropped and decoded again on waking.
        m_position -= static_cast<int64_t>(m_stereoEnd - m_stereoStart);
        if (m_position < 0)
            m_position += m_length;
        m_stereoStart = m_stereoEnd = 0;
        m_resting = true;
        skip(frames);
        return;
    }

    size_t done = 0;
    while (done < frames) {
        size_t got = 0;
        if (!m_converts) {
            float** pcm = nullptr;
            int channels = 0;
            got = static_cast<size_t>(decode(&pcm, static_cast<long>(frames - done), &channels));
            if (got > 0) {
                auto [left, right] = stereoChannels(channels);
                addRamped(mix, done, pcm[left], pcm[right], 1, got, from, slope, track);
            }
        } else {
            float* converted = nullptr;
            got = convertedFrames(&converted, frames - done);
            if (got > 0)
                addRamped(mix, done, converted, converted + 1, audio::kChannels, got, from, slope, track);
        }
        if (got == 0)
            return; // an empty or broken stream stays silent
        done += got;
    }
}

} // namespace sonavell::mtplayer
