#pragma once
// GTK 3 + WebKitGTK 4.1 implementation of the shell. Only shell.cpp names it.

#include "platform/shell/shell.h"

namespace sonavell::platform {

ErrorOr<std::unique_ptr<Shell>> createGtkShell(ShellSetup setup);

} // namespace sonavell::platform
