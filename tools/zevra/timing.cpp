#include <charconv>

#include "zevra/command.h"
#include "zevracore/zevracore.h"

namespace sonavell::zevra {

int runTiming(Args args)
{
    constexpr std::string_view kUsage = "timing PKG --duration MS";
    constexpr std::string_view options[] = {"duration"};
    auto parsed = parseArgs(args, options, {});
    if (!parsed || parsed->positional.size() != 1 || !parsed->option("duration"))
        return reportUsage(kUsage);
    std::string_view text = *parsed->option("duration");
    int64_t durationMs = 0;
    auto [end, code] = std::from_chars(text.data(), text.data() + text.size(), durationMs);
    if (code != std::errc() || end != text.data() + text.size()) {
        std::fprintf(stderr, "zevra: --duration wants whole milliseconds, got \"%.*s\"\n", static_cast<int>(text.size()),
            text.data());
        return kExitUsage;
    }
    auto config = zevracore::ConfigFromFileName(std::string(parsed->positional[0]));
    if (!config)
        return reportFailure(config.error());
    auto sixteenths = config->SixteenthNotesInDuration(durationMs);
    if (!sixteenths)
        return reportFailure(sixteenths.error());
    auto bars = config->MaxBarsInDuration(durationMs);
    if (!bars)
        return reportFailure(bars.error());
    fmt::print("Duration:       {} ms\n", durationMs);
    fmt::print("Sixteenths:     {}\n", *sixteenths);
    fmt::print("Bars:           {}\n", *bars);
    return kExitOk;
}

} // namespace sonavell::zevra
