// Musical timing of a configuration. The arithmetic is IEEE double in a fixed
// order followed by truncation or rounding: the order is part of the result
// (tempo 119 in 3/4 gives 11 sixteenths per bar, not 12), so nothing here may
// be simplified algebraically.

#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "zevracore/zevracore.h"

namespace sonavell::zevracore {
namespace {

// 2^63 as a double: any finite double below it and at or above -2^63
// converts to int64_t without undefined behaviour.
constexpr double kTwoPow63 = 9223372036854775808.0;

ErrorOr<int64_t> toInt64(double value, const char* what)
{
    if (!(value >= -kTwoPow63 && value < kTwoPow63))
        return failf("{} does not fit in 64 bits", what);
    return static_cast<int64_t>(value);
}

ErrorOr<int64_t> truncated(double value, const char* what) { return toInt64(std::trunc(value), what); }
// std::round rounds halves away from zero, as the tick needs.
ErrorOr<int64_t> rounded(double value, const char* what) { return toInt64(std::round(value), what); }

ErrorOr<double> quarterNoteMs(const Config& config)
{
    if (config.Tempo < 1)
        return failf("cannot time a track with tempo {}", config.Tempo);
    return 60000.0 / static_cast<double>(config.Tempo);
}

ErrorOr<double> beatsPerBar(const Config& config)
{
    if (config.Signature.empty())
        return fail("cannot time a track without a time signature");
    if (config.Signature[0] < 1)
        return failf("cannot time a track with {} beats per bar", config.Signature[0]);
    return static_cast<double>(config.Signature[0]);
}

} // namespace

ErrorOr<int64_t> Config::TickDurationMs() const
{
    double q = TRY(quarterNoteMs(*this));
    double n = TRY(beatsPerBar(*this));
    double tick = (q * n) * 0.0625;
    return rounded(tick, "tick duration");
}

ErrorOr<int64_t> Config::cycleDurationMs() const
{
    int64_t tick = TRY(TickDurationMs());
    int64_t cycle = 0;
    if (__builtin_mul_overflow(tick, TransitionBar, &cycle) || __builtin_mul_overflow(cycle, int64_t(16), &cycle))
        return failf("cycle of {} bars does not fit in 64 bits", TransitionBar);
    std::printf("Cycle is %.2" PRId64 " milliseconds\n", cycle);
    std::fflush(stdout);
    return cycle;
}

ErrorOr<int64_t> Config::TicksPerCycle() const
{
    int64_t tick = TRY(TickDurationMs());
    if (tick == 0)
        return fail("cannot count ticks per cycle: a tick lasts 0 ms");
    int64_t cycle = TRY(cycleDurationMs());
    return cycle / tick;
}

ErrorOr<int64_t> Config::SixteenthNotesInDuration(int64_t durationMs) const
{
    double q = TRY(quarterNoteMs(*this));
    return truncated(static_cast<double>(durationMs) / (q * 0.25), "sixteenth-note count");
}

ErrorOr<int64_t> Config::SixteenthNotesInABar() const
{
    double q = TRY(quarterNoteMs(*this));
    double n = TRY(beatsPerBar(*this));
    return truncated((q * n) / (0.25 * q), "sixteenth notes per bar");
}

ErrorOr<int64_t> Config::ThirtySecondNotesInABar() const
{
    double q = TRY(quarterNoteMs(*this));
    double n = TRY(beatsPerBar(*this));
    return truncated((q * n) / (0.125 * q), "thirty-second notes per bar");
}

ErrorOr<int64_t> Config::MaxBarsInDuration(int64_t durationMs) const
{
    double q = TRY(quarterNoteMs(*this));
    double n = TRY(beatsPerBar(*this));
    int64_t sixteenths = TRY(truncated(static_cast<double>(durationMs) / (0.25 * q), "sixteenth-note count"));
    int64_t perBar = TRY(truncated((q * n) / (0.25 * q), "sixteenth notes per bar"));
    if (perBar == 0)
        return fail("cannot count bars: a bar holds no sixteenth notes");
    return sixteenths / perBar;
}

} // namespace sonavell::zevracore
