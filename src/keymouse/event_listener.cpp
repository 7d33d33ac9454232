#include "keymouse/event_listener.h"

#include <condition_variable>
#include <cstdio>
#include <mutex>

#include <fmt/format.h>

namespace sonavell::keymouse {

namespace {

// Without input to watch the listener still occupies its task, as if idle,
// because its return would count as the end of input watching.
ErrorOr<void> idleWithoutHook(const Error& why, std::stop_token stop)
{
    fmt::print(stderr, "keyboard and mouse input not counted: {}\n", why.message());
    std::fflush(stderr);
    std::mutex mutex;
    std::condition_variable_any never;
    std::unique_lock lock(mutex);
    never.wait(lock, stop, [] { return false; });
    return {};
}

} // namespace

std::optional<inputsources::ActivitySource> activitySource(const inputhook::InputEvent& event)
{
    using inputhook::EventKind;
    using inputhook::MouseButton;
    if (event.kind == EventKind::CharacterTyped)
        return inputsources::ActivitySource::Keyboard;
    if (event.kind == EventKind::MouseButtonReleased
        && (event.button == MouseButton::Left || event.button == MouseButton::Right))
        return inputsources::ActivitySource::Mouse;
    return std::nullopt;
}

ErrorOr<void> StartEventListener(const CountSink& sink, std::stop_token stop)
{
    auto hook = inputhook::create();
    if (!hook)
        return idleWithoutHook(hook.error(), stop);
    return StartEventListener(sink, **hook, stop);
}

ErrorOr<void> StartEventListener(const CountSink& sink, inputhook::InputHook& hook, std::stop_token stop)
{
    if (auto started = hook.Start(); !started) {
        hook.Stop();
        return idleWithoutHook(started.error(), stop);
    }
    fmt::print("Starting event listener\n");
    std::fflush(stdout);

    std::stop_callback endStreamOnStop(stop, [&hook] { hook.End(); });
    while (auto event = hook.NextEvent()) {
        if (auto source = activitySource(*event))
            sink(*source);
    }
    hook.Stop();
    return {};
}

} // namespace sonavell::keymouse
