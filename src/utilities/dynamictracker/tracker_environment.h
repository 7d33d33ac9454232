#pragma once
// What the tracker needs from the outside world: a way to wait out a tick, a
// random draw and somewhere to write its diagnostic lines. The defaults are the
// real ones; tests hand in their own to run the loop tick by tick.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <stop_token>

namespace sonavell::dynamictracker {

class Sleeper {
public:
    virtual ~Sleeper() = default;
    // Tracking task. Waits `duration`, or less once `stop` is requested, so a
    // stop never waits for a whole tick.
    virtual void sleepFor(std::chrono::milliseconds duration, std::stop_token stop) = 0;
};

class SystemSleeper final : public Sleeper {
public:
    void sleepFor(std::chrono::milliseconds duration, std::stop_token stop) override;
};

class RandomSource {
public:
    virtual ~RandomSource() = default;
    // Tracking task. A draw uniform on [0, 1).
    virtual double nextUnit() = 0;
};

// Seeded from the system's entropy source when made.
class SystemRandomSource final : public RandomSource {
public:
    SystemRandomSource();
    ~SystemRandomSource() override;
    double nextUnit() override;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// Receives one diagnostic line at a time, without its line break.
using DiagnosticSink = std::function<void(std::string_view line)>;

// Writes the line to standard output at once.
void writeToStandardOutput(std::string_view line);

// What one tick of the tracking task closed and decided, for whoever shows
// the activity next to the level.
struct TickReport {
    std::int64_t count = 0;       // activity received during the tick
    std::optional<double> slope;  // set on ticks that compared the window; NaN when it was flat
    std::int64_t level = 0;       // the level once the tick's comparison is done
    std::int64_t maxLevel = 0;
};

// Called on the tracking task once per tick, after the tick's comparison. It
// must return quickly and must not call Start, Stop or UpdateConfig.
using TickObserver = std::function<void(const TickReport& report)>;

struct TrackerEnvironment {
    std::shared_ptr<Sleeper> sleeper;      // null: SystemSleeper
    std::shared_ptr<RandomSource> random;  // null: SystemRandomSource
    DiagnosticSink diagnostics;            // empty: writeToStandardOutput
    TickObserver ticks;                    // empty: nobody is told
};

} // namespace sonavell::dynamictracker
