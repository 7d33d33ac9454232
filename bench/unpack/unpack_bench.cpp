// Full unpack of a ~30 MB package (4 levels x 4 stems of two-minute loops),
// against a plain Python standard-library reader of the same file in the
// same run, plus the peak memory of one unpack.
//
//   build-pkg/bench/unpack/unpack_bench [--repeats N] [--package PATH]
//
// The package is generated on first use (real Vorbis, a minute or so on two
// cores) and kept next to the executable.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

#include <nlohmann/json.hpp>

#include "demogen/cover.h"
#include "demogen/synth.h"
#include "demogen/vorbis_encoder.h"
#include "zevracore/json.h"
#include "zevracore/package_format.h"
#include "zevracore/package_writer.h"
#include "zevracore/zevracore.h"

namespace {

namespace fs = std::filesystem;
using namespace sonavell;

constexpr int kLevels = 4;
constexpr int kStemsPerLevel = 4;
constexpr double kStemSeconds = 120.0;
constexpr float kQuality = 0.9f;
constexpr int kDefaultRepeats = 7;

// A two-minute loop per stem: one synthesized 4-bar phrase repeated, then
// encoded whole (so the Ogg data is as long as a real stem's).
ErrorOr<void> generate(const fs::path& path)
{
    demogen::SongSpec song {.tempo = 120, .beatsPerBar = 4, .bars = 4, .seed = 77};
    zevracore::Config config;
    config.TrackID = "bench-30mb";
    config.TrackName = "Benchmark";
    config.Tempo = song.tempo;
    config.Signature = {4, 4};
    config.TransitionBar = 4;
    std::vector<std::vector<zevracore::OggFile>> audio(kLevels);
    for (int level = 0; level < kLevels; ++level) {
        config.FileNamesSorted.emplace_back();
        for (int stem = 0; stem < kStemsPerLevel; ++stem) {
            std::string name = fmt::format("level{}_stem{}.ogg", level, stem);
            config.FileNamesSorted.back().push_back(name);
            audio[static_cast<size_t>(level)].push_back({name, {}});
        }
    }
    std::atomic<int> next {0};
    std::atomic<bool> failed {false};
    auto worker = [&] {
        for (int i; (i = next.fetch_add(1)) < kLevels * kStemsPerLevel;) {
            int level = i / kStemsPerLevel, stem = i % kStemsPerLevel;
            auto loop = demogen::renderStem(song, level, stem);
            auto frames = static_cast<size_t>(kStemSeconds * song.sampleRate);
            std::vector<float> pcm(frames * 2);
            for (size_t s = 0; s < pcm.size(); ++s)
                pcm[s] = loop[s % loop.size()];
            auto ogg = demogen::encodeVorbis(pcm, {.quality = kQuality});
            if (!ogg) {
                failed = true;
                return;
            }
            audio[static_cast<size_t>(level)][static_cast<size_t>(stem)].Content = std::move(*ogg);
        }
    };
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < std::max(1u, std::thread::hardware_concurrency()); ++t)
        pool.emplace_back(worker);
    for (auto& t : pool)
        t.join();
    if (failed)
        return fail("encoding failed");
    auto cover = TRY(demogen::makeCoverJpeg({.width = 512, .height = 512}));
    return zevracore::writePackage(path, config, cover, audio);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// One unpack in a child process, so its peak resident memory is that of a
// fresh process doing nothing else.
ErrorOr<long> peakBytesOfOneUnpack(const fs::path& path)
{
    pid_t child = fork();
    if (child < 0)
        return fail("fork failed");
    if (child == 0) {
        auto core = zevracore::UnpackFromFile(path);
        _exit(core ? 0 : 1);
    }
    int status = 0;
    struct rusage usage {};
    if (wait4(child, &status, 0, &usage) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return fail("unpack in the child process failed");
    return usage.ru_maxrss * 1024L;
}

long baselinePeakBytes()
{
    pid_t child = fork();
    if (child == 0)
        _exit(0);
    int status = 0;
    struct rusage usage {};
    wait4(child, &status, 0, &usage);
    return usage.ru_maxrss * 1024L;
}

bool measure(const fs::path& package, int repeats, long peak, long baseline)
{
    const auto packageBytes = static_cast<double>(fs::file_size(package));

    // Both readers read the same file in the same run; medians damp the
    // noise of a shared machine.
    std::vector<double> ours;
    size_t stemBytes = 0;
    for (int i = 0; i < repeats; ++i) {
        auto start = std::chrono::steady_clock::now();
        auto core = zevracore::UnpackFromFile(package);
        ours.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (!core) {
            std::fprintf(stderr, "%s\n", core.error().message().c_str());
            return false;
        }
        stemBytes = 0;
        for (const auto& group : core->OggFiles)
            for (const auto& file : group)
                stemBytes += file.Content.size();
    }
    std::string command = fmt::format("python3 {} {} {}", (fs::path(BENCH_SOURCE_DIR) / "python_reader.py").string(),
        package.string(), repeats);
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return false;
    std::string output;
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, n);
    if (pclose(pipe) != 0) {
        std::fprintf(stderr, "python reader failed\n");
        return false;
    }
    auto python = nlohmann::json::parse(output);
    std::vector<double> theirs = python["seconds"].get<std::vector<double>>();
    if (python["stemBytes"].get<size_t>() != stemBytes) {
        std::fprintf(stderr, "the readers disagree on the stem bytes\n");
        return false;
    }

    double oursMedian = median(ours), theirsMedian = median(theirs);
    std::printf("zevracore unpack  median %.1f ms, best %.1f ms (%d runs)\n", oursMedian * 1e3,
        *std::min_element(ours.begin(), ours.end()) * 1e3, repeats);
    std::printf("python reader     median %.1f ms, best %.1f ms\n", theirsMedian * 1e3,
        *std::min_element(theirs.begin(), theirs.end()) * 1e3);
    std::printf("speed-up          %.1fx (goal: at least 5x)\n", theirsMedian / oursMedian);
    std::printf("peak memory       %.1f MB = %.2fx the package (goal: at most 2x); empty process %.1f MB\n",
        static_cast<double>(peak) / 1e6, static_cast<double>(peak) / packageBytes, static_cast<double>(baseline) / 1e6);
    std::printf("python peak       %.1f MB\n", python["peakBytes"].get<double>() / 1e6);
    return true;
}

ErrorOr<void> writeSingleMember(const fs::path& from, const fs::path& to)
{
    auto core = TRY(zevracore::UnpackFromFile(from));
    auto text = [](const std::string& s) { return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(s.data()), s.size()); };
    auto package = zevracore::assemblePackage(zevracore::gzip(text(zevracore::configJsonText(core.Config))),
        zevracore::gzip(text(zevracore::coverJsonText(core.Cover))), zevracore::gzip(text(zevracore::audioJsonText(core.OggFiles))));
    std::FILE* out = std::fopen(to.c_str(), "wb");
    if (!out)
        return failf("cannot write {}", to.string());
    bool ok = std::fwrite(package.data(), 1, package.size(), out) == package.size();
    ok = std::fclose(out) == 0 && ok;
    if (!ok)
        return failf("cannot write {}", to.string());
    return {};
}

