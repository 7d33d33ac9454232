#include "utilities/dynamictracker/dynamic_tracker.h"

#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tracker_fixtures.h"

namespace sonavell::dynamictracker {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace sonavell::dynamictracker::testing;

TEST(NormalizedSlope, MatchesLeastSquaresOverRampTable)
{
    struct Case {
        std::vector<std::int64_t> window;
        double expected;
    };
    const Case cases[] = {
        {{0, 1, 2, 3, 4, 5, 6, 7}, 1.0},
        {{7, 6, 5, 4, 3, 2, 1, 0}, -1.0},
        {{0, 0, 0, 0, 0, 0, 0, 8}, 7.0 / 12.0},
        {{0, 0, 0, 0, 4, 4, 4, 4}, 1.0},  // 4/3 before clamping
        {{4, 4, 4, 4, 0, 0, 0, 0}, -1.0},
        {{2, 0, 2, 0, 2, 0, 2, 0}, -1.0 / 3.0},
        {{-5, 5}, 1.0},
        {{5}, 0.0},
        {{}, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.window));
        EXPECT_NEAR(calculateNormalizedSlope(c.window), c.expected, 1e-12);
    }
}

TEST(NormalizedSlope, FlatWindowIsNotANumber)
{
    const std::vector<std::int64_t> flat(8, 3);
    EXPECT_TRUE(std::isnan(calculateNormalizedSlope(flat)));
}

TEST(DecideLevel, FollowsTheRulesInOrder)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        bool allZero;
        double slope;
        std::int64_t level;
        std::int64_t maxLevel;
        LevelDecision expected;
    };
    const LevelDecision nothing{};
    const Case cases[] = {
        {"steep rise with 6 levels jumps two", false, 0.5, 1, 6, {true, 3, true, false}},
        {"steep rise near the top stops at the top", false, 0.5, 4, 6, {true, 5, true, false}},
        {"steep rise at the top calls again", false, 0.5, 5, 6, {true, 5, true, false}},
        {"rise of exactly twice the factor moves one", false, 0.4, 1, 6, {true, 2, true, false}},
        {"steep rise with 4 levels moves one", false, 0.5, 1, 4, {true, 2, true, false}},
        {"rise at the top of 4 levels does nothing", false, 1.0, 3, 4, nothing},
        {"slope equal to acceleration rises", false, 0.2, 1, 4, {true, 2, true, false}},
        {"steep fall with 6 levels from 1 reaches 0", false, -0.5, 1, 6, {true, 0, true, false}},
        {"steep fall with 6 levels from 0 still calls", false, -0.5, 0, 6, {true, 0, true, false}},
        {"steep fall with 6 levels drops two", false, -0.4, 4, 6, {true, 2, true, false}},
        {"steep fall with 4 levels moves one", false, -1.0, 2, 4, {true, 1, true, false}},
        {"fall at level 0 of 4 levels does nothing", false, -1.0, 0, 4, nothing},
        {"slope equal to deceleration falls", false, -0.2, 2, 4, {true, 1, true, false}},
        {"all-zero window resets a raised level", true, nan, 3, 4, {true, 0, false, false}},
        {"all-zero window at level 0 does nothing", true, nan, 0, 4, nothing},
        {"flat busy window decides nothing", false, nan, 2, 4, nothing},
        {"steady activity keeps the level", false, 0.1, 2, 4, nothing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedRandom random;
        auto got = decideLevel(c.allZero, c.slope, c.level, c.maxLevel, kDefaultAccelerationFactor,
            kDefaultDecelerationFactor, random);
        EXPECT_EQ(got.setsLevel, c.expected.setsLevel);
        if (c.expected.setsLevel) {
            EXPECT_EQ(got.level, c.expected.level);
        }
        EXPECT_EQ(got.writesLevelLine, c.expected.writesLevelLine);
        EXPECT_FALSE(got.randomChange);
        // Only steady activity draws.
        EXPECT_EQ(random.drawCount(), std::string_view(c.name).starts_with("steady") ? 1 : 0);
    }
}

