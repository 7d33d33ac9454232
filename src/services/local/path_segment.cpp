#include "services/local/path_segment.h"

namespace sonavell::localservices {

bool isSinglePathSegment(std::string_view name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    for (char c : name) {
        if (c == '/' || c == '\\' || c == '\0')
            return false;
    }
    return true;
}

} // namespace sonavell::localservices
