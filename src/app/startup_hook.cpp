#include "app/startup_hook.h"

#include "app/window_fit.h"

namespace sonavell::app {

void runStartupHook(App& app, platform::Shell& shell)
{
    app.startup(shell);
    fitWindowToScreen(shell);
}

} // namespace sonavell::app
