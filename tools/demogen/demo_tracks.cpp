#include "demogen/demo_tracks.h"

#include <atomic>
#include <optional>
#include <thread>

#include "demogen/cover.h"
#include "demogen/vorbis_encoder.h"
#include "zevracore/package_writer.h"

namespace sonavell::demogen {
namespace {

constexpr float kDemoQuality = 0.3f;

SongSpec song(int64_t tempo, int beats, int rootNote, Scale scale, uint32_t seed)
{
    return SongSpec {.tempo = tempo, .beatsPerBar = beats, .bars = 4, .sampleRate = 44100, .channels = 2,
        .rootNote = rootNote, .scale = scale, .seed = seed};
}

} // namespace

const std::vector<DemoTrack>& demoTracks()
{
    static const std::vector<DemoTrack> tracks = {
        {"demo-neon-commute", "Neon Commute", "synthwave", "A steady night-drive groove in A minor.",
            song(120, 4, 45, Scale::Minor, 11), 4, {1, 2, 2, 3}},
        {"demo-slow-mornings", "Waltz for Slow Mornings", "lo-fi", "A gentle waltz in C major.",
            song(96, 3, 48, Scale::Major, 23), 4, {2, 1, 2}},
        {"demo-deep-focus", "Deep Focus", "ambient", "Builds slowly from a pad to a full groove.",
            song(84, 4, 43, Scale::Minor, 37), 4, {1, 1, 2, 2, 1}},
        {"demo-bright-sprint", "Bright Sprint", "electro pop", "Fast and cheerful, in D major.",
            song(140, 4, 50, Scale::Major, 41), 4, {2, 3, 1, 2}},
        {"demo-harbor-lights", "Harbor Lights", "chill", "A rocking 3/4 in E minor.",
            song(108, 3, 40, Scale::Minor, 53), 4, {1, 2, 1, 3, 1}},
    };
    return tracks;
}

ErrorOr<std::filesystem::path> writeDemoTrack(const std::filesystem::path& dir, const DemoTrack& track, unsigned threads)
{
    zevracore::Config config;
    config.TrackID = track.trackId;
    config.Version = 1;
    config.TrackName = track.name;
    config.TrackAuthor = "Sonavell Demo";
    config.TrackGenre = track.genre;
    config.TrackDescription = track.description;
    config.Tempo = track.song.tempo;
    config.TransitionBar = track.transitionBar;
    config.Signature = {track.song.beatsPerBar, 4};

    struct Job {
        int level, alternative;
    };
    std::vector<Job> jobs;
    std::vector<std::vector<zevracore::OggFile>> audio;
    for (size_t level = 0; level < track.stemsPerLevel.size(); ++level) {
        auto& names = config.FileNamesSorted.emplace_back();
        auto& files = audio.emplace_back();
        for (int alternative = 0; alternative < track.stemsPerLevel[level]; ++alternative) {
            std::string name = fmt::format("{}_level{}_{}.ogg", track.trackId, level, static_cast<char>('a' + alternative));
            names.push_back(name);
            files.push_back({name, {}});
            jobs.push_back({static_cast<int>(level), alternative});
        }
    }

    // Stems are independent: synthesize and encode them on a few threads.
    std::atomic<size_t> next {0};
    std::vector<std::optional<Error>> failures(jobs.size());
    auto worker = [&] {
        for (size_t i; (i = next.fetch_add(1)) < jobs.size();) {
            const Job& job = jobs[i];
            auto pcm = renderStem(track.song, job.level, job.alternative);
            auto ogg = encodeVorbis(pcm, {.sampleRate = track.song.sampleRate, .channels = track.song.channels,
                                             .quality = kDemoQuality});
            if (!ogg)
                failures[i] = ogg.error();
            else
                audio[static_cast<size_t>(job.level)][static_cast<size_t>(job.alternative)].Content = std::move(*ogg);
        }
    };
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < std::max(1u, threads); ++t)
        pool.emplace_back(worker);
    for (auto& thread : pool)
        thread.join();
    for (const auto& failure : failures)
        if (failure)
            return failf("{}: {}", track.trackId, failure->message());

    auto cover = TRY(makeCoverJpeg({.width = 512, .height = 512, .seed = track.song.seed}));
    auto path = dir / (track.trackId + ".zevra");
    TRY(zevracore::writePackage(path, config, cover, audio));
    return path;
}

} // namespace sonavell::demogen
