// zevra: inspect, time and build track packages.

#include <cstdio>
#include <exception>
#include <vector>

#include "zevra/command.h"

namespace sonavell::zevra {
namespace {

constexpr Command kCommands[] = {
    {"info", "info [--json] PKG", runInfo},
    {"timing", "timing PKG --duration MS", runTiming},
    {"pack", "pack --config CONFIG.json --cover COVER.jpg --out OUT.zevra [--compression 0-12] STEM...", runPack},
    {"render", "render PKG -o OUT.wav --seconds S [--level T:L]... [--seed N]", runRender},
    {"validate", "validate PKG", runValidate},
};

int printHelp(std::FILE* out)
{
    std::fprintf(out, "usage:\n");
    for (const Command& command : kCommands)
        std::fprintf(out, "  zevra %.*s\n", static_cast<int>(command.usage.size()), command.usage.data());
    return out == stdout ? kExitOk : kExitUsage;
}

int run(int argc, char** argv)
{
    std::vector<std::string_view> args(argv + 1, argv + argc);
    if (args.empty())
        return printHelp(stderr);
    if (args[0] == "help" || args[0] == "--help" || args[0] == "-h")
        return printHelp(stdout);
    for (const Command& command : kCommands)
        if (command.name == args[0])
            return command.run(Args(args).subspan(1));
    std::fprintf(stderr, "zevra: unknown command \"%.*s\"\n", static_cast<int>(args[0].size()), args[0].data());
    return printHelp(stderr);
}

} // namespace
} // namespace sonavell::zevra

int main(int argc, char** argv)
{
    try {
        return sonavell::zevra::run(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "zevra: %s\n", error.what());
        return sonavell::zevra::kExitFailure;
    }
}
