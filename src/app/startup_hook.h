#pragma once
// What the shell runs once its window exists, on a task of its own: the App's
// start-up, then fitting the window. A failure inside startup is deliberately
// not caught here: it ends the process with the stacks of all tasks (status 2).

#include "app/app.h"
#include "platform/shell/shell.h"

namespace sonavell::app {

void runStartupHook(App& app, platform::Shell& shell);

} // namespace sonavell::app
