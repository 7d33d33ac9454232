#pragma once
// The keyboard/mouse listener: turns typed characters and left or right
// mouse-button releases anywhere on the desktop into counts of 1, each tagged
// with the source it came from, so each source's switch governs its own.

#include <functional>
#include <optional>
#include <stop_token>

#include "common/error.h"
#include "platform/inputhook/input_hook.h"
#include "utilities/inputsources/input_processor.h"

namespace sonavell::keymouse {

// Takes one count of 1 from `source`. Called on the listener's task, in the
// order of the events; it should not wait long, or input piles up in the hook.
using CountSink = std::function<void(inputsources::ActivitySource source)>;

// Which source this event counts for, or nothing when it does not count.
std::optional<inputsources::ActivitySource> activitySource(const inputhook::InputEvent& event);

// Whether the listener counts this event.
inline bool countsAsActivity(const inputhook::InputEvent& event) { return activitySource(event).has_value(); }

// Runs the listener over this platform's hook until the hook's stream ends or
// `stop` is requested. Without a hook (no X display, say) it writes one line
// and keeps running without counting until `stop`. Never returns an error of
// its own. Thread contract: one task; it blocks that task.
ErrorOr<void> StartEventListener(const CountSink& sink, std::stop_token stop = {});

// The same over a given hook.
ErrorOr<void> StartEventListener(const CountSink& sink, inputhook::InputHook& hook, std::stop_token stop = {});

} // namespace sonavell::keymouse
