#pragma once
// The page's built files (frontend/dist), embedded in the program by the build.

#include "platform/shell/shell.h"

#include <span>

namespace sonavell::app {

std::span<const platform::PageAsset> pageAssets();

} // namespace sonavell::app
