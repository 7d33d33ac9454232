#include "harness.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "memory_file.h"
#include "zevracore/zevracore.h"

namespace sonavell::fuzz {
namespace {

using namespace zevracore;

void require(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
        std::abort();
    }
}

} // namespace

int readPackage(const uint8_t* data, size_t size)
{
    std::span<const uint8_t> bytes(data, size);
    auto core = unpackFromBytes(bytes);
    auto config = configFromBytes(bytes);
    auto cover = coverFromBytes(bytes);

    // A full unpack succeeds only if its parts do, and gives the same records.
    if (core) {
        require(config.has_value() && *config == core->Config, "unpack and config-only read disagree");
        require(cover.has_value() && *cover == core->Cover, "unpack and cover-only read disagree");
    }
    if (!config)
        require(!core.has_value(), "unpack succeeded where the configuration read failed");

    MemoryFile file(bytes);
    if (!file.path.empty()) {
        auto fromFile = UnpackFromFile(file.path);
        require(fromFile.has_value() == core.has_value(), "file and memory unpack disagree");
        if (!core)
            require(fromFile.error() == core.error(), "file and memory unpack fail differently");
        auto configFromFile = ConfigFromFileName(file.path);
        require(configFromFile.has_value() == config.has_value(), "file and memory config reads disagree");
        if (!config)
            require(configFromFile.error() == config.error(), "file and memory config reads fail differently");
        auto coverFromFile = CoverFromFileName(file.path);
        require(coverFromFile.has_value() == cover.has_value(), "file and memory cover reads disagree");
        if (!cover)
            require(coverFromFile.error() == cover.error(), "file and memory cover reads fail differently");
    }

    // Timing must never crash on whatever configuration was accepted.
    if (config) {
        (void)config->TickDurationMs();
        (void)config->SixteenthNotesInABar();
        (void)config->ThirtySecondNotesInABar();
        (void)config->MaxBarsInDuration(static_cast<int64_t>(size) * 1000 - 5000);
        (void)config->SixteenthNotesInDuration(-static_cast<int64_t>(size));
    }
    return 0;
}

} // namespace sonavell::fuzz
