#pragma once
// The process's audio output: a set of sample sources mixed into one
// 44 100 Hz, two-channel, signed 16-bit stream. The device implementation is
// chosen in create(); an offline output lets a caller pull the same mix
// itself (rendering to a file, tests).

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "common/error.h"

namespace sonavell::audio {

constexpr int kSampleRate = 44100;
constexpr int kChannels = 2;
// Not 2940: the buffer length the system has always used (about 67 ms).
constexpr int kBufferFrames = 2939;

// A producer of stereo frames at kSampleRate.
class AudioSource {
public:
    virtual ~AudioSource() = default;

    // Adds mix.size() / kChannels interleaved stereo frames into `mix`.
    // Thread contract: called only by the output's mixing thread with the
    // output's lock held; must not allocate, free, log or wait.
    virtual void mixInto(std::span<float> mix) = 0;
};

class AudioOutput {
public:
    virtual ~AudioOutput() = default;

    // Adds a source to the mix; it is pulled from the next buffer on.
    // Thread contract: any thread except the mixing thread; not under lock().
    virtual void add(std::shared_ptr<AudioSource> source) = 0;

    // Removes every source. On return the mixing thread no longer touches
    // any removed source; the sources are released on the caller's thread.
    // Thread contract: any thread except the mixing thread; not under lock().
    virtual void clear() = 0;

    // Removes one source, leaving the others sounding; as clear() otherwise.
    // Thread contract: as clear().
    virtual void remove(const AudioSource& source) = 0;

    // The output's lock: held by the mixing thread while it pulls a buffer
    // from its sources, and by anyone changing what a source will produce
    // (gains), so a buffer never sees a half-made change.
    // Thread contract: any thread except the mixing thread; not re-entrant.
    virtual void lock() = 0;
    virtual void unlock() = 0;

    // The listener's volume: a linear factor (0 silent, 1 as mixed) on the
    // sum of the sources, before the clamp. The output glides to a new
    // factor over kGainRampFrames instead of jumping, so a change never clicks.
    // Thread contract: any thread, lock or no lock; never waits.
    virtual void setGain(float gain) = 0;
};

// Scoped hold of an output's lock.
class OutputLock {
public:
    explicit OutputLock(AudioOutput& output) : m_output(output) { m_output.lock(); }
    ~OutputLock() { m_output.unlock(); }
    OutputLock(const OutputLock&) = delete;
    OutputLock& operator=(const OutputLock&) = delete;

private:
    AudioOutput& m_output;
};

// How long the output takes to glide across the whole range of its gain
// (10 ms): short enough to feel immediate, long enough not to click.
constexpr int kGainRampFrames = kSampleRate / 100;

// The sum of the sources, scaled by the output's gain, clamped to [-1, 1] and written as sample * 32767
// with the fraction dropped. Shared by every output so they all sound alike.
class OutputMixer {
public:
    OutputMixer();

    // Thread contract: control threads, with the owning output's lock held.
    void add(std::shared_ptr<AudioSource> source);
    // Thread contract: control threads, with the lock held. The removed
    // sources are handed back so the caller can release them after unlocking.
    std::vector<std::shared_ptr<AudioSource>> takeAll();
    // Thread contract: as takeAll. Hands back the source (null if absent).
    std::shared_ptr<AudioSource> take(const AudioSource& source);

    // A gain outside 0 to 1 is taken as the nearer end, one that is not a
    // number as 1.
    // Thread contract: any thread; the mixing thread picks it up at its next frame.
    void setGain(float gain);

    // Fills `out` (interleaved stereo) from the sources.
    // Thread contract: the mixing thread with the lock held; never allocates.
    void render(std::span<int16_t> out);

private:
    static constexpr size_t kMaxSources = 64;
    // Scales one piece of the mix, moving the applied gain toward the target.
    void applyGain(std::span<float> mix);

    std::vector<std::shared_ptr<AudioSource>> m_sources;
    std::vector<float> m_scratch;
    std::atomic<float> m_targetGain{1.0f};
    // The gain applied to the last frame mixed; the mixing thread's own.
    float m_appliedGain = 1.0f;
};

// An output that nobody plays: its owner pulls buffers with render(). The
// lock is an ordinary mutex.
class OfflineOutput final : public AudioOutput {
public:
    // Thread contract: any thread except the mixing thread.
    void add(std::shared_ptr<AudioSource> source) override;
    void clear() override;
    void remove(const AudioSource& source) override;
    void lock() override { m_mutex.lock(); }
    void unlock() override { m_mutex.unlock(); }
    void setGain(float gain) override { m_mixer.setGain(gain); }

    // Mixes the next out.size() / kChannels frames into `out`.
    // Thread contract: the one thread that drives this output; takes the lock.
    void render(std::span<int16_t> out);

private:
    std::mutex m_mutex;
    OutputMixer m_mixer;
};

// Opens the machine's sound device at kSampleRate, kChannels, signed 16-bit,
// kBufferFrames per buffer, and starts pulling. Without a usable device it
// prints one error line and falls back to a silent output that still pulls
// its sources in real time.
// Thread contract: any thread; call once per process.
ErrorOr<std::unique_ptr<AudioOutput>> create();

} // namespace sonavell::audio
