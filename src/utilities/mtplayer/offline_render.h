#pragma once
// Renders a package's real mix without a sound device: the player streams
// into an offline output, fades follow rendered sample time, and buffers are
// pulled in the device's buffer length, so the result is what the device
// would have played, deterministic for a given seed and as fast as decoding.

#include <filesystem>
#include <memory>
#include <optional>
#include <span>

#include "utilities/mtplayer/mtplayer.h"

namespace sonavell::mtplayer {

class OfflineRenderer {
public:
    // Loads dir/ostName.zevra with `config` as the track.
    // Thread contract: any thread; the renderer then belongs to it.
    static ErrorOr<std::unique_ptr<OfflineRenderer>> open(const std::string& dir, const std::string& ostName,
        const zevracore::Config& config, std::optional<uint64_t> seed = std::nullopt,
        SilentStems silentStems = SilentStems::Skip);
    // Reads the configuration from the package at `path` (named *.zevra) first.
    static ErrorOr<std::unique_ptr<OfflineRenderer>> open(const std::filesystem::path& path,
        std::optional<uint64_t> seed = std::nullopt, SilentStems silentStems = SilentStems::Skip);

    // Renders out.size() / 2 stereo frames, running the fade steps that came
    // due before each buffer.
    // Thread contract: the owning thread.
    void render(std::span<int16_t> out);

    // Takes over from the track playing now with the package at `path`,
    // crossfading over `crossfadeFrames` as the app does between tracks
    // (none: the old track stops at once). player() is the new track's from
    // here.
    // Thread contract: the owning thread.
    ErrorOr<void> crossfadeTo(const std::filesystem::path& path, int64_t crossfadeFrames,
        std::optional<uint64_t> seed = std::nullopt);

    MTPlayer& player() { return *m_player; }
    audio::AudioOutput& output() { return *m_output; }
    int64_t framesRendered() const { return m_clock->frames(); }

private:
    OfflineRenderer() = default;
    std::shared_ptr<audio::OfflineOutput> m_output;
    std::shared_ptr<RenderClock> m_clock;
    SilentStems m_silentStems = SilentStems::Skip;
    std::shared_ptr<MTPlayer> m_player;
    std::shared_ptr<MTPlayer> m_outgoing;
};

} // namespace sonavell::mtplayer
