#include "harness.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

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

// The reads over a path, backed by an anonymous in-memory file so fuzzing
// never touches the disk.
struct MemoryFile {
    int fd = -1;
    std::string path;
    explicit MemoryFile(std::span<const uint8_t> bytes)
    {
        fd = memfd_create("zevra-fuzz", MFD_CLOEXEC);
        if (fd < 0)
            return;
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0)
                break;
            done += static_cast<size_t>(n);
        }
        path = "/proc/self/fd/" + std::to_string(fd);
    }
    ~MemoryFile()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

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
        require(ConfigFromFileName(file.path).has_value() == config.has_value(), "file and memory config reads disagree");
        require(CoverFromFileName(file.path).has_value() == cover.has_value(), "file and memory cover reads disagree");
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
