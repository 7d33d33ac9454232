#pragma once
// One stem on its way to the mix: the Ogg Vorbis decoder over the stem's
// reader, an endless loop, conversion to the output format when the stem is
// not 44.1 kHz stereo, and its gain control.

#include <memory>
#include <optional>
#include <span>
#include <vector>

#include <vorbis/vorbisfile.h>

#include "common/error.h"
#include "platform/audio/audio_output.h"
#include "utilities/mtplayer/fades.h"
#include "zevracore/read_seek_closer.h"

struct soxr;

namespace sonavell::mtplayer {

// What the decoder reports about a stream.
struct AudioFormat {
    long sampleRate = 0;
    int channels = 0;
    int bytesPerSample = 0;
    bool operator==(const AudioFormat&) const = default;
};

// The decoder's text for a libvorbisfile error code.
std::string vorbisErrorText(int code);

// An open decoder over a reader. The reader must outlive it.
// Thread contract: one thread at a time.
class VorbisStream {
public:
    static ErrorOr<std::unique_ptr<VorbisStream>> open(zevracore::ReadSeekCloser& reader);
    ~VorbisStream();
    VorbisStream(const VorbisStream&) = delete;
    VorbisStream& operator=(const VorbisStream&) = delete;

    AudioFormat format() const { return m_format; }
    OggVorbis_File* file() { return &m_file; }

private:
    VorbisStream() = default;
    OggVorbis_File m_file {};
    AudioFormat m_format;
};

// A factor on a whole track, moving in a straight line over one buffer (a
// crossfade between tracks).
struct TrackRamp {
    float from = 1.0f;
    float to = 1.0f;
    bool flat() const { return from == 1.0f && to == 1.0f; }
};

// Whether a stem that is silent and not about to sound is decoded anyway.
// Skip is how the player runs; Decode keeps every stem decoding all the time,
// the reference that renders and benchmarks compare against.
enum class SilentStems { Skip, Decode };

// A stem that is silent and not wanted rests: its decoder stops and the stem
// keeps its place in the lockstep as a sample position alone. Before its gain
// may rise again a control thread wakes it: the decoder is sought to that
// exact sample off the audio thread, so the callback only ever continues a
// decoder that is ready. Resampled stems never rest (a resampler's state
// cannot be sought).
class StemVoice {
public:
    // Opens the decoder; fails with the decoder's error.
    // Thread contract: control threads.
    static ErrorOr<std::unique_ptr<StemVoice>> open(std::shared_ptr<zevracore::ReadSeekCloser> reader,
        std::shared_ptr<GainControl> gain, SilentStems silent = SilentStems::Skip);

    const GainControl* gainControl() const { return m_gain.get(); }

    // Marks the stem wanted (its gain is about to rise) and, if it rests,
    // seeks its decoder to the stem's current lockstep sample. On return the
    // next buffer continues from that sample.
    // Thread contract: control threads, not under the output lock; wake and
    // release of one voice are serialised by the caller.
    void wake(audio::AudioOutput& output);

    // Lets the stem rest once a whole buffer of it is silent. Call only after
    // its target is silence, so its gain cannot rise while it rests.
    // Thread contract: as wake.
    void release(audio::AudioOutput& output);

    // Whether the stem's decoder is stopped. Thread contract: under the output lock.
    bool resting() const { return m_resting; }
    ~StemVoice();
    StemVoice(const StemVoice&) = delete;
    StemVoice& operator=(const StemVoice&) = delete;

    AudioFormat format() const { return m_stream->format(); }

    // Decodes mix.size() / 2 output frames, looping at the stream's end, and
    // adds them times (1 + gain), ramped from the gain of the previous call,
    // and times the track's ramp.
    // Thread contract: the mixing thread under the output lock; allocates nothing.
    void mixInto(std::span<float> mix, TrackRamp track = TrackRamp());

private:
    StemVoice() = default;
    // Decodes up to `frames` frames of the source, seeking back to the first
    // sample at the end. Returns 0 only when the stream yields nothing at all.
    long decode(float*** pcm, long frames, int* channels);
    // Moves the lockstep position of a resting stem on by `frames`.
    void skip(size_t frames);
    // Produces the first samples once, then rewinds (or keeps them pending).
    void prime();
    // Decodes the next chunk of the source into m_stereo.
    bool fillStereo();
    void addRamped(std::span<float> mix, size_t offset, const float* left, const float* right,
        size_t stride, size_t frames, float from, float slope, TrackRamp track);
    size_t convertedFrames(float** out, size_t wanted);

    std::shared_ptr<zevracore::ReadSeekCloser> m_reader;
    std::shared_ptr<GainControl> m_gain;
    std::unique_ptr<VorbisStream> m_stream;
    // The factor the previous buffer ended on; none before the first buffer,
    // which starts at its own gain instead of ramping up from nothing.
    std::optional<float> m_lastFactor;

    // Resting, under the output lock. The decoder belongs to the mixing
    // thread while the stem is awake and to the waking thread while it rests.
    bool m_mayRest = false;
    bool m_wanted = false;
    bool m_resting = false;
    int64_t m_length = 0;   // frames of one pass of the stream
    int64_t m_position = 0; // the next frame of the stream the mix plays

    // Conversion for stems that are not 44.1 kHz stereo, sized once.
    bool m_converts = false;
    soxr* m_resampler = nullptr;
    std::vector<float> m_stereo; // decoded frames mixed to stereo
    size_t m_stereoStart = 0, m_stereoEnd = 0;
    std::vector<float> m_resampled;
    size_t m_resampledChunk = 0;
    size_t m_resampledStart = 0, m_resampledEnd = 0;
};

} // namespace sonavell::mtplayer
