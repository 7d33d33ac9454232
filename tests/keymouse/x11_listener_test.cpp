// The real listener over the X11 RECORD hook on a private Xvfb, driven by
// xdotool. Each action is followed by a sentinel key (F12, which types
// nothing); once the listener has handled the sentinel and waits for more,
// every count the action caused has been handed to its sink.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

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

// The real listener on a private Xvfb, feeding `sink`; act() drives xdotool
// and returns once every count the action caused has reached the sink.
class ListenerOnXvfb {
public:
    explicit ListenerOnXvfb(CountSink sink)
        : m_sink(std::move(sink))
    {
    }

    ~ListenerOnXvfb()
    {
        m_stop.request_stop();
        if (m_listener.valid() && m_listener.wait_for(kDeadline) == std::future_status::ready) {
            EXPECT_TRUE(m_listener.get());
        }
    }

    ::testing::AssertionResult start()
    {
        if (!m_xvfb.ok())
            return ::testing::AssertionFailure() << "Xvfb did not start";
        Display* probe = XOpenDisplay(m_xvfb.display().c_str());
        if (!probe)
            return ::testing::AssertionFailure() << "cannot open " << m_xvfb.display();
        const unsigned sentinelKeycode = XKeysymToKeycode(probe, XK_F12);
        XCloseDisplay(probe);
        if (sentinelKeycode == 0)
            return ::testing::AssertionFailure() << "no F12 key";
        auto hook = inputhook::createX11InputHook(m_xvfb.display());
        if (!hook)
            return ::testing::AssertionFailure() << hook.error().message();
        m_hook = std::move(*hook);
        m_observed.emplace(*m_hook, sentinelKeycode);
        m_listener = std::async(std::launch::async, [this] { return StartEventListener(m_sink, *m_observed, m_stop.get_token()); });
        if (!m_observed->waitUntilStarted())
            return ::testing::AssertionFailure() << "the hook did not start";
        return ::testing::AssertionSuccess();
    }

    bool xdotool(std::string_view arguments)
    {
        return std::system(fmt::format("DISPLAY={} xdotool {}", m_xvfb.display(), arguments).c_str()) == 0;
    }

    // Runs the action, then the sentinel key, and waits for the listener to
    // have handled the sentinel.
    ::testing::AssertionResult act(std::string_view arguments)
    {
        if (!xdotool(arguments) || !xdotool("key F12"))
            return ::testing::AssertionFailure() << "xdotool " << arguments << " failed";
        ++m_sentinels;
        const auto deadline = std::chrono::steady_clock::now() + kDeadline;
        while (!m_observed->idleAfter(m_sentinels)) {
            if (std::chrono::steady_clock::now() > deadline)
                return ::testing::AssertionFailure() << "the sentinel never came through";
            std::this_thread::sleep_for(kPoll);
        }
        return ::testing::AssertionSuccess();
    }

private:
    testing::Xvfb m_xvfb;
    CountSink m_sink;
    std::unique_ptr<inputhook::InputHook> m_hook;
    std::optional<ObservingHook> m_observed;
    std::stop_source m_stop;
    std::future<ErrorOr<void>> m_listener;
    int m_sentinels = 0;
};

TEST(X11Listener, CountsCharactersAndLeftOrRightReleasesFromXdotool)
{
    std::atomic<std::int64_t> typed{0}, clicked{0};
    ListenerOnXvfb listener([&](inputsources::ActivitySource source) {
        ++(source == inputsources::ActivitySource::Keyboard ? typed : clicked);
    });
    ASSERT_TRUE(listener.start());

    struct Case {
        const char* xdotool;
        std::int64_t typed, clicked;
    };
    const Case cases[] = {
        {"type abc", 3, 0},
        {"type 'Hi!'", 3, 0},  // shifted characters count once, Shift itself not
        {"key shift", 0, 0},
        {"key Left", 0, 0},
        {"key F1 ctrl", 0, 0},
        {"key Return BackSpace Escape", 0, 0},
        {"click 1", 0, 1},
        {"click 3", 0, 1},
        {"click 2", 0, 0},
        {"click 4", 0, 0},
        {"click 5", 0, 0},
        {"mousedown 3", 0, 0},  // a held button counts only when released
        {"mouseup 3", 0, 1},
        {"mousedown 1 mousemove 300 300 mousemove 400 420 mouseup 1", 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xdotool);
        typed = 0;
        clicked = 0;
        ASSERT_TRUE(listener.act(c.xdotool));
        EXPECT_EQ(typed.load(), c.typed);
        EXPECT_EQ(clicked.load(), c.clicked);
    }

    {
        SCOPED_TRACE("held key");
        // The server repeats a held key; each repeat types another character.
        constexpr std::int64_t kRepeatsToSee = 3;
        typed = 0;
        ASSERT_TRUE(listener.xdotool("keydown a"));
        const auto deadline = std::chrono::steady_clock::now() + kDeadline;
        while (typed.load() < kRepeatsToSee) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the held key was not repeated";
            std::this_thread::sleep_for(kPoll);
        }
        // One press alone would have counted 1: reaching kRepeatsToSee is the check.
        ASSERT_TRUE(listener.xdotool("keyup a"));
    }
}

TEST(X11Listener, KeyboardAndMouseSwitchesEachGovernTheirOwnInput)
{
    dynamictracker::ActivityAccumulator accumulator;
    inputsources::InputProcessor processor;
    processor.Start(accumulator);
    ListenerOnXvfb listener([&](inputsources::ActivitySource source) { processor.Add(source, 1); });
    ASSERT_TRUE(listener.start());

    struct Case {
        bool keyboard, mouse;
        const char* xdotool;
        std::int64_t added;
    };
    const Case cases[] = {
        {false, true, "type a", 0},
        {false, true, "click 1", 1},
        {true, false, "type a", 1},
        {true, false, "click 1", 0},
        {false, false, "type a", 0},
        {false, false, "click 3", 0},
        {true, true, "click 1 type a", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("keyboard {} mouse {}: {}", c.keyboard, c.mouse, c.xdotool));
        processor.SetKeyboardInputEnabled(c.keyboard);
        processor.SetMouseInputEnabled(c.mouse);
        accumulator.takeAndReset();
        ASSERT_TRUE(listener.act(c.xdotool));
        EXPECT_EQ(accumulator.peek(), c.added);
    }
}

} // namespace
} // namespace sonavell::keymouse
