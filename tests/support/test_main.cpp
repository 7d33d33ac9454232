#include "support/test_home.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <random>

#include <fmt/format.h>
#endif

namespace sonavell::testing {

namespace {
std::filesystem::path g_home;
std::atomic<int> g_counter{0};
}

std::filesystem::path testHome() { return g_home; }

std::filesystem::path makeTempDir(const char* prefix)
{
    auto dir = g_home / "tmp" / (std::string(prefix) + "-" + std::to_string(g_counter.fetch_add(1)));
    std::filesystem::create_directories(dir);
    return dir;
}

} // namespace sonavell::testing

int main(int argc, char** argv)
{
#ifdef _WIN32
    // No mkdtemp here: a random name, made only if nobody has it yet.
    std::filesystem::path pattern;
    std::random_device random;
    for (int attempt = 0; attempt < 16 && pattern.empty(); ++attempt) {
        auto candidate = std::filesystem::temp_directory_path() / fmt::format("sonavell-test-home-{:08x}", random());
        std::error_code error;
        if (std::filesystem::create_directory(candidate, error))
            pattern = candidate;
    }
    if (pattern.empty()) {
        std::fprintf(stderr, "cannot make a test home folder\n");
        return 2;
    }
    sonavell::testing::g_home = pattern;
    _wputenv_s(L"HOME", pattern.c_str());
#else
    std::string pattern = (std::filesystem::temp_directory_path() / "sonavell-test-home-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        perror("mkdtemp");
        return 2;
    }
    sonavell::testing::g_home = pattern;
    setenv("HOME", pattern.c_str(), 1);
    // GLib must not start a session bus that outlives the test.
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
#endif

    ::testing::InitGoogleTest(&argc, argv);
    int status = RUN_ALL_TESTS();

    if (!std::getenv("SONAVELL_KEEP_TEST_HOME")) {
        std::error_code ignored;
        std::filesystem::remove_all(pattern, ignored);
    }
    return status;
}
