// The real listener over the X11 RECORD hook on a private Xvfb, driven by
// xdotool. Each action is followed by a sentinel key (F12, which types
// nothing); once the listener has handled the sentinel and waits for more,
// every count the action caused has been handed over.

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include "keymouse/event_listener.h"
#include "platform/inputhook/x11_input_hook.h"
#include "support/xvfb.h"

namespace sonavell::keymouse {
namespace {

using inputhook::EventKind;
using inputhook::InputEvent;

constexpr auto kDeadline = std::chrono::seconds(30);
constexpr auto kPoll = std::chrono::milliseconds(10);

// Passes the real hook's events through and notes where the listener is.
class ObservingHook final : public inputhook::InputHook {
public:
    ObservingHook(inputhook::InputHook& inner, unsigned sentinelKeycode)
        : m_inner(inner), m_sentinelKeycode(sentinelKeycode)
    {
    }

    ErrorOr<void> Start() override
    {
        auto started = m_inner.Start();
        std::lock_guard lock(m_mutex);
        m_started = started.has_value();
        m_changed.notify_all();
        return started;
    }

    std::optional<InputEvent> NextEvent() override
    {
        {
            std::lock_guard lock(m_mutex);
            m_waitingForEvent = true;
        }
        auto event = m_inner.NextEvent();
        std::lock_guard lock(m_mutex);
        m_waitingForEvent = false;
        if (event && event->kind == EventKind::KeyReleased && event->code == m_sentinelKeycode)
            ++m_sentinelsHandedOut;
        return event;
    }

    void End() override { m_inner.End(); }
    void Stop() override { m_inner.Stop(); }

    bool waitUntilStarted()
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, kDeadline, [&] { return m_started; });
    }

    // The listener has dealt with `sentinels` sentinels and waits for input.
    bool idleAfter(int sentinels)
    {
        std::lock_guard lock(m_mutex);
        return m_sentinelsHandedOut >= sentinels && m_waitingForEvent;
    }

private:
    inputhook::InputHook& m_inner;
    unsigned m_sentinelKeycode;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_started = false;
    bool m_waitingForEvent = false;
    int m_sentinelsHandedOut = 0;
};

TEST(X11Listener, CountsCharactersAndLeftOrRightReleasesFromXdotool)
{
    testing::Xvfb xvfb;
    ASSERT_TRUE(xvfb.ok()) << "Xvfb did not start";

    Display* probe = XOpenDisplay(xvfb.display().c_str());
    ASSERT_NE(probe, nullptr);
    const unsigned sentinelKeycode = XKeysymToKeycode(probe, XK_F12);
    XCloseDisplay(probe);
    ASSERT_NE(sentinelKeycode, 0u);

    auto hook = inputhook::createX11InputHook(xvfb.display());
    ASSERT_TRUE(hook) << hook.error().message();
    ObservingHook observed(**hook, sentinelKeycode);

    inputsources::ActivityQueue queue;
    std::stop_source stop;
    auto listener = std::async(std::launch::async, [&] { return StartEventListener(queue, observed, stop.get_token()); });
    ASSERT_TRUE(observed.waitUntilStarted());

    struct Case {
        const char* xdotool;
        std::int64_t expected;
    };
    const Case cases[] = {
        {"type abc", 3},
        {"type 'Hi!'", 3},  // shifted characters count once, Shift itself not
        {"key shift", 0},
        {"key Left", 0},
        {"key F1 ctrl", 0},
        {"key Return BackSpace Escape", 0},
        {"click 1", 1},
        {"click 3", 1},
        {"click 2", 0},
        {"click 4", 0},
        {"click 5", 0},
        {"mousedown 3", 0},  // a held button counts only when released
        {"mouseup 3", 1},
        {"mousedown 1 mousemove 300 300 mousemove 400 420 mouseup 1", 1},
    };
    int sentinels = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xdotool);
        ASSERT_EQ(std::system(fmt::format("DISPLAY={} xdotool {}", xvfb.display(), c.xdotool).c_str()), 0);
        ASSERT_EQ(std::system(fmt::format("DISPLAY={} xdotool key F12", xvfb.display()).c_str()), 0);
        ++sentinels;

        std::int64_t counted = 0;
        const auto deadline = std::chrono::steady_clock::now() + kDeadline;
        while (!observed.idleAfter(sentinels)) {
            if (auto value = queue.ReceiveFor(kPoll))
                counted += *value;
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the sentinel never came through";
        }
        while (auto value = queue.TryReceive())
            counted += *value;
        EXPECT_EQ(counted, c.expected);
    }

    {
        SCOPED_TRACE("held key");
        // The server repeats a held key; each repeat types another character.
        constexpr std::int64_t kRepeatsToSee = 3;
        ASSERT_EQ(std::system(fmt::format("DISPLAY={} xdotool keydown a", xvfb.display()).c_str()), 0);
        std::int64_t counted = 0;
        const auto deadline = std::chrono::steady_clock::now() + kDeadline;
        while (counted < kRepeatsToSee) {
            if (auto value = queue.ReceiveFor(kPoll))
                counted += *value;
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the held key was not repeated";
        }
        // One press alone would have counted 1: reaching kRepeatsToSee is the check.
        ASSERT_EQ(std::system(fmt::format("DISPLAY={} xdotool keyup a", xvfb.display()).c_str()), 0);
    }

    stop.request_stop();
    ASSERT_EQ(listener.wait_for(kDeadline), std::future_status::ready);
    EXPECT_TRUE(listener.get());
}

} // namespace
} // namespace sonavell::keymouse
