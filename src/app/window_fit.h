#pragma once
// Fitting the window to the screen after start-up: 80 % of the first screen
// (fraction cut off), at most 1400 x 900, then centred.

#include "platform/shell/shell.h"

#include <optional>
#include <span>

namespace sonavell::app {

inline constexpr int kMaxFittedWindowWidth = 1400;
inline constexpr int kMaxFittedWindowHeight = 900;

struct WindowSize {
    int width = 0;
    int height = 0;
    bool operator==(const WindowSize&) const = default;
};

// Nullopt when there is no screen: the window keeps its size.
std::optional<WindowSize> fittedWindowSize(std::span<const platform::ScreenSize> screens);

// Any thread (the start-up hook's task).
void fitWindowToScreen(platform::Shell& shell);

} // namespace sonavell::app
