#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "zevra/command.h"
#include "zevracore/json.h"
#include "zevracore/package_writer.h"

namespace sonavell::zevra {
namespace {

constexpr std::string_view kUsage
    = "pack --config CONFIG.json --cover COVER.jpg --out OUT.zevra [--compression 0-12] STEM...";

ErrorOr<std::vector<uint8_t>> readWhole(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return failf("open {}: cannot read", path.string());
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return failf("read {}: failed", path.string());
    return bytes;
}

// Groups the stem files by the configuration's levels: every listed name
// needs exactly one file of that name, and every file must be listed.
ErrorOr<std::vector<std::vector<zevracore::OggFile>>> groupStems(const zevracore::Config& config,
    std::span<const std::string_view> stemPaths)
{
    std::map<std::string, std::filesystem::path> byName;
    for (std::string_view stem : stemPaths) {
        std::filesystem::path path(stem);
        std::string name = path.filename().string();
        if (!byName.emplace(name, path).second)
            return failf("two stems are named {}", name);
    }
    std::vector<std::vector<zevracore::OggFile>> groups;
    std::map<std::string, bool> used;
    for (const auto& level : config.FileNamesSorted) {
        auto& group = groups.emplace_back();
        for (const auto& name : level) {
            auto found = byName.find(name);
            if (found == byName.end())
                return failf("the configuration lists {} but no stem file has that name", name);
            group.push_back({name, TRY(readWhole(found->second))});
            used[name] = true;
        }
    }
    for (const auto& [name, path] : byName)
        if (!used.contains(name))
            return failf("stem {} is not listed in the configuration's fileNamesSorted", path.string());
    return groups;
}

} // namespace

int runPack(Args args)
{
    constexpr std::string_view options[] = {"config", "cover", "out", "compression"};
    auto parsed = parseArgs(args, options, {});
    if (!parsed || !parsed->option("config") || !parsed->option("cover") || !parsed->option("out"))
        return reportUsage(kUsage);

    zevracore::WriteOptions writeOptions;
    if (auto level = parsed->option("compression")) {
        auto [end, code] = std::from_chars(level->data(), level->data() + level->size(), writeOptions.compressionLevel);
        if (code != std::errc() || end != level->data() + level->size())
            return reportUsage(kUsage);
    }

    auto configText = readWhole(std::string(*parsed->option("config")));
    if (!configText)
        return reportFailure(configText.error());
    auto config = zevracore::parseConfigJson(
        std::string_view(reinterpret_cast<const char*>(configText->data()), configText->size()));
    if (!config)
        return reportFailure(Error::wrap("configuration: {}", config.error()));
    auto cover = readWhole(std::string(*parsed->option("cover")));
    if (!cover)
        return reportFailure(cover.error());
    auto groups = groupStems(*config, parsed->positional);
    if (!groups)
        return reportFailure(groups.error());
    auto written = zevracore::writePackage(std::string(*parsed->option("out")), *config, *cover, *groups, writeOptions);
    if (!written)
        return reportFailure(written.error());
    return kExitOk;
}

} // namespace sonavell::zevra
