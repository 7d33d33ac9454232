#pragma once
// The test process's fresh home folder (made by the shared test main).
#include <filesystem>

namespace sonavell::testing {

// The HOME that every test in this process sees; empty at first, removed at exit.
std::filesystem::path testHome();

// A new empty folder below the test home, for a test that wants its own.
std::filesystem::path makeTempDir(const char* prefix = "t");

} // namespace sonavell::testing
