#include "platform/shell/shell.h"

#if defined(__linux__)
#    include "platform/shell/gtk_shell.h"
#endif

namespace sonavell::platform {

ErrorOr<std::unique_ptr<Shell>> Shell::create(ShellSetup setup)
{
#if defined(__linux__)
    return createGtkShell(std::move(setup));
#else
    (void)setup;
    return fail("no desktop shell for this platform");
#endif
}

} // namespace sonavell::platform
