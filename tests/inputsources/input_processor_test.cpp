#include "utilities/inputsources/input_processor.h"

#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

namespace sonavell::inputsources {
namespace {

constexpr auto kDeadline = std::chrono::seconds(30);

class ProcessorTest : public ::testing::Test {
protected:
    ActivityQueue klog;
    ActivityQueue signalChan;
    dynamictracker::ActivityAccumulator accumulator;
    InputProcessor processor{klog, signalChan, accumulator};

    void SetUp() override { processor.Start(); }

    // The processor handles one value at a time, so once this fence is taken
    // every earlier value has been added or dropped. The fence itself adds 0.
    void waitUntilHandled()
    {
        ASSERT_TRUE(klog.Send(0));
    }
};

TEST_F(ProcessorTest, SwitchesDecideWhichSourcesCount)
{
    struct Case {
        const char* name;
        bool keyboard, mouse, sdk;
        bool fromSdk;
        std::int64_t amount;
        std::int64_t added;
    };
    const Case cases[] = {
        {"keyboard off, mouse on: listener counts", false, true, false, false, 1, 1},
        {"keyboard on, mouse off: listener counts", true, false, false, false, 1, 1},
        {"keyboard and mouse off: listener dropped", false, false, true, false, 1, 0},
        {"sdk off: amount dropped", true, true, false, true, 5, 0},
        {"sdk on: amount added unchanged", false, false, true, true, 5, 5},
        {"sdk on: negative amount lowers the tick", true, true, true, true, -3, -3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        processor.SetKeyboardInputEnabled(c.keyboard);
        processor.SetMouseInputEnabled(c.mouse);
        processor.SetSDKInputEnabled(c.sdk);
        accumulator.takeAndReset();

        // A dropped value is still taken: the send returns.
        ASSERT_TRUE((c.fromSdk ? signalChan : klog).Send(c.amount));
        waitUntilHandled();
        EXPECT_EQ(accumulator.peek(), c.added);
    }
}

TEST_F(ProcessorTest, StatusStartsWithKeyboardAndMouseOnAndFollowsTheSwitches)
{
    EXPECT_EQ(processor.GetInputSourcesStatus(),
        nlohmann::json({{"keyboard", true}, {"mouse", true}, {"sdk", false}}));
    processor.SetKeyboardInputEnabled(false);
    processor.SetSDKInputEnabled(true);
    EXPECT_EQ(processor.GetInputSourcesStatus().dump(), R"({"keyboard":false,"mouse":true,"sdk":true})");
}

TEST_F(ProcessorTest, BusyListenerDoesNotStarveSdkTicks)
{
    processor.SetSDKInputEnabled(true);
    std::int64_t floodDelivered = 0;
    std::jthread flood([&](std::stop_token stop) {
        while (klog.Send(1, stop))
            ++floodDelivered;
    });
    auto sdk = std::async(std::launch::async, [&] {
        for (int i = 0; i < 200; ++i)
            if (!signalChan.Send(1000))
                return false;
        return true;
    });
    ASSERT_EQ(sdk.wait_for(kDeadline), std::future_status::ready);
    EXPECT_TRUE(sdk.get());
    flood.request_stop();
    flood.join();
    waitUntilHandled();
    // Every SDK tick got through and each taken flood count was added once.
    EXPECT_EQ(accumulator.peek(), 200 * 1000 + floodDelivered);
}

TEST(InputProcessor, RunsOnAGivenTaskUntilStopped)
{
    ActivityQueue klog, signalChan;
    dynamictracker::ActivityAccumulator accumulator;
    InputProcessor processor(klog, signalChan, accumulator);
    std::jthread task([&](std::stop_token stop) { processor.Run(stop); });
    ASSERT_TRUE(klog.Send(1));
    ASSERT_TRUE(klog.Send(1));
    task.request_stop();
    task.join();  // returns: the loop noticed the stop while waiting
    EXPECT_EQ(accumulator.peek(), 2);
}

TEST(UnbufferedQueue, HandsValuesOverInOrderAndKeepsNoneWhenASendGivesUp)
{
    ActivityQueue queue;
    EXPECT_FALSE(queue.TryReceive());

    std::jthread sender([&] {
        for (std::int64_t i = 1; i <= 50; ++i)
            queue.Send(i);
    });
    for (std::int64_t i = 1; i <= 50; ++i)
        ASSERT_EQ(queue.Receive(), i);
    sender.join();

    // A send that is stopped before anyone takes it leaves nothing behind.
    std::stop_source stop;
    auto withdrawn = std::async(std::launch::async, [&] { return queue.Send(7, stop.get_token()); });
    stop.request_stop();
    ASSERT_EQ(withdrawn.wait_for(kDeadline), std::future_status::ready);
    EXPECT_FALSE(withdrawn.get());
    EXPECT_FALSE(queue.TryReceive());
}

} // namespace
} // namespace sonavell::inputsources