TEST(DecideLevel, SteadyActivityRedrawsTheSameLevelOncePerHundred)
{
    ScriptedRandom random({0.0099, 0.01});
    auto redraw = decideLevel(false, 0.0, 2, 4, 0.2, -0.2, random);
    EXPECT_TRUE(redraw.setsLevel);
    EXPECT_TRUE(redraw.randomChange);
    EXPECT_EQ(redraw.level, 2);
    EXPECT_FALSE(redraw.writesLevelLine);

    auto keep = decideLevel(false, 0.0, 2, 4, 0.2, -0.2, random);
    EXPECT_FALSE(keep.setsLevel);
    EXPECT_FALSE(keep.randomChange);
}

// Runs the real tracking loop one tick at a time.
class TrackerLoop : public ::testing::Test {
protected:
    std::shared_ptr<StepSleeper> sleeper = std::make_shared<StepSleeper>();
    std::shared_ptr<ScriptedRandom> random = std::make_shared<ScriptedRandom>();
    LineRecorder recorder;
    DynamicTracker tracker{{.sleeper = sleeper, .random = random, .diagnostics = recorder.sink(*sleeper)}};

    std::mutex callbackMutex;
    std::vector<std::int64_t> callbackLevels;
    std::vector<std::int64_t> levelsSeenInCallback;

    void configure(std::int64_t ticksPerCycle, std::int64_t maxLevel, double acceleration = 0,
        double deceleration = 0)
    {
        tracker.UpdateConfig(125, ticksPerCycle, maxLevel, [this](std::int64_t level) {
            std::lock_guard lock(callbackMutex);
            callbackLevels.push_back(level);
            levelsSeenInCallback.push_back(tracker.GetLevel());
        }, acceleration, deceleration);
    }

    std::vector<std::int64_t> callbacks()
    {
        std::lock_guard lock(callbackMutex);
        return callbackLevels;
    }

    // Ticks 1..values.size(), adding values[i] during tick i + 1.
    void feedTicks(const std::vector<std::int64_t>& values)
    {
        // Tick 1 runs as soon as the tracker starts, before anything can be added.
        ASSERT_TRUE(sleeper->runThroughTick(1));
        ASSERT_EQ(values.front(), 0) << "tick 1 cannot receive values";
        for (std::size_t i = 1; i < values.size(); ++i) {
            tracker.ReceiveValue(values[i]);
            ASSERT_TRUE(sleeper->runThroughTick(static_cast<std::int64_t>(i) + 1));
        }
    }
};

TEST_F(TrackerLoop, ComparesOnTicksNineSeventeenTwentyFiveWithAWindowOfSixteen)
{
    configure(16, 4);
    ASSERT_TRUE(tracker.Start());
    ASSERT_TRUE(sleeper->runThroughTick(30));

    std::vector<std::int64_t> comparisonTicks;
    for (auto& line : recorder.lines())
        if (line.text.starts_with("Slope: "))
            comparisonTicks.push_back(line.tick);
    EXPECT_THAT(comparisonTicks, ElementsAre(9, 17, 25));
    EXPECT_EQ(recorder.texts().front(), "Ticks per cycle: [0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0]");
    EXPECT_THAT(callbacks(), IsEmpty());
}

TEST_F(TrackerLoop, WritesSlopeAndWindowAndStoresTheLevelBeforeTheCallback)
{
    // Window of 8: comparisons on ticks 5, 9, 13.
    configure(8, 4);
    ASSERT_TRUE(tracker.Start());
    feedTicks({0, 0, 0, 0, 8, 3, 3, 3, 3, 3, 3, 3, 3});

    EXPECT_THAT(recorder.valuesOf("Slope: "), ElementsAre("0.5833333333333334", "0.4166666666666667", "NaN"));
    EXPECT_THAT(recorder.valuesOf("Ticks: "),
        ElementsAre("[0 0 0 0 0 0 0 8]", "[0 0 0 8 3 3 3 3]", "[3 3 3 3 3 3 3 3]"));
    EXPECT_THAT(recorder.valuesOf("Level: "), ElementsAre("1", "2"));
    EXPECT_THAT(callbacks(), ElementsAre(1, 2));
    EXPECT_EQ(levelsSeenInCallback, callbacks());
}

