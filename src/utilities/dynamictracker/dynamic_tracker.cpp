#include "utilities/dynamictracker/dynamic_tracker.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace sonavell::dynamictracker {

namespace {

std::string formatWindow(std::span<const std::int64_t> window)
{
    return fmt::format("[{}]", fmt::join(window, " "));
}

// fmt's default double form is the shortest one that reads back as the same
// value; only NaN needs our own spelling.
std::string formatSlope(double slope)
{
    if (std::isnan(slope))
        return "NaN";
    return fmt::format("{}", slope);
}

} // namespace

double calculateNormalizedSlope(std::span<const std::int64_t> window)
{
    const auto count = window.size();
    if (count < 2)
        return 0.0;

    double sumX = 0, sumY = 0, sumXY = 0, sumXX = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const auto x = static_cast<double>(i);
        const auto y = static_cast<double>(window[i]);
        sumX += x;
        sumY += y;
        sumXY += x * y;
        sumXX += x * x;
    }
    const auto n = static_cast<double>(count);
    const double slope = (n * sumXY - sumX * sumY) / (n * sumXX - sumX * sumX);

    const auto [lowest, highest] = std::minmax_element(window.begin(), window.end());
    const double rampSlope = std::abs(static_cast<double>(*highest) - static_cast<double>(*lowest)) / (n - 1);

    // A flat window divides 0 by 0; the comparisons below keep that NaN.
    double normalized = slope / rampSlope;
    if (normalized > 1.0)
        normalized = 1.0;
    if (normalized < -1.0)
        normalized = -1.0;
    return normalized;
}

LevelDecision decideLevel(bool windowIsAllZero, double slope, std::int64_t level, std::int64_t maxLevel,
    double accelerationFactor, double decelerationFactor, RandomSource& random)
{
    const double a = accelerationFactor;
    const double d = decelerationFactor;
    const bool allowsDoubleJumps = maxLevel > kMaxLevelsWithoutDoubleJumps;

    if (windowIsAllZero) {
        if (level != 0)
            return {.setsLevel = true, .level = 0};
        return {};
    }
    if (d < slope && slope < a) {
        if (random.nextUnit() < kRandomLevelChangeChance)
            return {.setsLevel = true, .level = level, .randomChange = true};
        return {};
    }
    if (slope > 2 * a && allowsDoubleJumps) {
        const auto raised = level < maxLevel - 2 ? level + 2 : maxLevel - 1;
        return {.setsLevel = true, .level = raised, .writesLevelLine = true};
    }
    if (slope >= a) {
        if (level < maxLevel - 1)
            return {.setsLevel = true, .level = level + 1, .writesLevelLine = true};
        return {};
    }
    if (slope <= 2 * d && allowsDoubleJumps) {
        const auto lowered = level <= 1 ? 0 : level - 2;
        return {.setsLevel = true, .level = lowered, .writesLevelLine = true};
    }
    if (slope <= d) {
        if (level > 0)
            return {.setsLevel = true, .level = level - 1, .writesLevelLine = true};
        return {};
    }
    return {};
}

DynamicTracker::DynamicTracker(TrackerEnvironment environment)
    : m_sleeper(environment.sleeper ? std::move(environment.sleeper) : std::make_shared<SystemSleeper>())
    , m_random(environment.random ? std::move(environment.random) : std::make_shared<SystemRandomSource>())
    , m_diagnostics(environment.diagnostics ? std::move(environment.diagnostics) : DiagnosticSink(writeToStandardOutput))
    , m_tickObserver(std::move(environment.ticks))
{
}

DynamicTracker::~DynamicTracker() { Stop(); }

void DynamicTracker::UpdateConfig(std::int64_t tickDurationMs, std::int64_t ticksPerCycle, std::int64_t maxLevel,
    LevelCallback setLevel, double accelerationFactor, double decelerationFactor)
{
    m_tickDurationMs.store(tickDurationMs);
    m_ticksPerCycle.store(ticksPerCycle);
    m_maxLevel.store(maxLevel);
    {
        std::lock_guard lock(m_setLevelMutex);
        m_setLevel = std::move(setLevel);
    }
    m_accelerationFactor.store(accelerationFactor == 0.0 ? kDefaultAccelerationFactor : accelerationFactor);
    m_decelerationFactor.store(decelerationFactor == 0.0 ? kDefaultDecelerationFactor : decelerationFactor);
}

ErrorOr<void> DynamicTracker::Start()
{
    std::lock_guard lock(m_lifecycleMutex);
    stopTask();

    const auto windowLength = m_ticksPerCycle.load();
    if (windowLength < 1 || windowLength > kMaxTicksPerCycle)
        return failf("cannot track a window of {} ticks (1 to {})", windowLength, kMaxTicksPerCycle);

    m_ticks.assign(static_cast<std::size_t>(windowLength), 0);
    m_ticksCounter = 0;
    m_valuesCount.takeAndReset();
    m_level.store(0);
    m_task = std::jthread([this](std::stop_token stop) { track(std::move(stop)); });
    return {};
}

void DynamicTracker::Stop()
{
    std::lock_guard lock(m_lifecycleMutex);
    stopTask();
    m_ticksCounter = 0;
    m_valuesCount.takeAndReset();
    m_level.store(0);
}

void DynamicTracker::stopTask()
{
    if (!m_task.joinable())
        return;
    m_task.request_stop();
    m_task.join();
    m_task = {};
}

void DynamicTracker::track(std::stop_token stop)
{
    writeLine(fmt::format("Ticks per cycle: {}", formatWindow(m_ticks)));
    for (;;) {
        if (stop.stop_requested()) {
            writeLine("Stopping dynamic tracker");
            return;
        }

        std::shift_left(m_ticks.begin(), m_ticks.end(), 1);
        const auto count = m_valuesCount.takeAndReset();
        m_ticks.back() = count;

        std::optional<double> slope;
        if (m_ticksCounter >= m_ticksPerCycle.load() / 2) {
            m_ticksCounter = 0;
            slope = compareDynamic();
        }
        ++m_ticksCounter;
        if (m_tickObserver)
            m_tickObserver({.count = count, .slope = slope, .level = m_level.load(), .maxLevel = m_maxLevel.load()});

        const auto tickDurationMs = m_tickDurationMs.load();
        if (tickDurationMs > 0)
            m_sleeper->sleepFor(std::chrono::milliseconds(tickDurationMs), stop);
    }
}

double DynamicTracker::compareDynamic()
{
    const double slope = calculateNormalizedSlope(m_ticks);
    writeLine(fmt::format("Slope: {}", formatSlope(slope)));
    writeLine(fmt::format("Ticks: {}", formatWindow(m_ticks)));

    const bool allZero = std::all_of(m_ticks.begin(), m_ticks.end(), [](std::int64_t v) { return v == 0; });
    const auto decision = decideLevel(allZero, slope, m_level.load(), m_maxLevel.load(),
        m_accelerationFactor.load(), m_decelerationFactor.load(), *m_random);

    if (decision.randomChange)
        writeLine("Random level change");
    if (decision.setsLevel) {
        m_level.store(decision.level);
        // A copy, so UpdateConfig never waits on a running callback.
        LevelCallback setLevel;
        {
            std::lock_guard lock(m_setLevelMutex);
            setLevel = m_setLevel;
        }
        if (setLevel)
            setLevel(decision.level);
    }
    if (decision.writesLevelLine)
        writeLine(fmt::format("Level: {}", m_level.load()));
    return slope;
}

void DynamicTracker::writeLine(std::string_view line) { m_diagnostics(line); }

} // namespace sonavell::dynamictracker
