#include <set>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "zevra/command.h"
#include "zevracore/json.h"
#include "zevracore/zevracore.h"

namespace sonavell::zevra {
namespace {

constexpr std::string_view kUsage = "info [--json] PKG";
constexpr int64_t kTicksPerBar = 16;

using zevracore::Config;

// Timing figures as the tool shows them. The cycle is computed here rather
// than through cycleDurationMs, whose diagnostic line would land in the
// middle of the tool's own output.
struct Timing {
    int64_t tickMs, cycleMs, ticksPerCycle, sixteenthsPerBar, thirtySecondsPerBar;
};

ErrorOr<Timing> timingOf(const Config& config)
{
    Timing timing {};
    timing.tickMs = TRY(config.TickDurationMs());
    if (__builtin_mul_overflow(timing.tickMs, config.TransitionBar, &timing.cycleMs)
        || __builtin_mul_overflow(timing.cycleMs, kTicksPerBar, &timing.cycleMs))
        return failf("cycle of {} bars does not fit in 64 bits", config.TransitionBar);
    if (timing.tickMs == 0)
        return fail("cannot count ticks per cycle: a tick lasts 0 ms");
    timing.ticksPerCycle = timing.cycleMs / timing.tickMs;
    timing.sixteenthsPerBar = TRY(config.SixteenthNotesInABar());
    timing.thirtySecondsPerBar = TRY(config.ThirtySecondNotesInABar());
    return timing;
}

// Stems of the audio section that no level of the configuration names: a
// stray or misspelled file the player would never load.
std::vector<const zevracore::OggFile*> unusedStems(const zevracore::ZevraCore& core)
{
    std::set<std::string_view> named;
    for (const auto& group : core.Config.FileNamesSorted)
        named.insert(group.begin(), group.end());
    std::vector<const zevracore::OggFile*> unused;
    for (const auto& group : core.OggFiles)
        for (const auto& file : group)
            if (!named.contains(file.FileName))
                unused.push_back(&file);
    return unused;
}

std::string signatureText(const std::vector<int64_t>& signature)
{
    if (signature.empty())
        return "(none)";
    return fmt::format("{}", fmt::join(signature, "/"));
}

nlohmann::ordered_json asJson(const zevracore::ZevraCore& core)
{
    nlohmann::ordered_json out;
    out["config"] = zevracore::configToJson(core.Config);
    nlohmann::ordered_json levels = nlohmann::ordered_json::array();
    for (const auto& group : core.Config.FileNamesSorted) {
        nlohmann::ordered_json stems = nlohmann::ordered_json::array();
        for (const auto& name : group) {
            const auto* file = zevracore::findOggFile(core, name);
            nlohmann::ordered_json stem;
            stem["fileName"] = name;
            stem["bytes"] = file ? nlohmann::ordered_json(file->Content.size()) : nlohmann::ordered_json(nullptr);
            stems.push_back(stem);
        }
        levels.push_back(stems);
    }
    out["levels"] = levels;
    nlohmann::ordered_json unused = nlohmann::ordered_json::array();
    for (const auto* file : unusedStems(core))
        unused.push_back({{"fileName", file->FileName}, {"bytes", file->Content.size()}});
    out["unused"] = unused;
    out["coverBytes"] = core.Cover.Content.size();
    auto timing = timingOf(core.Config);
    nlohmann::ordered_json t;
    if (timing) {
        t["tickMs"] = timing->tickMs;
        t["cycleMs"] = timing->cycleMs;
        t["ticksPerCycle"] = timing->ticksPerCycle;
        t["sixteenthsPerBar"] = timing->sixteenthsPerBar;
        t["thirtySecondsPerBar"] = timing->thirtySecondsPerBar;
    } else {
        t["error"] = timing.error().message();
    }
    out["timing"] = t;
    return out;
}

void printText(const zevracore::ZevraCore& core)
{
    const Config& c = core.Config;
    fmt::print("Track:          {} ({})\n", c.TrackName, c.TrackID);
    fmt::print("Author:         {}\n", c.TrackAuthor);
    fmt::print("Genre:          {}\n", c.TrackGenre);
    if (!c.TrackDescription.empty())
        fmt::print("Description:    {}\n", c.TrackDescription);
    fmt::print("Version:        {}\n", c.Version);
    fmt::print("Tempo:          {} bpm\n", c.Tempo);
    fmt::print("Signature:      {}\n", signatureText(c.Signature));
    fmt::print("Transition bar: {}\n", c.TransitionBar);
    fmt::print("AI generated:   {}\n", c.IsAIGenerated ? "yes" : "no");
    fmt::print("Imported:       {}\n", c.IsImported ? "yes" : "no");
    if (!c.DownloadURL.empty())
        fmt::print("Download URL:   {}\n", c.DownloadURL);
    fmt::print("Levels:         {}\n", c.TotalStems());
    for (size_t level = 0; level < c.FileNamesSorted.size(); ++level) {
        fmt::print("  level {}:\n", level);
        for (const auto& name : c.FileNamesSorted[level]) {
            const auto* file = zevracore::findOggFile(core, name);
            if (file)
                fmt::print("    {:<28} {:>10} bytes\n", name, file->Content.size());
            else
                fmt::print("    {:<28} (not in the audio section)\n", name);
        }
    }
    if (auto unused = unusedStems(core); !unused.empty()) {
        fmt::print("  unused (named by no level):\n");
        for (const auto* file : unused)
            fmt::print("    {:<28} {:>10} bytes\n", file->FileName, file->Content.size());
    }
    fmt::print("Cover:          {} bytes\n", core.Cover.Content.size());
    auto timing = timingOf(c);
    if (!timing) {
        fmt::print("Timing:         unavailable: {}\n", timing.error().message());
        return;
    }
    fmt::print("Tick:           {} ms\n", timing->tickMs);
    fmt::print("Cycle:          {} ms ({} ticks)\n", timing->cycleMs, timing->ticksPerCycle);
    fmt::print("Per bar:        {} sixteenths, {} thirty-seconds\n", timing->sixteenthsPerBar, timing->thirtySecondsPerBar);
}

} // namespace

int runInfo(Args args)
{
    constexpr std::string_view flags[] = {"json"};
    auto parsed = parseArgs(args, {}, flags);
    if (!parsed || parsed->positional.size() != 1)
        return reportUsage(kUsage);
    auto core = zevracore::UnpackFromFile(std::string(parsed->positional[0]));
    if (!core)
        return reportFailure(core.error());
    if (parsed->flag("json"))
        fmt::print("{}\n", asJson(*core).dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    else
        printText(*core);
    return kExitOk;
}

} // namespace sonavell::zevra
