// The Windows low-level hooks, driven by SendInput: injected input passes
// through the same low-level hooks as a person's. Each action is followed by
// a sentinel key (F12, which types nothing); once its release has come
// through, every event the action caused has too.

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "keymouse/event_listener.h"
#include "platform/inputhook/windows_input_hook.h"

namespace sonavell::inputhook {
namespace {

constexpr auto kDeadline = std::chrono::seconds(30);
constexpr unsigned kSentinelKey = VK_F12;

INPUT key(WORD virtualKey, bool up)
{
    INPUT input {};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = virtualKey;
    input.ki.wScan = static_cast<WORD>(::MapVirtualKeyW(virtualKey, MAPVK_VK_TO_VSC));
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    return input;
}

INPUT mouse(DWORD flags, DWORD data = 0)
{
    INPUT input {};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = flags;
    input.mi.mouseData = data;
    return input;
}

// The hook on a task of its own, as the listener runs it, recording every event.
class RecordedHook {
public:
    ::testing::AssertionResult start()
    {
        auto hook = createWindowsInputHook();
        if (!hook)
            return ::testing::AssertionFailure() << hook.error().message();
        m_hook = std::move(*hook);
        std::promise<ErrorOr<void>> started;
        auto startedFuture = started.get_future();
        m_task = std::async(std::launch::async, [this, &started] {
            started.set_value(m_hook->Start());
            while (auto event = m_hook->NextEvent()) {
                std::lock_guard lock(m_mutex);
                m_events.push_back(*event);
                m_changed.notify_all();
            }
            m_hook->Stop();
        });
        auto result = startedFuture.get();
        if (!result)
            return ::testing::AssertionFailure() << result.error().message();
        return ::testing::AssertionSuccess();
    }

    ~RecordedHook()
    {
        if (!m_hook)
            return;
        m_hook->End();
        EXPECT_EQ(m_task.wait_for(kDeadline), std::future_status::ready) << "End did not wake the hook's task";
    }

    // Sends `inputs` and then the sentinel; the events the inputs caused.
    std::vector<InputEvent> act(std::vector<INPUT> inputs)
    {
        std::size_t before = 0;
        {
            std::lock_guard lock(m_mutex);
            before = m_events.size();
        }
        inputs.push_back(key(kSentinelKey, false));
        inputs.push_back(key(kSentinelKey, true));
        EXPECT_EQ(::SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT)), inputs.size());
        std::unique_lock lock(m_mutex);
        const InputEvent sentinelUp {EventKind::KeyReleased, MouseButton::NoButton, kSentinelKey};
        bool arrived = m_changed.wait_for(lock, kDeadline, [&] {
            return m_events.size() > before && m_events.back() == sentinelUp;
        });
        EXPECT_TRUE(arrived) << "the sentinel never came through";
        if (!arrived)
            return {};
        // Less the sentinel's press and release.
        return std::vector<InputEvent>(m_events.begin() + static_cast<std::ptrdiff_t>(before), m_events.end() - 2);
    }

private:
    std::unique_ptr<InputHook> m_hook;
    std::future<void> m_task;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<InputEvent> m_events;
};

std::vector<InputEvent> charactersOnly(const std::vector<InputEvent>& events)
{
    std::vector<InputEvent> characters;
    for (const auto& event : events) {
        if (event.kind == EventKind::CharacterTyped)
            characters.push_back(event);
    }
    return characters;
}

TEST(WindowsInputHook, KeysReportPressAndReleaseAndOnlyPrintableOnesTypeACharacter)
{
    RecordedHook hook;
    ASSERT_TRUE(hook.start());

    EXPECT_EQ(hook.act({key('A', false), key('A', true)}), (std::vector<InputEvent> {
        {EventKind::KeyPressed, MouseButton::NoButton, 'A'},
        {EventKind::CharacterTyped, MouseButton::NoButton, 'A'},
        {EventKind::KeyReleased, MouseButton::NoButton, 'A'},
    }));

    struct Case {
        const char* what;
        std::vector<INPUT> inputs;
        std::size_t characters;
    };
    const Case cases[] = {
        {"digit", {key('7', false), key('7', true)}, 1},
        {"space", {key(VK_SPACE, false), key(VK_SPACE, true)}, 1},
        {"shifted letter", {key(VK_SHIFT, false), key('B', false), key('B', true), key(VK_SHIFT, true)}, 1},
        {"shift alone", {key(VK_SHIFT, false), key(VK_SHIFT, true)}, 0},
        {"function key", {key(VK_F5, false), key(VK_F5, true)}, 0},
        {"escape (a control character)", {key(VK_ESCAPE, false), key(VK_ESCAPE, true)}, 0},
        {"arrow", {key(VK_LEFT, false), key(VK_LEFT, true)}, 0},
        {"auto-repeat", {key('C', false), key('C', false), key('C', true)}, 2},
    };
    for (const auto& check : cases)
        EXPECT_EQ(charactersOnly(hook.act(check.inputs)).size(), check.characters) << check.what;
}

