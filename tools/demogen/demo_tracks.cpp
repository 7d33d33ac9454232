#include "demogen/demo_tracks.h"

#include <atomic>
#include <optional>
#include <thread>

#include "demogen/cover.h"
#include "demogen/vorbis_encoder.h"
#include "zevracore/package_writer.h"

namespace sonavell::demogen {
namespace {

constexpr int kCoverSide = 512;

SongSpec song(int64_t tempo, int beats, int rootNote, Scale scale, uint32_t seed)
{
    return SongSpec {.tempo = tempo, .beatsPerBar = beats, .bars = 4, .sampleRate = 44100, .channels = 2,
        .rootNote = rootNote, .scale = scale, .seed = seed};
}

DemoTrack demo(std::string id, std::string name, std::string genre, std::string description, SongSpec spec,
    std::vector<int> stemsPerLevel, int colour)
{
    DemoTrack track {std::move(id), std::move(name), std::move(genre), std::move(description), spec, spec.bars,
        std::move(stemsPerLevel)};
    track.coverColour = paletteColour(colour);
    return track;
}

zevracore::Config configOf(const DemoTrack& track)
{
    zevracore::Config config;
    config.TrackID = track.trackId;
    config.Version = 1;
    config.TrackName = track.name;
    config.TrackAuthor = track.author;
    config.TrackGenre = track.genre;
    config.IsAIGenerated = track.aiGenerated;
    config.TrackDescription = track.description;
    config.Tempo = track.song.tempo;
    config.TransitionBar = track.transitionBar;
    config.Signature = {track.song.beatsPerBar, 4};
    for (size_t level = 0; level < track.stemsPerLevel.size(); ++level) {
        auto& names = config.FileNamesSorted.emplace_back();
        for (int alternative = 0; alternative < track.stemsPerLevel[level]; ++alternative)
            names.push_back(
                fmt::format("{}_level{}_{}.ogg", track.trackId, level, static_cast<char>('a' + alternative)));
    }
    return config;
}

ErrorOr<zevracore::Bytes> encodeStem(const DemoTrack& track, int level, int alternative)
{
    auto pcm = renderStem(track.song, level, alternative);
    auto ogg = encodeVorbis(pcm, {.sampleRate = track.song.sampleRate, .channels = track.song.channels,
                                     .quality = track.quality});
    if (!ogg)
        return failf("{}: {}", track.trackId, ogg.error().message());
    return std::move(*ogg);
}

// Stems are independent: synthesizes and encodes them on up to `threads`
// threads, one audio list per level.
ErrorOr<std::vector<std::vector<zevracore::OggFile>>> encodeStems(const DemoTrack& track,
    const zevracore::Config& config, unsigned threads)
{
    struct Job {
        size_t level, alternative;
    };
    std::vector<Job> jobs;
    std::vector<std::vector<zevracore::OggFile>> audio;
    for (size_t level = 0; level < config.FileNamesSorted.size(); ++level) {
        auto& files = audio.emplace_back();
        for (size_t alternative = 0; alternative < config.FileNamesSorted[level].size(); ++alternative) {
            files.push_back({config.FileNamesSorted[level][alternative], {}});
            jobs.push_back({level, alternative});
        }
    }
    std::atomic<size_t> next {0};
    std::vector<std::optional<Error>> failures(jobs.size());
    auto worker = [&] {
        for (size_t i; (i = next.fetch_add(1)) < jobs.size();) {
            const Job& job = jobs[i];
            auto ogg = encodeStem(track, static_cast<int>(job.level), static_cast<int>(job.alternative));
            if (!ogg)
                failures[i] = ogg.error();
            else
                audio[job.level][job.alternative].Content = std::move(*ogg);
        }
    };
    if (threads <= 1) {
        worker();
    } else {
        std::vector<std::thread> pool;
        for (unsigned t = 0; t < threads; ++t)
            pool.emplace_back(worker);
        for (auto& thread : pool)
            thread.join();
    }
    for (const auto& failure : failures)
        if (failure)
            return fail(*failure);
    return audio;
}

ErrorOr<std::vector<uint8_t>> coverOf(const DemoTrack& track)
{
    return makeCoverJpeg({.width = kCoverSide, .height = kCoverSide, .seed = track.song.seed,
        .base = track.coverColour});
}

} // namespace

const std::vector<DemoTrack>& demoTracks()
{
    static const std::vector<DemoTrack> tracks = {
        demo("demo-neon-commute", "Neon Commute", "Electronica", "A steady night-drive groove in A minor.",
            song(120, 4, 45, Scale::Minor, 11), {1, 2, 2, 3}, 0),
        demo("demo-slow-mornings", "Waltz for Slow Mornings", "Lofi Hip Hop", "A gentle waltz in C major.",
            song(96, 3, 48, Scale::Major, 23), {2, 1, 2}, 1),
        demo("demo-deep-focus", "Deep Focus", "Ambient", "Builds slowly from a pad to a full groove.",
            song(84, 4, 43, Scale::Minor, 37), {1, 1, 2, 2, 1}, 2),
        demo("demo-bright-sprint", "Bright Sprint", "Pop", "Fast and cheerful, in D major.",
            song(140, 4, 50, Scale::Major, 41), {2, 3, 1, 2}, 3),
        demo("demo-harbor-lights", "Harbor Lights", "World", "A rocking 3/4 in E minor.",
            song(108, 3, 40, Scale::Minor, 53), {1, 2, 1, 3, 1}, 4),
    };
    return tracks;
}

bool describesDemoTrack(const zevracore::Config& config, const DemoTrack& track)
{
    auto wanted = configOf(track);
    return config.TrackName == wanted.TrackName && config.TrackGenre == wanted.TrackGenre
        && config.TrackAuthor == wanted.TrackAuthor && config.IsAIGenerated == wanted.IsAIGenerated
        && config.Tempo == wanted.Tempo && config.TransitionBar == wanted.TransitionBar
        && config.FileNamesSorted == wanted.FileNamesSorted;
}

ErrorOr<DemoPackage> makeDemoPackage(const DemoTrack& track)
{
    DemoPackage package {configOf(track), {}};
    auto audio = TRY(encodeStems(track, package.config, 1));
    auto cover = TRY(coverOf(track));
    package.bytes = TRY(zevracore::encodePackage(package.config, cover, audio));
    return package;
}

ErrorOr<std::filesystem::path> writeDemoTrack(const std::filesystem::path& dir, const DemoTrack& track, unsigned threads)
{
    auto config = configOf(track);
    auto audio = TRY(encodeStems(track, config, std::max(1u, threads)));
    auto cover = TRY(coverOf(track));
    auto path = dir / (track.trackId + ".zevra");
    TRY(zevracore::writePackage(path, config, cover, audio));
    return path;
}

} // namespace sonavell::demogen
