#include "utilities/mtplayer/offline_render.h"

#include <algorithm>

namespace sonavell::mtplayer {

ErrorOr<std::unique_ptr<OfflineRenderer>> OfflineRenderer::open(const std::string& dir, const std::string& ostName,
    const zevracore::Config& config, std::optional<uint64_t> seed, SilentStems silentStems)
{
    std::unique_ptr<OfflineRenderer> renderer(new OfflineRenderer);
    renderer->m_output = std::make_shared<audio::OfflineOutput>();
    renderer->m_clock = std::make_shared<RenderClock>();
    renderer->m_silentStems = silentStems;
    renderer->m_player = TRY(MTPlayer::create({
        .dir = dir,
        .ostName = ostName,
        .output = renderer->m_output,
        .renderClock = renderer->m_clock,
        .seed = seed,
        .silentStems = silentStems,
    }));
    renderer->m_player->SetTrack(config);
    TRY(renderer->m_player->Stream());
    renderer->m_player->EnterOutput();
    return renderer;
}

namespace {

struct PackageAt {
    std::string dir;
    std::string ostName;
    zevracore::Config config;
};

ErrorOr<PackageAt> packageAt(const std::filesystem::path& path)
{
    if (path.extension() != zevracore::kPackageExtension)
        return failf("{}: a track package's name ends in {}", path.string(), zevracore::kPackageExtension);
    auto config = TRY(zevracore::ConfigFromFileName(path));
    std::string dir = path.has_parent_path() ? path.parent_path().string() : std::string(".");
    return PackageAt { dir, path.stem().string(), std::move(config) };
}

} // namespace

ErrorOr<std::unique_ptr<OfflineRenderer>> OfflineRenderer::open(const std::filesystem::path& path,
    std::optional<uint64_t> seed, SilentStems silentStems)
{
    auto package = TRY(packageAt(path));
    return open(package.dir, package.ostName, package.config, seed, silentStems);
}

ErrorOr<void> OfflineRenderer::crossfadeTo(const std::filesystem::path& path, int64_t crossfadeFrames,
    std::optional<uint64_t> seed)
{
    auto package = TRY(packageAt(path));
    std::shared_ptr<MTPlayer> next = TRY(MTPlayer::create({
        .dir = package.dir,
        .ostName = package.ostName,
        .output = m_output,
        .renderClock = m_clock,
        .seed = seed,
        .silentStems = m_silentStems,
        .crossfadeFrom = m_player,
        .crossfadeFrames = crossfadeFrames,
    }));
    next->SetTrack(package.config);
    TRY(next->Stream());
    if (crossfadeFrames <= 0) {
        m_player->SetTrack({}); // a hard cut: the old mix leaves the output
        m_outgoing.reset();
    } else {
        m_outgoing = m_player;
    }
    next->EnterOutput();
    m_player = std::move(next);
    return {};
}

void OfflineRenderer::render(std::span<int16_t> out)
{
    constexpr size_t kBufferSamples = static_cast<size_t>(audio::kBufferFrames) * audio::kChannels;
    while (!out.empty()) {
        size_t samples = std::min(out.size(), kBufferSamples);
        m_player->RunDueFades();
        if (m_outgoing)
            m_outgoing->RunDueFades();
        m_output->render(out.first(samples));
        m_clock->advance(static_cast<int64_t>(samples / audio::kChannels));
        out = out.subspan(samples);
    }
}

} // namespace sonavell::mtplayer
