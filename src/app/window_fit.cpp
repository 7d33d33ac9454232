#include "app/window_fit.h"

#include <algorithm>

namespace sonavell::app {

std::optional<WindowSize> fittedWindowSize(std::span<const platform::ScreenSize> screens)
{
    if (screens.empty())
        return std::nullopt;
    // The first screen, which need not be the primary one.
    auto const& screen = screens.front();
    // Whole numbers: 4/5 of the size with the fraction cut off, exactly.
    auto width = static_cast<int>(static_cast<long long>(screen.width) * 4 / 5);
    auto height = static_cast<int>(static_cast<long long>(screen.height) * 4 / 5);
    return WindowSize{std::min(width, kMaxFittedWindowWidth), std::min(height, kMaxFittedWindowHeight)};
}

void fitWindowToScreen(platform::Shell& shell)
{
    auto screens = shell.screens();
    if (!screens)
        return;
    auto size = fittedWindowSize(*screens);
    if (!size)
        return;
    shell.resizeWindow(size->width, size->height);
    shell.centreWindow();
}

} // namespace sonavell::app
