#pragma once
// DynamicTracker turns activity counts into a level. Counts are added to an
// accumulator; a background task closes one tick at a time into a sliding
// window, and every half window fits a line through it and raises, keeps or
// lowers the level by the line's normalised slope, telling each decision to a
// level callback.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "common/error.h"
#include "utilities/dynamictracker/activity_accumulator.h"
#include "utilities/dynamictracker/tracker_environment.h"

namespace sonavell::dynamictracker {

using LevelCallback = std::function<void(std::int64_t level)>;

inline constexpr double kDefaultAccelerationFactor = 0.2;
inline constexpr double kDefaultDecelerationFactor = -0.2;
// Chance per steady comparison of drawing a new stem at the same level.
inline constexpr double kRandomLevelChangeChance = 0.01;
// Tracks with more levels than this may move two levels at once.
inline constexpr std::int64_t kMaxLevelsWithoutDoubleJumps = 4;
// The window is one allocation made at Start; this keeps it bounded.
inline constexpr std::int64_t kMaxTicksPerCycle = 1 << 20;

// Least-squares slope of the window (oldest first) divided by the slope of a
// straight ramp from its minimum to its maximum, clamped to [-1, 1]. Fewer than
// two values give 0; a flat window gives NaN.
double calculateNormalizedSlope(std::span<const std::int64_t> window);

// What one comparison does with the level.
struct LevelDecision {
    bool setsLevel = false;        // store `level`, then call the callback with it
    std::int64_t level = 0;
    bool writesLevelLine = false;  // "Level: " after the callback
    bool randomChange = false;     // "Random level change" before the callback
};

// The comparison's rules, first match wins. Draws from `random` only when
// activity is steady.
LevelDecision decideLevel(bool windowIsAllZero, double slope, std::int64_t level, std::int64_t maxLevel,
    double accelerationFactor, double decelerationFactor, RandomSource& random);

// Thread contract:
// - UpdateConfig, Start, Stop: the controlling task (playback control); Start and
//   Stop are serialised with each other internally.
// - ReceiveValue, Accumulator, GetLevel and the getters: any thread.
// - The level callback runs on the tracking task and must return quickly; it may
//   call GetLevel and ReceiveValue but not Start, Stop or UpdateConfig.
class DynamicTracker {
public:
    explicit DynamicTracker(TrackerEnvironment environment = {});
    ~DynamicTracker();
    DynamicTracker(const DynamicTracker&) = delete;
    DynamicTracker& operator=(const DynamicTracker&) = delete;

    // A factor of exactly 0 becomes its default; every other value, NaN
    // included, is kept. A running task picks up the tick duration, the half
    // window and the factors at its next tick; the window length changes only
    // at the next Start.
    void UpdateConfig(std::int64_t tickDurationMs, std::int64_t ticksPerCycle, std::int64_t maxLevel,
        LevelCallback setLevel, double accelerationFactor, double decelerationFactor);

    // Starts tracking from a window of `ticksPerCycle` zeros at level 0, without
    // calling the callback. A running task is stopped first. Fails, starting
    // nothing, when the window would be shorter than 1 or longer than
    // kMaxTicksPerCycle ticks.
    ErrorOr<void> Start();

    // Ends the tracking task and waits for it, then resets the counters and the
    // level to 0 without calling the callback. Returns at once when idle.
    void Stop();

    void ReceiveValue(std::int64_t amount) { m_valuesCount.add(amount); }
    ActivityAccumulator& Accumulator() { return m_valuesCount; }
    std::int64_t GetLevel() const { return m_level.load(); }

    std::int64_t TickDurationMs() const { return m_tickDurationMs.load(); }
    std::int64_t TicksPerCycle() const { return m_ticksPerCycle.load(); }
    std::int64_t MaxLevel() const { return m_maxLevel.load(); }
    double AccelerationFactor() const { return m_accelerationFactor.load(); }
    double DecelerationFactor() const { return m_decelerationFactor.load(); }

private:
    void track(std::stop_token stop);
    // Returns the slope it compared by.
    double compareDynamic();
    void writeLine(std::string_view line);
    void stopTask();

    std::shared_ptr<Sleeper> m_sleeper;
    std::shared_ptr<RandomSource> m_random;
    DiagnosticSink m_diagnostics;
    TickObserver m_tickObserver;

    std::atomic<std::int64_t> m_tickDurationMs{0};
    std::atomic<std::int64_t> m_ticksPerCycle{0};
    std::atomic<std::int64_t> m_maxLevel{0};
    std::mutex m_setLevelMutex;
    LevelCallback m_setLevel;
    std::atomic<double> m_accelerationFactor{kDefaultAccelerationFactor};
    std::atomic<double> m_decelerationFactor{kDefaultDecelerationFactor};

    // Written only by the tracking task, or by Start/Stop while none runs.
    std::int64_t m_ticksCounter = 0;
    std::vector<std::int64_t> m_ticks;

    ActivityAccumulator m_valuesCount;
    std::atomic<std::int64_t> m_level{0};

    std::mutex m_lifecycleMutex;
    std::jthread m_task;
};

} // namespace sonavell::dynamictracker
