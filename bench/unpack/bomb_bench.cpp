// Time and peak memory of refusing a gzip bomb: a package whose audio
// section, about 2 MB of gzip, inflates to 2 GiB. Read once from a file and
// once from memory, each in a fresh child process.
//
//   build-pkg/bench/unpack/bomb_bench

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "hostile_packages.h"
#include "zevracore/zevracore.h"

namespace {

namespace fs = std::filesystem;
using namespace sonavell;

struct Outcome {
    double seconds = 0;
    long peakBytes = 0;
    bool refused = false;
};

template<typename Read>
Outcome inChild(Read read)
{
    auto start = std::chrono::steady_clock::now();
    pid_t child = fork();
    if (child == 0) {
        auto result = read();
        if (!result)
            std::printf("  error: %s\n", result.error().message().c_str());
        std::fflush(stdout);
        _exit(result ? 0 : 1);
    }
    int status = 0;
    struct rusage usage {};
    wait4(child, &status, 0, &usage);
    Outcome outcome;
    outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    outcome.peakBytes = usage.ru_maxrss * 1024L;
    outcome.refused = WIFEXITED(status) && WEXITSTATUS(status) == 1;
    return outcome;
}

void report(const char* what, const Outcome& outcome)
{
    std::printf("%-12s %s after %.0f ms, peak memory %.1f MB\n", what, outcome.refused ? "refused" : "NOT REFUSED",
        outcome.seconds * 1e3, static_cast<double>(outcome.peakBytes) / 1e6);
}

} // namespace

int main()
{
    const zevracore::Bytes bomb = fuzz::gzipBombPackage();
    fs::path path = fs::canonical("/proc/self/exe").parent_path() / "bomb.zevra";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bomb.data()), static_cast<std::streamsize>(bomb.size()));
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    std::printf("bomb package %.1f MB, audio text 2 GiB\n", static_cast<double>(bomb.size()) / 1e6);
    std::fflush(stdout);
    Outcome idle = inChild([] { return ErrorOr<void>(); });
    Outcome fromFile = inChild([&] { return zevracore::UnpackFromFile(path); });
    Outcome fromMemory = inChild([&] { return zevracore::unpackFromBytes(bomb); });
    report("from file", fromFile);
    report("from memory", fromMemory);
    std::printf("%-12s peak memory %.1f MB (a child that reads nothing)\n", "baseline",
        static_cast<double>(idle.peakBytes) / 1e6);
    return fromFile.refused && fromMemory.refused ? 0 : 1;
}
