#pragma once
// The keyboard/mouse listener: turns typed characters and left or right
// mouse-button releases anywhere on the desktop into counts of 1 on a queue.

#include <stop_token>

#include "common/error.h"
#include "platform/inputhook/input_hook.h"
#include "utilities/inputsources/unbuffered_queue.h"

namespace sonavell::keymouse {

// Whether the listener counts this event.
bool countsAsActivity(const inputhook::InputEvent& event);

// Runs the listener over this platform's hook until the hook's stream ends or
// `stop` is requested. Without a hook (no X display, say) it writes one line
// and keeps running without counting until `stop`. Never returns an error of
// its own. Thread contract: one task; it blocks that task.
ErrorOr<void> StartEventListener(inputsources::ActivityQueue& queue, std::stop_token stop = {});

// The same over a given hook.
ErrorOr<void> StartEventListener(
    inputsources::ActivityQueue& queue, inputhook::InputHook& hook, std::stop_token stop = {});

} // namespace sonavell::keymouse
