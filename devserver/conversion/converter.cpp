#include "converter.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <new>

#include <fmt/format.h>

#include "cover.h"
#include "levels.h"
#include "loop.h"
#include "mp3_decoder.h"
#include "stem_encoder.h"
#include "tempo.h"
#include "zevracore/package_writer.h"

namespace sonavell::devserver::conversion {
namespace {

constexpr std::int64_t kPackageVersion = 1;
constexpr std::int64_t kSignature[] = {4, 4};

ErrorOr<void> checkRequest(const Request& request)
{
    if (std::ranges::find(kAllowedBars, request.bars) == std::end(kAllowedBars))
        return failf("bars must be 4, 8, 16 or 32, not {}", request.bars);
    if (request.bpmFactor
        && !(*request.bpmFactor >= kMinBpmFactor && *request.bpmFactor <= kMaxBpmFactor))
        return failf("the BPM factor must be between {} and {}", kMinBpmFactor, kMaxBpmFactor);
    if (!request.cover.empty() && !isJpeg(request.cover))
        return fail("the cover image is not a JPEG file");
    return {};
}

std::string stemName(std::size_t level, std::size_t alternative)
{
    return fmt::format("level{}_{}.ogg", level, alternative + 1);
}

ErrorOr<Result> convertSong(const Request& request)
{
    TRY(checkRequest(request));
    const StereoPcm song = TRY(decodeMp3(request.audio));
    const BeatGrid grid = TRY(detectBeatGrid(song, request.bpmFactor));

    const auto crossfade = static_cast<std::size_t>(kCrossfadeSeconds * kSampleRate);
    const auto preRoll = crossfade + static_cast<std::size_t>(kFilterSettleSeconds * kSampleRate);
    const std::size_t frames = loopFrames(grid, request.bars);
    const auto starts = TRY(chooseLoopStarts(song, grid, request.bars, preRoll));

    // Each passage is shaped whole (with the lead-in the filters and the
    // crossfade need) and then cut, so every stem of every level has the
    // same length and the same seam.
    std::vector<std::vector<zevracore::OggFile>> groups(std::size(kLevelShapes));
    for (std::size_t alternative = 0; alternative < starts.size(); ++alternative) {
        const std::size_t from = starts[alternative] - preRoll;
        StereoPcm passage;
        passage.samples.assign(song.samples.begin() + static_cast<std::ptrdiff_t>(from * kChannels),
                               song.samples.begin() + static_cast<std::ptrdiff_t>((from + preRoll + frames) * kChannels));
        for (std::size_t level = 0; level < std::size(kLevelShapes); ++level) {
            const StereoPcm shaped = shapeLevel(passage, kLevelShapes[level]);
            const StereoPcm loop = cutLoop(shaped, preRoll, frames, crossfade);
            auto ogg = TRY(encodeStem(loop));
            groups[level].push_back({stemName(level, alternative), std::move(ogg)});
        }
    }

    Result result;
    zevracore::Config& config = result.config;
    config.TrackID = request.trackId;
    config.Version = kPackageVersion;
    config.TrackName = request.trackName;
    config.TrackAuthor = request.trackAuthor;
    config.TrackGenre = request.trackGenre;
    config.IsAIGenerated = request.aiGenerated;
    config.IsImported = true;
    config.TrackDescription = request.trackDescription;
    config.Tempo = std::llround(grid.bpm);
    config.TransitionBar = request.bars;
    config.Signature.assign(std::begin(kSignature), std::end(kSignature));
    for (const auto& group : groups) {
        auto& names = config.FileNamesSorted.emplace_back();
        for (const auto& stem : group)
            names.push_back(stem.FileName);
    }

    std::vector<std::uint8_t> cover = request.cover;
    if (cover.empty())
        cover = TRY(generateCover(request.trackName + "\n" + request.trackAuthor));
    auto package = zevracore::encodePackage(config, cover, groups);
    if (!package)
        return fail(Error::wrap("could not build the track package: {}", package.error()));
    result.package = std::move(*package);
    return result;
}

} // namespace

ErrorOr<Result> convert(const Request& request)
{
    // The caller is a worker thread of the server: nothing may escape it.
    try {
        return convertSong(request);
    } catch (const std::bad_alloc&) {
        return fail("the song is too large to convert");
    } catch (const std::exception&) {
        return fail("the conversion failed unexpectedly");
    }
}

} // namespace sonavell::devserver::conversion
