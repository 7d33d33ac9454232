#include "keymouse/event_listener.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>

#include <gtest/gtest.h>

namespace sonavell::keymouse {
namespace {

using inputhook::EventKind;
using inputhook::InputEvent;
using inputhook::MouseButton;

constexpr auto kDeadline = std::chrono::seconds(30);
constexpr auto kPoll = std::chrono::milliseconds(10);

// Hands out a script of events; after it, either ends the stream or waits for End.
class ScriptedHook final : public inputhook::InputHook {
public:
    ScriptedHook(std::deque<InputEvent> script, bool endAfterScript, std::optional<Error> startFailure = {})
        : m_script(std::move(script)), m_endAfterScript(endAfterScript), m_startFailure(std::move(startFailure))
    {
    }

    ErrorOr<void> Start() override
    {
        if (m_startFailure)
            return fail(*m_startFailure);
        return {};
    }

    std::optional<InputEvent> NextEvent() override
    {
        std::unique_lock lock(m_mutex);
        ++m_nextEventCalls;
        m_changed.wait(lock, [&] { return m_ended || !m_script.empty() || m_endAfterScript; });
        if (m_ended || m_script.empty())
            return std::nullopt;
        auto event = m_script.front();
        m_script.pop_front();
        return event;
    }

    void End() override
    {
        std::lock_guard lock(m_mutex);
        m_ended = true;
        m_changed.notify_all();
    }

    void Stop() override
    {
        std::lock_guard lock(m_mutex);
        ++m_stopCalls;
    }

    int stopCalls()
    {
        std::lock_guard lock(m_mutex);
        return m_stopCalls;
    }
    int nextEventCalls()
    {
        std::lock_guard lock(m_mutex);
        return m_nextEventCalls;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<InputEvent> m_script;
    bool m_endAfterScript;
    std::optional<Error> m_startFailure;
    bool m_ended = false;
    int m_stopCalls = 0;
    int m_nextEventCalls = 0;
};

// Receives from `queue` until `listener` has returned; gives the sum received.
std::int64_t drainUntilDone(inputsources::ActivityQueue& queue, std::future<ErrorOr<void>>& listener)
{
    std::int64_t received = 0;
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    while (listener.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        if (auto value = queue.ReceiveFor(kPoll))
            received += *value;
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "listener did not finish";
            break;
        }
    }
    return received;
}

TEST(EventListener, CountsTypedCharactersAndLeftOrRightReleasesOnly)
{
    struct Case {
        const char* name;
        InputEvent event;
        bool counts;
    };
    const Case cases[] = {
        {"typed character", {EventKind::CharacterTyped}, true},
        {"left release", {EventKind::MouseButtonReleased, MouseButton::Left}, true},
        {"right release", {EventKind::MouseButtonReleased, MouseButton::Right}, true},
        {"middle release", {EventKind::MouseButtonReleased, MouseButton::Middle}, false},
        {"extra button release", {EventKind::MouseButtonReleased, MouseButton::Extra1}, false},
        {"second extra button release", {EventKind::MouseButtonReleased, MouseButton::Extra2}, false},
        {"left press", {EventKind::MouseButtonPressed, MouseButton::Left}, false},
        {"key press itself", {EventKind::KeyPressed}, false},
        {"key release", {EventKind::KeyReleased}, false},
        {"wheel", {EventKind::MouseWheel}, false},
    };
    std::deque<InputEvent> script;
    std::int64_t expected = 0;
    for (const auto& c : cases) {
        EXPECT_EQ(countsAsActivity(c.event), c.counts) << c.name;
        script.push_back(c.event);
        expected += c.counts ? 1 : 0;
    }

    // The whole script through the real listener loop.
    inputsources::ActivityQueue queue;
    ScriptedHook hook(script, /*endAfterScript=*/true);
    auto listener = std::async(std::launch::async, [&] { return StartEventListener(queue, hook); });
    EXPECT_EQ(drainUntilDone(queue, listener), expected);
    EXPECT_TRUE(listener.get());
    EXPECT_EQ(hook.stopCalls(), 1);
}

TEST(EventListener, StopEndsTheStreamEvenWhileASendWaits)
{
    inputsources::ActivityQueue queue;
    // Nobody receives: the listener is stuck handing over its first count.
    ScriptedHook hook({{EventKind::CharacterTyped}}, /*endAfterScript=*/false);
    inputsources::ReceiverWakeup senderArrived;
    queue.setReceiverWakeup(&senderArrived);
    const auto before = senderArrived.generation();
    std::stop_source stop;
    auto listener = std::async(std::launch::async, [&] { return StartEventListener(queue, hook, stop.get_token()); });
    ASSERT_TRUE(senderArrived.waitPastFor(before, kDeadline)) << "the listener never tried to send";

    stop.request_stop();
    ASSERT_EQ(listener.wait_for(kDeadline), std::future_status::ready);
    EXPECT_TRUE(listener.get());
    EXPECT_EQ(hook.stopCalls(), 1);
    EXPECT_FALSE(queue.TryReceive());
    queue.setReceiverWakeup(nullptr);
}

TEST(EventListener, WithoutAHookItIdlesUntilStoppedAndNeverFails)
{
    inputsources::ActivityQueue queue;
    ScriptedHook hook({{EventKind::CharacterTyped}}, true, Error("cannot open X display"));
    std::stop_source stop;
    auto listener = std::async(std::launch::async, [&] { return StartEventListener(queue, hook, stop.get_token()); });
    stop.request_stop();
    ASSERT_EQ(listener.wait_for(kDeadline), std::future_status::ready);
    EXPECT_TRUE(listener.get());
    EXPECT_EQ(hook.nextEventCalls(), 0);
    EXPECT_FALSE(queue.TryReceive());
}

TEST(EventListener, PlatformHookWithoutDisplayDoesNotCrash)
{
    // A display that cannot exist: the real hook fails and the listener idles.
    ::setenv("DISPLAY", ":65123", 1);
    inputsources::ActivityQueue queue;
    std::stop_source stop;
    auto listener = std::async(std::launch::async, [&] { return StartEventListener(queue, stop.get_token()); });
    stop.request_stop();
    ASSERT_EQ(listener.wait_for(kDeadline), std::future_status::ready);
    EXPECT_TRUE(listener.get());
    EXPECT_FALSE(inputhook::create());
}

} // namespace
} // namespace sonavell::keymouse
