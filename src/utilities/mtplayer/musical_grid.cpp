#include "utilities/mtplayer/musical_grid.h"

#include "platform/audio/audio_output.h"

namespace sonavell::mtplayer {

std::optional<LevelGrid> levelGridNamed(std::string_view name)
{
    if (name == "now")
        return LevelGrid::AtOnce;
    if (name == "beat")
        return LevelGrid::Beat;
    if (name == "bar")
        return LevelGrid::Bar;
    if (name == "cycle")
        return LevelGrid::Cycle;
    return std::nullopt;
}

std::optional<int64_t> nextGridFrame(const zevracore::Config& config, LevelGrid grid, int64_t frame)
{
    if (grid == LevelGrid::AtOnce || config.Signature.empty())
        return std::nullopt;
    int64_t tempo = config.Tempo;
    int64_t beats = config.Signature[0];
    int64_t unit = config.Signature.size() > 1 ? config.Signature[1] : kDefaultBeatUnit;
    int64_t bars = config.TransitionBar < 1 ? 1 : config.TransitionBar;
    if (tempo < 1 || tempo > kMaxGridTempo || beats < 1 || beats > kMaxGridBeats || unit < 1
        || unit > kMaxGridBeatUnit || bars > kMaxGridCycleBars)
        return std::nullopt;

    // One grid step is num / den frames exactly: a beat is
    // rate * 60 / tempo * 4 / unit frames.
    __int128 num = static_cast<__int128>(audio::kSampleRate) * 60 * 4;
    __int128 den = static_cast<__int128>(tempo) * unit;
    if (grid != LevelGrid::Beat)
        num *= beats;
    if (grid == LevelGrid::Cycle)
        num *= bars;

    auto pointFrame = [&](__int128 k) { return (k * num + den - 1) / den; }; // ceil(k * num / den)
    if (frame <= 0)
        return 0;
    __int128 k = static_cast<__int128>(frame) * den / num;
    while (pointFrame(k) < frame)
        ++k;
    return static_cast<int64_t>(pointFrame(k));
}

} // namespace sonavell::mtplayer
