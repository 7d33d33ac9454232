#include <gtest/gtest.h>

#include "zevracore/zevracore.h"

namespace sonavell::zevracore {
namespace {

Config timed(int64_t tempo, int64_t beats, int64_t transitionBar)
{
    Config config;
    config.Tempo = tempo;
    config.Signature = {beats, 4};
    config.TransitionBar = transitionBar;
    return config;
}

struct TimingCase {
    int64_t tempo, beats, transitionBar, durationMs;
    int64_t tickMs, cycleMs, ticksPerCycle, sixteenthsPerBar, thirtySecondsPerBar, sixteenthsInDuration, barsInDuration;
};

void PrintTo(const TimingCase& c, std::ostream* out)
{
    *out << "tempo " << c.tempo << ", " << c.beats << " beats";
}

class TimingTable : public ::testing::TestWithParam<TimingCase> {};

TEST_P(TimingTable, ComputesEveryFigureWithTheFixedArithmetic)
{
    const TimingCase& c = GetParam();
    Config config = timed(c.tempo, c.beats, c.transitionBar);
    EXPECT_EQ(config.TickDurationMs(), c.tickMs);
    EXPECT_EQ(config.cycleDurationMs(), c.cycleMs);
    EXPECT_EQ(config.TicksPerCycle(), c.ticksPerCycle);
    EXPECT_EQ(config.SixteenthNotesInABar(), c.sixteenthsPerBar);
    EXPECT_EQ(config.ThirtySecondNotesInABar(), c.thirtySecondsPerBar);
    EXPECT_EQ(config.SixteenthNotesInDuration(c.durationMs), c.sixteenthsInDuration);
    EXPECT_EQ(config.MaxBarsInDuration(c.durationMs), c.barsInDuration);
}

INSTANTIATE_TEST_SUITE_P(Tempos, TimingTable,
    ::testing::Values(
        TimingCase {120, 4, 4, 4000, 125, 8000, 64, 16, 32, 32, 2},
        TimingCase {100, 3, 2, 2500, 113, 3616, 32, 12, 24, 16, 1}, // tick 112.5 rounds up
        TimingCase {90, 4, 2, 4000, 167, 5344, 32, 16, 32, 24, 1},
        TimingCase {128, 4, 4, 4000, 117, 7488, 64, 16, 32, 34, 2},
        TimingCase {140, 7, 1, 2500, 188, 3008, 16, 28, 56, 23, 0},
        // Computed quotients, not simplified ones: these truncate one short.
        TimingCase {119, 3, 1, 10000, 95, 1520, 16, 11, 23, 79, 7},
        TimingCase {42, 7, 1, 10000, 625, 10000, 16, 27, 55, 27, 1}),
    [](const ::testing::TestParamInfo<TimingCase>& info) {
        return "Tempo" + std::to_string(info.param.tempo) + "Beats" + std::to_string(info.param.beats);
    });

TEST(Timing, CycleLinePadsToTwoDigits)
{
    Config config = timed(120, 4, 0);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(config.cycleDurationMs(), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Cycle is 00 milliseconds\n");

    config.SetTransitionBar(4);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(config.TicksPerCycle(), 64);
    // TicksPerCycle writes the cycle line exactly once.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Cycle is 8000 milliseconds\n");
}

TEST(Timing, SetTransitionBarChangesOnlyCycleFigures)
{
    Config before = timed(128, 4, 4);
    Config after = before;
    after.SetTransitionBar(8);
    EXPECT_EQ(after.TransitionBar, 8);
    EXPECT_EQ(after.cycleDurationMs(), 2 * before.cycleDurationMs().value());
    EXPECT_EQ(after.TicksPerCycle(), 128);
    EXPECT_EQ(after.TickDurationMs(), before.TickDurationMs());
    EXPECT_EQ(after.SixteenthNotesInABar(), before.SixteenthNotesInABar());
    EXPECT_EQ(after.MaxBarsInDuration(60000), before.MaxBarsInDuration(60000));
}

TEST(Timing, TotalStemsCountsLevelsNotFiles)
{
    Config config;
    config.FileNamesSorted = {{"a", "b"}, {"c", "d"}, {"e", "f"}};
    EXPECT_EQ(config.TotalStems(), 3);
    EXPECT_EQ(config.GetStemFileNamesSorted(), config.FileNamesSorted);
}

TEST(Timing, UntimeableConfigurationsReturnErrorsInsteadOfDividingByZero)
{
    struct Case {
        const char* name;
        Config config;
    };
    Config noSignature;
    noSignature.Tempo = 120;
    Config huge = timed(1, int64_t(1) << 62, 1);
    const Case cases[] = {
        {"empty configuration", Config {}},
        {"tempo 0", timed(0, 4, 4)},
        {"negative tempo", timed(-120, 4, 4)},
        {"empty signature", noSignature},
        {"zero beats", timed(120, 0, 4)},
        {"negative beats", timed(120, -3, 4)},
        {"tick beyond 64 bits", huge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.config.TickDurationMs().has_value());
        EXPECT_FALSE(c.config.cycleDurationMs().has_value());
        EXPECT_FALSE(c.config.TicksPerCycle().has_value());
        EXPECT_FALSE(c.config.SixteenthNotesInABar().has_value());
        EXPECT_FALSE(c.config.MaxBarsInDuration(1000).has_value());
    }
    // A tick rounds to 0 ms at very fast tempos: no ticks-per-cycle division.
    Config fast = timed(1'000'000, 1, 4);
    EXPECT_EQ(fast.TickDurationMs(), 0);
    EXPECT_FALSE(fast.TicksPerCycle().has_value());
    // A cycle whose length overflows 64 bits.
    Config longCycle = timed(120, 4, int64_t(1) << 60);
    EXPECT_FALSE(longCycle.cycleDurationMs().has_value());
}

} // namespace
} // namespace sonavell::zevracore
