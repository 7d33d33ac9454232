// bench_player [--dir DIR] [--repeat N] [--crossfade-only]
//
// Generates (or reuses) DIR/bench.zevra, 4 levels x 4 stems of two-minute
// music loops, then reports, each against a baseline measured in this run:
//   (a) render: all 16 stems mixed for one loop length through the offline
//       renderer, as a speed ratio to libvorbisfile alone decoding the same
//       stems (goal >= 0.9);
//   (b) start: Play to the first audible sample out of the output, as a ratio
//       to a bare UnpackFromFile of the package (goal <= 1.3);
//   (c) memory: peak resident size of a fresh process playing the package on
//       the real output path (SDL; its dummy driver without a sound card);
//   (d) playing cost: CPU time per second of rendered audio over one loop
//       with a level change every 15 s, with only the audible stems decoded
//       (how the player runs) against every stem decoded all the time, in
//       alternating runs (goal: at most 0.5 % of one core);
//   (e) crossfade cost: CPU time per second of rendered audio while two
//       copies of the package crossfade (two 16-stem tracks, only audible
//       stems decoded) against the same stretch of one track alone, in
//       alternating runs (goal: at most 2x).
//
// (a) renders with every stem decoded: it measures the mix's own overhead
// over decoding, which resting silent stems would hide.

#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <vorbis/vorbisfile.h>

#include "demogen/fixture.h"
#include "utilities/mtplayer/offline_render.h"
#include "utilities/mtplayer/stem_voice.h"

using namespace sonavell;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kTrackId = "bench-q09";
constexpr int kLevels = 4;
constexpr int kStemsPerLevel = 4;
constexpr int64_t kTempo = 120;
constexpr int64_t kLoopBars = 60; // 60 bars of 4/4 at 120 BPM: two minutes
constexpr double kLoopSeconds = 120.0;
constexpr float kQuality = 0.9f; // about 30 MB for these loops
constexpr int kPlaySecondsForMemory = 3;
constexpr int64_t kSliceFrames = 5 * audio::kSampleRate;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

[[noreturn]] void die(const std::string& what)
{
    std::fprintf(stderr, "bench_player: %s\n", what.c_str());
    std::exit(1);
}

std::filesystem::path ensurePackage(const std::filesystem::path& dir)
{
    auto path = dir / (std::string(kTrackId) + ".zevra");
    if (std::filesystem::exists(path))
        return path;
    std::filesystem::create_directories(dir);
    std::printf("generating %s ...\n", path.c_str());
    std::fflush(stdout);
    auto start = Clock::now();
    auto fixture = demogen::makeFixturePackage(dir, kTrackId,
        { .tempo = kTempo,
            .signature = { 4, 4 },
            .transitionBar = kLoopBars,
            .stemsPerLevel = std::vector<int>(kLevels, kStemsPerLevel),
            .secondsPerStem = kLoopSeconds,
            .content = demogen::StemContent::Music,
            .quality = kQuality });
    if (!fixture)
        die(fixture.error().message());
    std::printf("generated in %.1f s\n", seconds(Clock::now() - start));
    return path;
}

// (a) in paired slices: the same stretch of the loop is decoded by
// libvorbisfile alone (each stem in turn) and then rendered as the mix, so
// the load of a shared machine weighs on both alike.
struct RenderTimes {
    double decode = 0;
    double render = 0;
    int64_t decodedFrames = 0;
};

