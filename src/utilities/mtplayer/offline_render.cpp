#include "utilities/mtplayer/offline_render.h"

#include <algorithm>

namespace sonavell::mtplayer {

ErrorOr<std::unique_ptr<OfflineRenderer>> OfflineRenderer::open(const std::string& dir, const std::string& ostName,
    const zevracore::Config& config, std::optional<uint64_t> seed, SilentStems silentStems)
{
    std::unique_ptr<OfflineRenderer> renderer(new OfflineRenderer);
    renderer->m_output = std::make_shared<audio::OfflineOutput>();
    renderer->m_clock = std::make_shared<RenderClock>();
    renderer->m_player = TRY(MTPlayer::create({
        .dir = dir,
        .ostName = ostName,
        .output = renderer->m_output,
        .renderClock = renderer->m_clock,
        .seed = seed,
        .silentStems = silentStems,
    }));
    renderer->m_player->SetTrack(config);
    auto source = TRY(renderer->m_player->Stream());
    renderer->m_output->add(std::move(source));
    return renderer;
}

ErrorOr<std::unique_ptr<OfflineRenderer>> OfflineRenderer::open(const std::filesystem::path& path,
    std::optional<uint64_t> seed, SilentStems silentStems)
{
    if (path.extension() != zevracore::kPackageExtension)
        return failf("{}: a track package's name ends in {}", path.string(), zevracore::kPackageExtension);
    auto config = TRY(zevracore::ConfigFromFileName(path));
    std::string dir = path.has_parent_path() ? path.parent_path().string() : std::string(".");
    return open(dir, path.stem().string(), config, seed, silentStems);
}

void OfflineRenderer::render(std::span<int16_t> out)
{
    constexpr size_t kBufferSamples = static_cast<size_t>(audio::kBufferFrames) * audio::kChannels;
    while (!out.empty()) {
        size_t samples = std::min(out.size(), kBufferSamples);
        m_player->RunDueFades();
        m_output->render(out.first(samples));
        m_clock->advance(static_cast<int64_t>(samples / audio::kChannels));
        out = out.subspan(samples);
    }
}

} // namespace sonavell::mtplayer
