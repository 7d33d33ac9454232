#pragma once
#include <string_view>

namespace sonavell::localservices {

// True when `name` can stand as one file or folder name inside a folder the
// application owns: not empty, not "." or "..", no separator, no NUL. Names
// from the page, from requests and from the server pass through this before
// they become part of a path.
bool isSinglePathSegment(std::string_view name);

} // namespace sonavell::localservices
