#include "common/os/environment.h"

#include <cstdlib>

namespace sonavell::os {

std::optional<std::filesystem::path> homeFolder()
{
    const char* home = std::getenv("HOME");
    if (!home || !*home)
        return std::nullopt;
    return std::filesystem::path(home);
}

} // namespace sonavell::os
