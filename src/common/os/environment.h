#pragma once
// The process environment, read as the system stores it.
//
// Thread contract: any thread, as long as nothing changes the environment.

#include <filesystem>
#include <optional>

namespace sonavell::os {

// $HOME; on Windows $HOME when set (tests point it at a fresh folder),
// otherwise the user's profile folder (%USERPROFILE%), read as wide text so a
// name outside the system's narrow character set stays whole. Nothing when
// unset or empty.
std::optional<std::filesystem::path> homeFolder();

} // namespace sonavell::os