void decodeAndRenderLoop(const zevracore::ZevraCore& package, const std::filesystem::path& path, int64_t loopFrames,
    RenderTimes& times)
{
    std::vector<std::unique_ptr<zevracore::ReadSeekCloser>> readers;
    std::vector<std::unique_ptr<mtplayer::VorbisStream>> streams;
    for (const auto& group : package.OggFiles)
        for (const auto& file : group) {
            readers.push_back(std::make_unique<zevracore::ReadSeekCloser>(file.Content));
            auto stream = mtplayer::VorbisStream::open(*readers.back());
            if (!stream)
                die(stream.error().message());
            streams.push_back(std::move(*stream));
        }
    auto renderer = mtplayer::OfflineRenderer::open(path, 1, mtplayer::SilentStems::Decode);
    if (!renderer)
        die(renderer.error().message());
    std::vector<int16_t> buffer(static_cast<size_t>(kSliceFrames) * audio::kChannels);

    for (int64_t done = 0; done < loopFrames; done += kSliceFrames) {
        int64_t frames = std::min(kSliceFrames, loopFrames - done);
        auto start = Clock::now();
        for (auto& stream : streams) {
            int64_t decoded = 0;
            float** pcm = nullptr;
            int section = 0;
            while (decoded < frames) {
                long got = ov_read_float(stream->file(), &pcm, static_cast<int>(std::min<int64_t>(audio::kBufferFrames, frames - decoded)), &section);
                if (got <= 0)
                    break;
                decoded += got;
            }
            times.decodedFrames += decoded;
        }
        auto decodedAt = Clock::now();
        if (done <= loopFrames / 2 && loopFrames / 2 < done + frames)
            (*renderer)->player().SetLevel(kLevels - 1); // a crossfade in the measured stretch
        (*renderer)->render(std::span(buffer.data(), static_cast<size_t>(frames) * audio::kChannels));
        auto renderedAt = Clock::now();
        times.decode += seconds(decodedAt - start);
        times.render += seconds(renderedAt - decodedAt);
    }
}

double threadCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// (d) CPU seconds spent rendering one loop, level changes included (the
// renderer runs its fades and wakes its stems on this thread).
double renderCpu(const std::filesystem::path& path, mtplayer::SilentStems silent, int64_t loopFrames)
{
    constexpr int64_t kLevelEveryFrames = 15 * audio::kSampleRate;
    auto renderer = mtplayer::OfflineRenderer::open(path, 1, silent);
    if (!renderer)
        die(renderer.error().message());
    std::vector<int16_t> buffer(static_cast<size_t>(audio::kBufferFrames) * audio::kChannels);
    int64_t nextChange = kLevelEveryFrames;
    int level = 0;
    double start = threadCpuSeconds();
    for (int64_t done = 0; done < loopFrames; done += audio::kBufferFrames) {
        if (done >= nextChange) {
            level = (level + 1) % kLevels;
            (*renderer)->player().SetLevel(level);
            nextChange += kLevelEveryFrames;
        }
        (*renderer)->render(buffer);
    }
    return threadCpuSeconds() - start;
}

double unpackOnce(const std::filesystem::path& path)
{
    auto start = Clock::now();
    auto package = zevracore::UnpackFromFile(path);
    if (!package)
        die(package.error().message());
    return seconds(Clock::now() - start);
}

// An output that pulls its first buffers the moment a source is added, so
// the time to the first sound measures the player, not a device's period or
// the scheduler's wake-up latency on a busy machine.
class ImmediateOutput final : public audio::AudioOutput {
public:
    void add(std::shared_ptr<audio::AudioSource> source) override
    {
        audio::OutputLock hold(*this);
        m_mixer.add(std::move(source));
        std::vector<int16_t> buffer(static_cast<size_t>(audio::kBufferFrames) * audio::kChannels);
        for (int pulls = 0; pulls < kMaxPulls && !m_heardAt; ++pulls) {
            m_mixer.render(buffer);
            if (std::any_of(buffer.begin(), buffer.end(), [](int16_t s) { return s != 0; }))
                m_heardAt = Clock::now();
        }
    }
    void clear() override
    {
        audio::OutputLock hold(*this);
        m_mixer.takeAll();
    }
    void remove(const audio::AudioSource& source) override
    {
        audio::OutputLock hold(*this);
        m_mixer.take(source);
    }
    void lock() override { m_mutex.lock(); }
    void unlock() override { m_mutex.unlock(); }
    void setGain(float gain) override { m_mixer.setGain(gain); }
    std::optional<Clock::time_point> heardAt() const
    {
        std::lock_guard hold(m_mutex);
        return m_heardAt;
    }

private:
    static constexpr int kMaxPulls = 64;
    mutable std::mutex m_mutex;
    audio::OutputMixer m_mixer;
    std::optional<Clock::time_point> m_heardAt;
};