TEST_F(TrackerLoop, ReportsEveryTicksCountAndLevelWithTheSlopeOnlyWhereItCompared)
{
    std::mutex reportsMutex;
    std::vector<TickReport> reports;
    DynamicTracker observed({.sleeper = sleeper, .random = random, .diagnostics = recorder.sink(*sleeper),
        .ticks = [&](const TickReport& report) {
            std::lock_guard lock(reportsMutex);
            reports.push_back(report);
        }});
    // Window of 8: comparisons on ticks 5, 9, 13.
    observed.UpdateConfig(125, 8, 4, nullptr, 0, 0);
    ASSERT_TRUE(observed.Start());
    const std::vector<std::int64_t> counts{0, 0, 0, 0, 8, 3, 3, 3, 3, 3, 3, 3, 3};
    ASSERT_TRUE(sleeper->runThroughTick(1));
    for (std::size_t i = 1; i < counts.size(); ++i) {
        observed.ReceiveValue(counts[i]);
        ASSERT_TRUE(sleeper->runThroughTick(static_cast<std::int64_t>(i) + 1));
    }
    observed.Stop();

    std::lock_guard lock(reportsMutex);
    ASSERT_EQ(reports.size(), counts.size());
    for (std::size_t i = 0; i < reports.size(); ++i) {
        const auto tick = i + 1;
        SCOPED_TRACE(tick);
        EXPECT_EQ(reports[i].count, counts[i]);
        EXPECT_EQ(reports[i].maxLevel, 4);
        // The report carries the level the tick's own comparison chose.
        EXPECT_EQ(reports[i].level, tick < 5 ? 0 : tick < 9 ? 1 : 2);
        EXPECT_EQ(reports[i].slope.has_value(), tick == 5 || tick == 9 || tick == 13);
    }
    EXPECT_DOUBLE_EQ(*reports[4].slope, 0.5833333333333334);
    EXPECT_DOUBLE_EQ(*reports[8].slope, 0.4166666666666667);
    EXPECT_TRUE(std::isnan(*reports[12].slope));
}

TEST_F(TrackerLoop, AllZeroWindowResetsARaisedLevelOnceThenStaysSilent)
{
    // A deceleration no slope can reach, so only silence brings the level down.
    configure(8, 4, 0.2, -2.0);
    ASSERT_TRUE(tracker.Start());
    std::vector<std::int64_t> values;
    for (int tick = 1; tick <= 13; ++tick)
        values.push_back(tick == 1 ? 0 : tick);
    values.resize(25, 0);
    feedTicks(values);

    EXPECT_THAT(callbacks(), ElementsAre(1, 2, 3, 0));
    EXPECT_EQ(tracker.GetLevel(), 0);
    EXPECT_THAT(recorder.valuesOf("Ticks: ").back(), "[0 0 0 0 0 0 0 0]");
    EXPECT_EQ(recorder.valuesOf("Ticks: ").size(), 6u);  // ticks 5, 9, ..., 25
    EXPECT_THAT(recorder.valuesOf("Level: "), ElementsAre("1", "2", "3"));
}

TEST_F(TrackerLoop, SteadyWindowRedrawsTheSameLevelWhenTheDrawIsLow)
{
    random = std::make_shared<ScriptedRandom>(std::deque<double>{0.0});
    DynamicTracker redrawing({.sleeper = sleeper, .random = random, .diagnostics = recorder.sink(*sleeper)});
    std::vector<std::int64_t> levels;
    redrawing.UpdateConfig(125, 8, 4, [&](std::int64_t level) { levels.push_back(level); }, 0, 0);
    ASSERT_TRUE(redrawing.Start());
    // Tick 5 sees a rise; tick 9 sees [1 2 2 1 1 2 2 1], slope 0.
    ASSERT_TRUE(sleeper->runThroughTick(1));
    const std::int64_t values[] = {1, 2, 2, 1, 1, 2, 2, 1};
    for (std::int64_t tick = 2; tick <= 9; ++tick) {
        redrawing.ReceiveValue(values[tick - 2]);
        ASSERT_TRUE(sleeper->runThroughTick(tick));
    }
    redrawing.Stop();

    EXPECT_EQ(levels, (std::vector<std::int64_t>{1, 1}));
    EXPECT_EQ(recorder.valuesOf("Slope: ").back(), "0");
    EXPECT_EQ(recorder.valuesOf("Random level change").size(), 1u);
    EXPECT_THAT(recorder.valuesOf("Level: "), ElementsAre("1"));
    EXPECT_EQ(random->drawCount(), 1);
}

