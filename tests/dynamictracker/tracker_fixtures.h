#pragma once
// Test doubles that let a test run the tracker's real loop one tick at a time.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "utilities/dynamictracker/tracker_environment.h"

namespace sonavell::dynamictracker::testing {

inline constexpr auto kDeadline = std::chrono::seconds(30);

// Blocks the tracking task after each tick until the test lets it go on.
class StepSleeper final : public Sleeper {
public:
    void sleepFor(std::chrono::milliseconds, std::stop_token stop) override
    {
        std::unique_lock lock(m_mutex);
        ++m_completedTicks;
        m_changed.notify_all();
        m_changed.wait(lock, stop, [&] { return m_allowedTicks > m_completedTicks; });
    }

    // Lets the tracker finish tick number `tick` (counted from Start, the first
    // is 1) and waits until it has; the tracker then waits before the next one.
    [[nodiscard]] bool runThroughTick(std::int64_t tick)
    {
        std::unique_lock lock(m_mutex);
        m_allowedTicks = tick;
        m_changed.notify_all();
        return m_changed.wait_for(lock, kDeadline, [&] { return m_completedTicks >= tick; });
    }

    std::int64_t completedTicks()
    {
        std::lock_guard lock(m_mutex);
        return m_completedTicks;
    }

private:
    std::mutex m_mutex;
    std::condition_variable_any m_changed;
    std::int64_t m_completedTicks = 0;
    std::int64_t m_allowedTicks = 0;
};

// Hands out prepared draws, then 0.5 (steady: no random change).
class ScriptedRandom final : public RandomSource {
public:
    explicit ScriptedRandom(std::deque<double> draws = {}) : m_draws(std::move(draws)) {}
    double nextUnit() override
    {
        ++m_drawCount;
        if (m_draws.empty())
            return 0.5;
        auto draw = m_draws.front();
        m_draws.pop_front();
        return draw;
    }
    int drawCount() const { return m_drawCount; }

private:
    std::deque<double> m_draws;
    int m_drawCount = 0;
};

// Keeps every diagnostic line with the tick it was written on.
class LineRecorder {
public:
    struct Line {
        std::int64_t tick;
        std::string text;
    };

    // `sleeper` tells the tick: the tracker writes during the tick after the
    // last completed one.
    DiagnosticSink sink(StepSleeper& sleeper)
    {
        return [this, &sleeper](std::string_view text) {
            auto tick = sleeper.completedTicks() + 1;
            std::lock_guard lock(m_mutex);
            m_lines.push_back({tick, std::string(text)});
            m_changed.notify_all();
        };
    }

    std::vector<Line> lines()
    {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }

    std::vector<std::string> texts()
    {
        std::vector<std::string> result;
        for (auto& line : lines())
            result.push_back(line.text);
        return result;
    }

    // Texts of the lines that start with `prefix`, prefix removed.
    std::vector<std::string> valuesOf(std::string_view prefix)
    {
        std::vector<std::string> result;
        for (auto& line : lines())
            if (line.text.starts_with(prefix))
                result.push_back(line.text.substr(prefix.size()));
        return result;
    }

    [[nodiscard]] bool waitForLinesStartingWith(std::string_view prefix, std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, kDeadline, [&] {
            std::size_t seen = 0;
            for (auto& line : m_lines)
                seen += line.text.starts_with(prefix) ? 1 : 0;
            return seen >= count;
        });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Line> m_lines;
};

} // namespace sonavell::dynamictracker::testing