// Play to the first non-zero sample out of the output.
double firstSound(const std::filesystem::path& path, const zevracore::Config& config)
{
    auto output = std::make_shared<ImmediateOutput>();
    auto player = mtplayer::MTPlayer::create(
        { .dir = path.parent_path().string(), .ostName = kTrackId, .output = output, .seed = 1 });
    if (!player)
        die(player.error().message());
    (*player)->SetTrack(config);
    auto start = Clock::now();
    auto playing = std::async(std::launch::async, [&] { return (*player)->Play(); });
    while (!output->heardAt() && playing.wait_for(std::chrono::milliseconds(1)) == std::future_status::timeout) {
    }
    (*player)->Close();
    if (!playing.get() || !output->heardAt())
        die("play failed or stayed silent");
    return seconds(*output->heardAt() - start);
}

// (e) CPU seconds rendering ten seconds from the first bar line after one
// second: alone, or with a second track taking over there with a crossfade
// longer than the stretch, so both sound throughout.
double crossfadeCpu(const std::filesystem::path& path, bool twoTracks)
{
    constexpr int64_t kMeasuredFrames = 10 * audio::kSampleRate;
    constexpr int64_t kCrossfadeFrames = 12 * audio::kSampleRate;
    constexpr int64_t kBarLine = 2 * audio::kSampleRate; // 120 BPM, 4/4
    auto renderer = mtplayer::OfflineRenderer::open(path, 1);
    if (!renderer)
        die(renderer.error().message());
    std::vector<int16_t> lead(static_cast<size_t>(audio::kSampleRate) * audio::kChannels);
    (*renderer)->render(lead);
    if (twoTracks)
        if (auto handed = (*renderer)->crossfadeTo(path, kCrossfadeFrames, 2); !handed)
            die(handed.error().message());
    (*renderer)->render(std::span(lead.data(), static_cast<size_t>(kBarLine - audio::kSampleRate) * audio::kChannels));
    std::vector<int16_t> buffer(static_cast<size_t>(audio::kBufferFrames) * audio::kChannels);
    double start = threadCpuSeconds();
    for (int64_t done = 0; done < kMeasuredFrames; done += audio::kBufferFrames)
        (*renderer)->render(buffer);
    return threadCpuSeconds() - start;
}

long statusKiB(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with(field))
            return std::atol(line.c_str() + std::strlen(field));
    return -1;
}

