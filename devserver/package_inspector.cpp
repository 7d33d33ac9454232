#include "package_inspector.h"

#include "zevracore/json.h"
#include "zevracore/zevracore.h"

namespace sonavell::devserver {

ErrorOr<PackageSummary> inspectPackage(std::span<const std::uint8_t> package)
{
    auto core = zevracore::unpackFromBytes(package);
    if (!core)
        return fail(Error::wrap("not a readable track package: {}", core.error()));
    for (auto const& level : core->Config.FileNamesSorted)
        for (auto const& name : level)
            if (!zevracore::findOggFile(*core, name))
                return failf("not a readable track package: stem \"{}\" is missing", name);
    PackageSummary summary;
    summary.config = nlohmann::json(zevracore::configToJson(core->Config));
    summary.cover = std::move(core->Cover.Content);
    return summary;
}

} // namespace sonavell::devserver
