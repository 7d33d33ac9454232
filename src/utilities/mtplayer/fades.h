#pragma once
// Gain controls and the fades that move them. A fade is data (target, next
// step time) advanced by a clock, so the same fades run against wall time
// while playing and against rendered sample time offline.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/audio/audio_output.h"

namespace sonavell::mtplayer {

using Micros = std::chrono::microseconds;

constexpr double kSilentGain = -1.0;
constexpr double kFullGain = 0.0;
constexpr double kFadeStep = 0.01;
constexpr Micros kFadeStepInterval { 10'000 };
constexpr int kGainDecimals = 2;

// Rounds to `decimals` places, halves away from zero.
double roundToDecimals(double value, int decimals);

// Where fades read the time.
class Clock {
public:
    virtual ~Clock() = default;
    // Thread contract: any thread.
    virtual Micros now() const = 0;
};

class SteadyClock final : public Clock {
public:
    Micros now() const override;
};

// Time as the number of frames rendered so far at the output rate.
class RenderClock final : public Clock {
public:
    Micros now() const override;
    // Thread contract: the one thread that renders.
    void advance(int64_t frames) { m_frames.fetch_add(frames, std::memory_order_relaxed); }
    int64_t frames() const { return m_frames.load(std::memory_order_relaxed); }

private:
    std::atomic<int64_t> m_frames { 0 };
};

// One stem's gain: every sample is multiplied by (1 + gain). Read whole by
// the mixer at any time; written only under the output's lock.
class GainControl {
public:
    explicit GainControl(double gain) : m_gain(gain) {}

    // Thread contract: any thread, the audio callback included.
    double gain() const { return m_gain.load(std::memory_order_relaxed); }
    // Thread contract: control threads holding the output's lock.
    void set(double gain) { m_gain.store(gain, std::memory_order_relaxed); }

private:
    friend class FadeEngine;
    std::atomic<double> m_gain;
    // Fade state, guarded by the engine's mutex.
    bool m_fading = false;
    double m_target = 0.0;
    double m_step = kFadeStep;
    Micros m_interval = kFadeStepInterval;
    Micros m_nextStep {};
    uint64_t m_generation = 0;
};

// Moves gain controls toward their targets, one rounded step per interval.
// A stem has at most one target: a newer one replaces the older, keeping the
// stem's step cadence, so no two fades ever pull one stem apart.
class FadeEngine {
public:
    enum class Driver { OwnTask, Caller };

    // With Driver::OwnTask a task of the engine's own runs due steps as the
    // clock reaches them; with Driver::Caller the owner calls runDue().
    FadeEngine(audio::AudioOutput& output, std::shared_ptr<const Clock> clock, Driver driver);
    ~FadeEngine();
    FadeEngine(const FadeEngine&) = delete;
    FadeEngine& operator=(const FadeEngine&) = delete;

    struct Target {
        GainControl* control;
        double target;
    };

    // Sets new targets at one instant; a stem not already fading takes its
    // first step at once (or at the next runDue). Returns each target's
    // generation, for waitSettled().
    // Thread contract: any thread but the audio callback; not under the output lock.
    std::vector<uint64_t> setTargets(std::span<const Target> targets, double step = kFadeStep,
        Micros interval = kFadeStepInterval);

    // Blocks until the control reached the target of `generation`, a newer
    // target replaced it, or the engine stopped.
    // Thread contract: any thread but the audio callback and the driver.
    void waitSettled(const GainControl& control, uint64_t generation);

    // Applies every step due at or before the clock's now.
    // Thread contract: the owner's render thread (Driver::Caller) or the
    // engine's task; not under the output lock.
    void runDue();

    // Ends every fade where it stands and wakes all waiters.
    // Thread contract: any thread but the audio callback.
    void stop();

    bool isFading(const GainControl& control) const;

private:
    void driverLoop(std::stop_token stop);
    std::optional<Micros> nextDueLocked() const;

    audio::AudioOutput& m_output;
    std::shared_ptr<const Clock> m_clock;
    mutable std::mutex m_mutex;
    std::condition_variable_any m_changed;
    std::vector<GainControl*> m_active;
    bool m_stopped = false;
    uint64_t m_epoch = 0; // bumped by every setTargets, wakes the driver early
    std::jthread m_driver;
};

} // namespace sonavell::mtplayer