// Runs in a fresh process so nothing of the generation or the other
// measurements counts.
int playForMemory(const std::filesystem::path& path)
{
    if (!std::getenv("SDL_AUDIODRIVER"))
        setenv("SDL_AUDIODRIVER", "dummy", 1);
    long before = statusKiB("VmHWM:");
    auto output = mtplayer::InitAudioOutput();
    if (!output)
        die(output.error().message());
    auto config = zevracore::ConfigFromFileName(path);
    if (!config)
        die(config.error().message());
    auto player = mtplayer::MTPlayer::create({ .dir = path.parent_path().string(), .ostName = kTrackId, .output = *output });
    if (!player)
        die(player.error().message());
    (*player)->SetTrack(*config);
    auto playing = std::async(std::launch::async, [&] { return (*player)->Play(); });
    for (int second = 0; second < kPlaySecondsForMemory; ++second) {
        std::this_thread::sleep_for(std::chrono::seconds(1)); // playing is the workload
        (*player)->SetLevel(second % kLevels);
    }
    (*player)->Close();
    if (!playing.get())
        die("play failed");
    std::printf("%ld %ld\n", before, statusKiB("VmHWM:"));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::filesystem::path dir = std::filesystem::temp_directory_path() / "sonavell-bench-player";
    int repeat = 3;
    bool crossfadeOnly = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--dir" && i + 1 < argc)
            dir = argv[++i];
        else if (arg == "--repeat" && i + 1 < argc)
            repeat = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--crossfade-only")
            crossfadeOnly = true;
        else if (arg == "--play-for-memory" && i + 1 < argc)
            return playForMemory(argv[++i]);
        else
            die("usage: bench_player [--dir DIR] [--repeat N] [--crossfade-only]");
    }

    auto path = ensurePackage(dir);
    std::printf("package: %s, %.1f MB\n", path.c_str(), std::filesystem::file_size(path) / 1e6);
    auto package = zevracore::UnpackFromFile(path);
    if (!package)
        die(package.error().message());
    int64_t loopFrames = static_cast<int64_t>(kLoopSeconds * audio::kSampleRate);

    auto reportCrossfade = [&](double oneTrack, double crossfading) {
        std::printf("(e) CPU per second of rendered audio (%d x 10 s): one track %.2f %% of one core, two tracks "
                    "crossfading %.2f %% -> ratio %.2f (goal <= 2)\n",
            repeat, 100.0 * oneTrack / (repeat * 10.0), 100.0 * crossfading / (repeat * 10.0), crossfading / oneTrack);
    };
    if (crossfadeOnly) {
        double oneTrack = 0, crossfading = 0;
        for (int r = 0; r < repeat; ++r) {
            oneTrack += crossfadeCpu(path, false);
            crossfading += crossfadeCpu(path, true);
        }
        reportCrossfade(oneTrack, crossfading);
        return 0;
    }

    RenderTimes times;
    double unpackBest = 1e9, soundBest = 1e9;
    double cpuEveryStem = 0, cpuAudible = 0;
    double cpuOneTrack = 0, cpuCrossfading = 0;
    for (int r = 0; r < repeat; ++r) {
        decodeAndRenderLoop(*package, path, loopFrames, times);
        unpackBest = std::min(unpackBest, unpackOnce(path));
        soundBest = std::min(soundBest, firstSound(path, package->Config));
        cpuEveryStem += renderCpu(path, mtplayer::SilentStems::Decode, loopFrames);
        cpuAudible += renderCpu(path, mtplayer::SilentStems::Skip, loopFrames);
        cpuOneTrack += crossfadeCpu(path, false);
        cpuCrossfading += crossfadeCpu(path, true);
    }
    std::printf("(a) %d x one loop of 16 stems: libvorbisfile alone %.3f s (all 16 stems together at %.0fx real time), the rendered mix %.3f s -> ratio %.2f (goal >= 0.9)\n",
        repeat, times.decode, times.decodedFrames / static_cast<double>(audio::kSampleRate) / times.decode / 16.0,
        times.render, times.decode / times.render);
    std::printf("(b) bare unpack: %.3f s, Play to first audible sample: %.3f s (best of %d) -> ratio %.2f (goal <= 1.3)\n",
        unpackBest, soundBest, repeat, soundBest / unpackBest);

    double renderedSeconds = repeat * kLoopSeconds;
    std::printf("(d) CPU per second of rendered audio (%d x %.0f s, a level change every 15 s): every stem decoded "
                "%.2f %% of one core, only audible stems %.2f %% (goal <= 0.5 %%) -> %.1fx less\n",
        repeat, kLoopSeconds, 100.0 * cpuEveryStem / renderedSeconds, 100.0 * cpuAudible / renderedSeconds,
        cpuEveryStem / cpuAudible);

    reportCrossfade(cpuOneTrack, cpuCrossfading);

    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string command = fmt::format("'{}' --play-for-memory '{}'", self, path.string());
    std::fflush(stdout);
    FILE* child = popen(command.c_str(), "r");
    long before = -1, peak = -1;
    if (!child || std::fscanf(child, "%ld %ld", &before, &peak) != 2)
        die("memory run failed");
    pclose(child);
    std::printf("(c) peak memory playing it: %.1f MB (process before loading: %.1f MB; package file %.1f MB)\n",
        peak / 1024.0, before / 1024.0, std::filesystem::file_size(path) / 1e6);
    return 0;
}