TEST(WindowsInputHook, MouseButtonsAndWheelCarryTheX11HooksCodes)
{
    RecordedHook hook;
    ASSERT_TRUE(hook.start());

    EXPECT_EQ(hook.act({mouse(MOUSEEVENTF_LEFTDOWN), mouse(MOUSEEVENTF_LEFTUP), mouse(MOUSEEVENTF_RIGHTDOWN),
                  mouse(MOUSEEVENTF_RIGHTUP), mouse(MOUSEEVENTF_MIDDLEDOWN), mouse(MOUSEEVENTF_MIDDLEUP)}),
        (std::vector<InputEvent> {
            {EventKind::MouseButtonPressed, MouseButton::Left, 1},
            {EventKind::MouseButtonReleased, MouseButton::Left, 1},
            {EventKind::MouseButtonPressed, MouseButton::Right, 3},
            {EventKind::MouseButtonReleased, MouseButton::Right, 3},
            {EventKind::MouseButtonPressed, MouseButton::Middle, 2},
            {EventKind::MouseButtonReleased, MouseButton::Middle, 2},
        }));
    EXPECT_EQ(hook.act({mouse(MOUSEEVENTF_WHEEL, WHEEL_DELTA), mouse(MOUSEEVENTF_WHEEL, static_cast<DWORD>(-WHEEL_DELTA))}),
        (std::vector<InputEvent> {
            {EventKind::MouseWheel, MouseButton::NoButton, 4},
            {EventKind::MouseWheel, MouseButton::NoButton, 5},
        }));
    // Moving the pointer is no event at all.
    EXPECT_TRUE(hook.act({mouse(MOUSEEVENTF_MOVE)}).empty());
}

// Passes the real hook's events through and tells when it has started and
// when the sentinel's release has been handed to the listener.
class ObservingHook final : public InputHook {
public:
    explicit ObservingHook(InputHook& inner) : m_inner(inner) {}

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
            // Asking again means the sentinel handed out last has been dealt with.
            std::lock_guard lock(m_mutex);
            if (m_sentinelHandedOut) {
                m_sentinelHandled = true;
                m_changed.notify_all();
            }
        }
        auto event = m_inner.NextEvent();
        std::lock_guard lock(m_mutex);
        m_sentinelHandedOut = event && event->kind == EventKind::KeyReleased && event->code == kSentinelKey;
        return event;
    }
    void End() override { m_inner.End(); }
    void Stop() override { m_inner.Stop(); }

    bool waitUntilStarted()
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, kDeadline, [&] { return m_started; });
    }
    // The listener has dealt with the sentinel's release and asked for more.
    bool waitUntilSentinelHandled()
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, kDeadline, [&] { return m_sentinelHandled; });
    }

private:
    InputHook& m_inner;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_started = false;
    bool m_sentinelHandedOut = false;
    bool m_sentinelHandled = false;
};

TEST(WindowsInputHook, ListenerCountsTypedCharactersAndLeftAndRightReleases)
{
    auto created = createWindowsInputHook();
    ASSERT_TRUE(created);
    ObservingHook hook(**created);
    std::mutex mutex;
    int counts = 0;
    keymouse::CountSink sink = [&](inputsources::ActivitySource) {
        std::lock_guard lock(mutex);
        ++counts;
    };
    std::stop_source stop;
    auto listener = std::async(std::launch::async, [&] { return keymouse::StartEventListener(sink, hook, stop.get_token()); });
    ASSERT_TRUE(hook.waitUntilStarted());

    // "ab", a left and a right click count; a middle click, Shift and the
    // sentinel do not.
    std::vector<INPUT> inputs {key('A', false), key('A', true), key('B', false), key('B', true),
        mouse(MOUSEEVENTF_LEFTDOWN), mouse(MOUSEEVENTF_LEFTUP), mouse(MOUSEEVENTF_RIGHTDOWN), mouse(MOUSEEVENTF_RIGHTUP),
        mouse(MOUSEEVENTF_MIDDLEDOWN), mouse(MOUSEEVENTF_MIDDLEUP), key(VK_SHIFT, false), key(VK_SHIFT, true),
        key(kSentinelKey, false), key(kSentinelKey, true)};
    ASSERT_EQ(::SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT)), inputs.size());
    ASSERT_TRUE(hook.waitUntilSentinelHandled());
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(counts, 4);
    }
    stop.request_stop();
    ASSERT_EQ(listener.wait_for(kDeadline), std::future_status::ready);
    EXPECT_TRUE(listener.get());
}

} // namespace
} // namespace sonavell::inputhook