int run(int argc, char** argv)
{
    fs::path self = fs::canonical("/proc/self/exe").parent_path();
    fs::path package = self / "bench-30mb.zevra";
    int repeats = kDefaultRepeats;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--repeats") == 0 && i + 1 < argc)
            repeats = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--package") == 0 && i + 1 < argc)
            package = argv[++i];
        else {
            std::fprintf(stderr, "usage: unpack_bench [--repeats N] [--package PATH]\n");
            return 2;
        }
    }
    if (!fs::exists(package)) {
        std::printf("generating %s ...\n", package.c_str());
        std::fflush(stdout);
        // In a child, so the encoder's memory never counts toward the peak.
        pid_t child = fork();
        if (child == 0) {
            auto made = generate(package);
            if (!made)
                std::fprintf(stderr, "%s\n", made.error().message().c_str());
            _exit(made ? 0 : 1);
        }
        int status = 0;
        waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return 1;
    }
    // The same package with its audio as one ordinary gzip member, as other
    // writers produce it: no parallel inflation there.
    fs::path singleMember = package;
    singleMember.replace_extension(".single.zevra");
    if (!fs::exists(singleMember)) {
        pid_t child = fork();
        if (child == 0) {
            auto made = writeSingleMember(package, singleMember);
            if (!made)
                std::fprintf(stderr, "%s\n", made.error().message().c_str());
            _exit(made ? 0 : 1);
        }
        int status = 0;
        waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return 1;
    }
    // Peaks first, while this process is still small: each child inherits
    // its parent's resident pages.
    auto peak = peakBytesOfOneUnpack(package);
    auto singlePeak = peakBytesOfOneUnpack(singleMember);
    if (!peak || !singlePeak) {
        std::fprintf(stderr, "%s\n", (peak ? singlePeak : peak).error().message().c_str());
        return 1;
    }
    long baseline = baselinePeakBytes();
    std::printf("package           %.1f MB (%d levels x %d stems of %.0f s)\n",
        static_cast<double>(fs::file_size(package)) / 1e6, kLevels, kStemsPerLevel, kStemSeconds);
    std::printf("\n[written by zevracore: audio in indexed gzip members]\n");
    if (!measure(package, repeats, *peak, baseline))
        return 1;
    std::printf("\n[audio as one plain gzip member]\n");
    if (!measure(singleMember, repeats, *singlePeak, baseline))
        return 1;
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        return run(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "unpack_bench: %s\n", error.what());
        return 1;
    }
}