TEST_F(TrackerLoop, StopEndsTheWaitingTaskAndResetsWithoutCallback)
{
    configure(8, 4);
    ASSERT_TRUE(tracker.Start());
    feedTicks({0, 0, 0, 0, 8});
    ASSERT_EQ(tracker.GetLevel(), 1);
    tracker.ReceiveValue(5);

    // The task is parked in its tick's sleep; Stop must wake it, not wait it out.
    tracker.Stop();
    EXPECT_EQ(tracker.GetLevel(), 0);
    EXPECT_EQ(tracker.Accumulator().peek(), 0);
    EXPECT_EQ(recorder.texts().back(), "Stopping dynamic tracker");
    EXPECT_THAT(callbacks(), ElementsAre(1));

    tracker.Stop();  // idle: returns at once
    EXPECT_EQ(recorder.valuesOf("Stopping").size(), 1u);
}

TEST_F(TrackerLoop, RestartBeginsFromAnEmptyWindowAtLevelZero)
{
    configure(8, 4);
    ASSERT_TRUE(tracker.Start());
    feedTicks({0, 0, 0, 0, 8});
    tracker.Stop();

    // Same tracker, same sleeper object: its tick count keeps running from 5.
    ASSERT_TRUE(tracker.Start());
    ASSERT_EQ(tracker.GetLevel(), 0);
    ASSERT_TRUE(sleeper->runThroughTick(5 + 5));
    EXPECT_EQ(recorder.valuesOf("Ticks per cycle: ").back(), "[0 0 0 0 0 0 0 0]");
    EXPECT_EQ(recorder.valuesOf("Ticks: ").back(), "[0 0 0 0 0 0 0 0]");
    EXPECT_THAT(callbacks(), ElementsAre(1));
}

TEST_F(TrackerLoop, WindowBelowOneTickStartsNothing)
{
    for (std::int64_t length : {0, -4}) {
        configure(length, 4);
        auto started = tracker.Start();
        ASSERT_FALSE(started);
        EXPECT_THAT(started.error().message(), ::testing::HasSubstr("window"));
    }
    tracker.Stop();
    EXPECT_THAT(recorder.texts(), IsEmpty());
}

TEST_F(TrackerLoop, TickOfZeroMillisecondsNeverSleeps)
{
    tracker.UpdateConfig(0, 4, 4, nullptr, 0, 0);
    ASSERT_TRUE(tracker.Start());
    ASSERT_TRUE(recorder.waitForLinesStartingWith("Slope: ", 3));
    tracker.Stop();
    EXPECT_EQ(sleeper->completedTicks(), 0);
}

TEST(UpdateConfig, ReplacesOnlyExactZeroFactors)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    DynamicTracker tracker;
    struct Case {
        double acceleration, deceleration, expectedAcceleration, expectedDeceleration;
    };
    const Case cases[] = {
        {0.0, 0.0, 0.2, -0.2},
        {-0.0, -0.0, 0.2, -0.2},
        {0.35, -0.1, 0.35, -0.1},
        {1e-300, -1e-300, 1e-300, -1e-300},
    };
    for (const auto& c : cases) {
        tracker.UpdateConfig(100, 16, 4, nullptr, c.acceleration, c.deceleration);
        EXPECT_EQ(tracker.AccelerationFactor(), c.expectedAcceleration);
        EXPECT_EQ(tracker.DecelerationFactor(), c.expectedDeceleration);
    }
    tracker.UpdateConfig(100, 16, 4, nullptr, nan, nan);
    EXPECT_TRUE(std::isnan(tracker.AccelerationFactor()));
    EXPECT_TRUE(std::isnan(tracker.DecelerationFactor()));
}

TEST(ActivityAccumulator, WrapsAroundInTwosComplement)
{
    ActivityAccumulator accumulator;
    accumulator.add(std::numeric_limits<std::int64_t>::max());
    accumulator.add(1);
    EXPECT_EQ(accumulator.takeAndReset(), std::numeric_limits<std::int64_t>::min());
    accumulator.add(-3);
    EXPECT_EQ(accumulator.takeAndReset(), -3);
    EXPECT_EQ(accumulator.peek(), 0);
}

} // namespace
} // namespace sonavell::dynamictracker
