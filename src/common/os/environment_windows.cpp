#include "common/os/environment.h"

#include <cstdlib>

namespace sonavell::os {

std::optional<std::filesystem::path> homeFolder()
{
    for (const wchar_t* name : {L"HOME", L"USERPROFILE"}) {
        const wchar_t* value = ::_wgetenv(name);
        if (value && *value)
            return std::filesystem::path(value);
    }
    return std::nullopt;
}

} // namespace sonavell::os
