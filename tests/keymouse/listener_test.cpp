#include "keymouse/event_listener.h"

#include <array>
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

// Counts what the listener hands over, per source; any thread.
class CountingSink {
public:
    CountSink sink()
    {
        return [this](inputsources::ActivitySource source) {
            std::lock_guard lock(m_mutex);
            ++m_counts[static_cast<std::size_t>(source)];
        };
    }
    std::int64_t count(inputsources::ActivitySource source)
    {
        std::lock_guard lock(m_mutex);
        return m_counts[static_cast<std::size_t>(source)];
    }
    std::int64_t total()
    {
        std::lock_guard lock(m_mutex);
        return m_counts[0] + m_counts[1] + m_counts[2];
    }

private:
    std::mutex m_mutex;
    std::array<std::int64_t, 3> m_counts{};
};

TEST(EventListener, CountsTypedCharactersAndLeftOrRightReleasesOnly)
{
    using enum inputsources::ActivitySource;
    struct Case {
        const char* name;
        InputEvent event;
        bool counts;
        inputsources::ActivitySource source = Keyboard;
    };
    const Case cases[] = {
        {"typed character", {EventKind::CharacterTyped}, true, Keyboard},
        {"left release", {EventKind::MouseButtonReleased, MouseButton::Left}, true, Mouse},
        {"right release", {EventKind::MouseButtonReleased, MouseButton::Right}, true, Mouse},
        {"middle release", {EventKind::MouseButtonReleased, MouseButton::Middle}, false},
        {"extra button release", {EventKind::MouseButtonReleased, MouseButton::Extra1}, false},
        {"second extra button release", {EventKind::MouseButtonReleased, MouseButton::Extra2}, false},
        {"left press", {EventKind::MouseButtonPressed, MouseButton::Left}, false},
        {"key press itself", {EventKind::KeyPressed}, false},
        {"key release", {EventKind::KeyReleased}, false},
        {"wheel", {EventKind::MouseWheel}, false},
    };
    std::deque<InputEvent> script;
    std::int64_t typed = 0, clicked = 0;
    for (const auto& c : cases) {
        EXPECT_EQ(countsAsActivity(c.event), c.counts) << c.name;
        script.push_back(c.event);
        if (c.counts) {
            EXPECT_EQ(activitySource(c.event), c.source) << c.name;
            ++(c.source == Keyboard ? typed : clicked);
        }
    }

    // The whole script through the real listener loop.
    CountingSink counted;
    ScriptedHook hook(script, /*endAfterScript=*/true);
    auto listener = std::async(std::launch::async, [&] { return StartEventListener(counted.sink(), hook); });
    ASSERT_EQ(listener.wait_for(kDeadline), std::future_status::ready);
    EXPECT_TRUE(listener.get());
    EXPECT_EQ(counted.count(Keyboard), typed);
    EXPECT_EQ(counted.count(Mouse), clicked);
    EXPECT_EQ(counted.count(Sdk), 0);
    EXPECT_EQ(hook.stopCalls(), 1);
}

TEST(EventListener, StopEndsTheStreamWhileTheHookWaitsForInput)
{
    // After its one event the hook waits for more until it is ended.
    ScriptedHook hook({{EventKind::CharacterTyped}}, /*endAfterScript=*/false);
    std::promise<void> firstCount;
    auto sink = [&](inputsources::ActivitySource) { firstCount.set_value(); };
    std::stop_source stop;
    auto listener = std::async(std::launch::async, [&] { return StartEventListener(sink, hook, stop.get_token()); });
    ASSERT_EQ(firstCount.get_future().wait_for(kDeadline), std::future_status::ready) << "the listener never counted";

    stop.request_stop();
    ASSERT_EQ(listener.wait_for(kDeadline), std::future_status::ready);
    EXPECT_TRUE(listener.get());
    EXPECT_EQ(hook.stopCalls(), 1);
}

TEST(EventListener, WithoutAHookItIdlesUntilStoppedAndNeverFails)
{
    CountingSink counted;
    ScriptedHook hook({{EventKind::CharacterTyped}}, true, Error("cannot open X display"));
    std::stop_source stop;
    auto listener = std::async(std::launch::async, [&] { return StartEventListener(counted.sink(), hook, stop.get_token()); });
    stop.request_stop();
    ASSERT_EQ(listener.wait_for(kDeadline), std::future_status::ready);
    EXPECT_TRUE(listener.get());
    EXPECT_EQ(hook.nextEventCalls(), 0);
    EXPECT_EQ(counted.total(), 0);
}

#ifdef __linux__
// X11 only: the Windows hook needs no display.
TEST(EventListener, PlatformHookWithoutDisplayDoesNotCrash)
{
    // A display that cannot exist: the real hook fails and the listener idles.
    ::setenv("DISPLAY", ":65123", 1);
    CountingSink counted;
    std::stop_source stop;
    auto listener = std::async(std::launch::async, [&] { return StartEventListener(counted.sink(), stop.get_token()); });
    stop.request_stop();
    ASSERT_EQ(listener.wait_for(kDeadline), std::future_status::ready);
    EXPECT_TRUE(listener.get());
    EXPECT_FALSE(inputhook::create());
}
#endif

} // namespace
} // namespace sonavell::keymouse
