// zevra validate: checks every stem of a package the way playback control
// does after a failed load, and prints the player's message or OK.

#include <cstdio>
#include <filesystem>

#include "utilities/mtplayer/mtplayer.h"
#include "zevra/command.h"

namespace sonavell::zevra {
namespace {

constexpr std::string_view kUsage = "validate PKG";

ErrorOr<void> validate(const std::filesystem::path& path)
{
    if (path.extension() != zevracore::kPackageExtension)
        return failf("{}: a track package's name ends in {}", path.string(), zevracore::kPackageExtension);
    auto config = zevracore::ConfigFromFileName(path);
    if (!config)
        return fail(Error::wrap("failed to unpack zevra file: {}", config.error()));
    // Validation reads stems only; an offline output keeps the tool off the sound device.
    auto player = TRY(mtplayer::MTPlayer::create({
        .dir = path.has_parent_path() ? path.parent_path().string() : std::string("."),
        .ostName = path.stem().string(),
        .output = std::make_shared<audio::OfflineOutput>(),
        .renderClock = std::make_shared<mtplayer::RenderClock>(),
    }));
    player->SetTrack(*config);
    return player->ValidateTrack();
}

} // namespace

int runValidate(Args args)
{
    auto parsed = parseArgs(args, {}, {});
    if (!parsed || parsed->positional.size() != 1)
        return reportUsage(kUsage);
    auto valid = validate(std::filesystem::path(parsed->positional[0]));
    if (!valid) {
        std::printf("%s\n", valid.error().message().c_str());
        return kExitFailure;
    }
    std::printf("OK\n");
    return kExitOk;
}

} // namespace sonavell::zevra
