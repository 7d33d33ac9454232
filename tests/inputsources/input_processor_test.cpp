#include "utilities/inputsources/input_processor.h"

#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace sonavell::inputsources {
namespace {

TEST(InputProcessor, EachSwitchGovernsOnlyItsOwnSource)
{
    struct Case {
        const char* name;
        bool keyboard, mouse, sdk;
        ActivitySource source;
        std::int64_t amount;
        std::int64_t added;
    };
    using enum ActivitySource;
    const Case cases[] = {
        {"keyboard off, mouse on: typing dropped", false, true, false, Keyboard, 1, 0},
        {"keyboard off, mouse on: click counts", false, true, false, Mouse, 1, 1},
        {"keyboard on, mouse off: typing counts", true, false, false, Keyboard, 1, 1},
        {"keyboard on, mouse off: click dropped", true, false, false, Mouse, 1, 0},
        {"keyboard and mouse off: typing dropped", false, false, true, Keyboard, 1, 0},
        {"keyboard and mouse off: click dropped", false, false, true, Mouse, 1, 0},
        {"sdk off: amount dropped", true, true, false, Sdk, 5, 0},
        {"sdk on: amount added unchanged", false, false, true, Sdk, 5, 5},
        {"sdk on: negative amount lowers the tick", true, true, true, Sdk, -3, -3},
    };
    dynamictracker::ActivityAccumulator accumulator;
    InputProcessor processor;
    processor.Start(accumulator);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        processor.SetKeyboardInputEnabled(c.keyboard);
        processor.SetMouseInputEnabled(c.mouse);
        processor.SetSDKInputEnabled(c.sdk);
        accumulator.takeAndReset();

        // A dropped value is still taken.
        EXPECT_TRUE(processor.Add(c.source, c.amount));
        EXPECT_EQ(accumulator.peek(), c.added);
    }
}

TEST(InputProcessor, StatusStartsWithKeyboardAndMouseOnAndFollowsTheSwitches)
{
    InputProcessor processor;
    EXPECT_EQ(processor.GetInputSourcesStatus(),
        nlohmann::json({{"keyboard", true}, {"mouse", true}, {"sdk", false}}));
    processor.SetKeyboardInputEnabled(false);
    processor.SetSDKInputEnabled(true);
    EXPECT_EQ(processor.GetInputSourcesStatus().dump(), R"({"keyboard":false,"mouse":true,"sdk":true})");
}

TEST(InputProcessor, TakesNothingBeforeItStarts)
{
    dynamictracker::ActivityAccumulator accumulator;
    InputProcessor processor;
    processor.SetSDKInputEnabled(true);
    EXPECT_FALSE(processor.Started());
    EXPECT_FALSE(processor.Add(ActivitySource::Sdk, 5));
    EXPECT_FALSE(processor.Add(ActivitySource::Keyboard, 1));
    processor.Start(accumulator);
    EXPECT_TRUE(processor.Add(ActivitySource::Sdk, 5));
    EXPECT_EQ(accumulator.peek(), 5);
}

TEST(InputProcessor, SourcesAddingAtOnceWhileSwitchesFlipLoseNoCount)
{
    // The listener, the SDK handlers and the tracker's take-and-reset all run
    // at once; every count of an always-on source must arrive exactly once.
    constexpr int kPerSender = 20000;
    dynamictracker::ActivityAccumulator accumulator;
    InputProcessor processor;
    processor.SetSDKInputEnabled(true);
    processor.Start(accumulator);

    std::int64_t taken = 0;
    std::jthread tracker([&](std::stop_token stop) {
        while (!stop.stop_requested())
            taken += accumulator.takeAndReset();
    });
    std::jthread flipper([&](std::stop_token stop) {
        for (bool on = false; !stop.stop_requested(); on = !on)
            processor.SetKeyboardInputEnabled(on);
    });
    {
        std::vector<std::jthread> senders;
        for (auto source : {ActivitySource::Mouse, ActivitySource::Sdk, ActivitySource::Sdk})
            senders.emplace_back([&, source] {
                for (int i = 0; i < kPerSender; ++i)
                    processor.Add(source, source == ActivitySource::Sdk ? 3 : 1);
            });
        senders.emplace_back([&] {
            for (int i = 0; i < kPerSender; ++i)
                processor.Add(ActivitySource::Keyboard, 0);
        });
    }
    flipper.request_stop();
    flipper.join();
    tracker.request_stop();
    tracker.join();
    taken += accumulator.takeAndReset();
    EXPECT_EQ(taken, kPerSender * (1 + 3 + 3));
}

} // namespace
} // namespace sonavell::inputsources
