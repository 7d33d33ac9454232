// sonavell-demogen --out DIR [--force]: writes the demo tracks into DIR.
// Existing packages that still read and describe the track as this version
// does are kept unless --force is given, so a second run is instant.

#include <cstdio>
#include <cstring>
#include <exception>
#include <thread>

#include "demogen/demo_tracks.h"
#include "zevracore/zevracore.h"

namespace {

int usage()
{
    std::fprintf(stderr, "usage: sonavell-demogen --out DIR [--force]\n");
    return 2;
}

int run(int argc, char** argv)
{
    std::filesystem::path out;
    bool force = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc)
            out = argv[++i];
        else if (std::strcmp(argv[i], "--force") == 0)
            force = true;
        else
            return usage();
    }
    if (out.empty())
        return usage();
    std::error_code error;
    std::filesystem::create_directories(out, error);
    if (error) {
        std::fprintf(stderr, "create %s: %s\n", out.string().c_str(), error.message().c_str());
        return 1;
    }
    unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    for (const auto& track : sonavell::demogen::demoTracks()) {
        auto path = out / (track.trackId + ".zevra");
        if (auto existing = sonavell::zevracore::ConfigFromFileName(path);
            !force && existing && sonavell::demogen::describesDemoTrack(*existing, track)) {
            std::printf("kept %s\n", path.string().c_str());
            continue;
        }
        auto written = sonavell::demogen::writeDemoTrack(out, track, threads);
        if (!written) {
            std::fprintf(stderr, "%s\n", written.error().message().c_str());
            return 1;
        }
        std::printf("wrote %s\n", written->string().c_str());
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        return run(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "sonavell-demogen: %s\n", error.what());
        return 1;
    }
}
