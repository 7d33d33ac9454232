// Senders add activity while the tracker ticks; every count must land in
// exactly one tick. Also built with -DSONAVELL_TSAN=ON to check for races.
#include "utilities/dynamictracker/dynamic_tracker.h"

#include <atomic>
#include <sstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tracker_fixtures.h"

namespace sonavell::dynamictracker {
namespace {

using namespace sonavell::dynamictracker::testing;

std::vector<std::int64_t> parseWindow(const std::string& text)
{
    std::vector<std::int64_t> values;
    std::istringstream in(text.substr(1, text.size() - 2));
    std::int64_t value;
    while (in >> value)
        values.push_back(value);
    return values;
}

TEST(TrackerConcurrency, EveryReceivedValueEntersExactlyOneTick)
{
    constexpr std::int64_t kWindow = 8;
    constexpr int kSenders = 4;
    constexpr std::int64_t kTicksWithSenders = 300;

    auto sleeper = std::make_shared<StepSleeper>();
    LineRecorder recorder;
    DynamicTracker tracker({.sleeper = sleeper, .random = std::make_shared<ScriptedRandom>(),
        .diagnostics = recorder.sink(*sleeper)});
    std::atomic<std::int64_t> callbackCalls{0};
    tracker.UpdateConfig(100, kWindow, 6, [&](std::int64_t) { callbackCalls.fetch_add(1); }, 0, 0);
    ASSERT_TRUE(tracker.Start());

    std::atomic<int> sendersFinished{0};
    std::atomic<std::int64_t> sent{0};
    std::vector<std::jthread> senders;
    for (int s = 0; s < kSenders; ++s) {
        senders.emplace_back([&, s] {
            // Keep sending for as long as the tracker ticks, so adds and
            // take-and-reset really interleave.
            for (int i = 0; sleeper->completedTicks() < kTicksWithSenders; ++i) {
                // Mixed signs, like SDK amounts; some large enough to matter.
                std::int64_t amount = (i % 7) - 3 + (i % 1000 == 0 ? 1000000 : 0) + s;
                tracker.ReceiveValue(amount);
                sent.fetch_add(amount);
            }
            sendersFinished.fetch_add(1);
        });
    }
    std::jthread levelReader([&](std::stop_token stop) {
        while (!stop.stop_requested())
            ASSERT_GE(tracker.GetLevel(), 0);
    });

    std::int64_t tick = 1;
    while (tick < kTicksWithSenders) {
        ASSERT_TRUE(sleeper->runThroughTick(++tick));
        // Reconfiguring a running tracker is allowed and must not race.
        if (tick % 50 == 0)
            tracker.UpdateConfig(100, kWindow, 6, [&](std::int64_t) { callbackCalls.fetch_add(1); }, 0.3, -0.3);
    }
    for (auto& sender : senders)
        sender.join();
    ASSERT_EQ(sendersFinished.load(), kSenders);
    levelReader.request_stop();
    levelReader.join();

    // Close the current half window so every tick so far has been written out.
    const std::int64_t half = kWindow / 2;
    std::int64_t lastComparison = half + 1;
    while (lastComparison <= tick)
        lastComparison += half;
    ASSERT_TRUE(sleeper->runThroughTick(lastComparison));

    // The first comparison shows ticks 1..half+1, each later one the newest half.
    std::int64_t counted = 0;
    auto windows = recorder.valuesOf("Ticks: ");
    ASSERT_EQ(static_cast<std::int64_t>(windows.size()), (lastComparison - 1) / half);
    for (std::size_t i = 0; i < windows.size(); ++i) {
        auto window = parseWindow(windows[i]);
        ASSERT_EQ(static_cast<std::int64_t>(window.size()), kWindow);
        const auto fresh = i == 0 ? half + 1 : half;
        for (auto it = window.end() - fresh; it != window.end(); ++it)
            counted += *it;
    }
    EXPECT_EQ(counted + tracker.Accumulator().peek(), sent.load());
    EXPECT_GT(callbackCalls.load(), 0);
    tracker.Stop();
}

} // namespace
} // namespace sonavell::dynamictracker
