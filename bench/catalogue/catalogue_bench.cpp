// Two catalogue benchmarks, each a ratio against a baseline run in the same
// process run (these machines are noisy):
//
//  1. The local listing (FetchLocal) over 1 000 packages against a plain
//     Python standard-library reader doing the same listing and reading the
//     same configurations. Goal: at least 10 times faster. And the same
//     listing against its floor: a plain loop, on the same threads, that
//     lists the folder and opens, reads and inflates the same configuration
//     sections and nothing more. Goal: at most 1.5 times the floor.
//  2. Download throughput (downloadFile: chunked, progress events, staged
//     file synced and renamed) from the development API server against curl
//     fetching the same pre-signed address into the same folder. Goal: at
//     least 0.9 of curl's throughput.
//
//   build/bench/catalogue/catalogue_bench [--repeats N] [--packages N] [--megabytes N] [--library DIR] [--listing-only 1]
//
// --library keeps the generated packages in DIR (made on first use) so later
// runs skip writing them.

#include "server.h"
#include "services/playlist/client.h"
#include "zevracore/package_writer.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <libdeflate.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace sonavell;
using Clock = std::chrono::steady_clock;

constexpr int kDefaultRepeats = 7;
constexpr int kDefaultPackages = 1000;
constexpr int kDefaultMegabytes = 128;
constexpr std::size_t kCoverBytes = 30 * 1024;
constexpr std::size_t kStemBytes = 4 * 1024;
constexpr int kLevels = 4;
constexpr int kStemsPerLevel = 4;

// CPU time of the whole process (every thread), user and system: on a busy
// machine it moves far less than the wall clock with other people's work.
double processCpuSeconds()
{
    timespec time {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &time);
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) * 1e-9;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::vector<std::uint8_t> randomBytes(std::size_t size, std::mt19937& random)
{
    std::vector<std::uint8_t> bytes(size);
    for (auto& byte : bytes)
        byte = static_cast<std::uint8_t>(random());
    return bytes;
}

zevracore::Config benchConfig(int index)
{
    zevracore::Config config;
    config.TrackID = fmt::format("track-{:05}", index);
    config.Version = 3;
    config.TrackName = fmt::format("Benchmark track {}", index);
    config.TrackAuthor = "Bench Ensemble";
    config.TrackGenre = index % 2 ? "Ambient" : "Electronic";
    config.TrackDescription = std::string(200, 'd');
    config.Tempo = 60 + index % 120;
    config.TransitionBar = 4;
    config.Signature = { 4, 4 };
    config.DownloadURL = "https://storage.example/" + config.TrackID;
    for (int level = 0; level < kLevels; ++level) {
        config.FileNamesSorted.emplace_back();
        for (int stem = 0; stem < kStemsPerLevel; ++stem)
            config.FileNamesSorted.back().push_back(fmt::format("level{}_stem{}.ogg", level, stem));
    }
    return config;
}

ErrorOr<void> writeLibrary(const fs::path& folder, int count)
{
    fs::create_directories(folder);
    std::mt19937 random(7);
    for (int i = 0; i < count; ++i) {
        auto config = benchConfig(i);
        std::vector<std::vector<zevracore::OggFile>> audio(kLevels);
        for (int level = 0; level < kLevels; ++level) {
            for (auto const& name : config.FileNamesSorted[static_cast<std::size_t>(level)])
                audio[static_cast<std::size_t>(level)].push_back({ name, randomBytes(kStemBytes, random) });
        }
        TRY(zevracore::writePackage(folder / (config.TrackID + ".zevra"), config, randomBytes(kCoverBytes, random), audio));
    }
    return {};
}

ErrorOr<std::string> runCommand(const std::string& command)
{
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return failf("cannot run {}", command);
    std::string output;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, n);
    int status = pclose(pipe);
    if (status != 0)
        return failf("{} ended with status {}", command, status);
    return output;
}

// The listing's floor (see the top of this file). The threads split the
// sorted names as FetchLocal does; each reads the file's first 2 KiB (header
// and, usually, the whole configuration section) and the section itself only
// when it lies further on.
std::size_t floorListing(const fs::path& folder)
{
    constexpr std::size_t kPrefixBytes = 2048;
    constexpr std::size_t kMaxThreads = 4;
    constexpr std::size_t kPackagesPerThread = 64;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".zevra")
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());

    std::atomic<std::size_t> inflated{0};
    auto readRange = [&](std::size_t begin, std::size_t end) {
        libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
        std::vector<std::uint8_t> prefix(kPrefixBytes), section, text(std::size_t(1) << 20);
        std::size_t total = 0;
        for (std::size_t i = begin; i < end; ++i) {
            int fd = ::open((folder / names[i]).c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                continue;
            ssize_t got = ::pread(fd, prefix.data(), prefix.size(), 0);
            if (got >= 48) {
                auto field = [&](int index) {
                    std::int64_t value;
                    std::memcpy(&value, prefix.data() + 8 * index, 8);
                    return value;
                };
                std::int64_t offset = field(0), size = field(1);
                const std::uint8_t* in = nullptr;
                if (offset >= 0 && size > 0 && offset + size <= got) {
                    in = prefix.data() + offset;
                } else if (offset >= 0 && size > 0) {
                    section.resize(static_cast<std::size_t>(size));
                    if (::pread(fd, section.data(), section.size(), offset) == size)
                        in = section.data();
                }
                std::size_t out = 0;
                if (in && libdeflate_gzip_decompress(decompressor, in, static_cast<std::size_t>(size), text.data(), text.size(), &out) == LIBDEFLATE_SUCCESS)
                    total += out;
            }
            ::close(fd);
        }
        libdeflate_free_decompressor(decompressor);
        inflated += total;
    };
    std::size_t workers = std::min<std::size_t>(std::max(1u, std::thread::hardware_concurrency()), kMaxThreads);
    if (names.size() < kPackagesPerThread * 2)
        workers = 1;
    std::size_t share = (names.size() + workers - 1) / workers;
    std::vector<std::jthread> helpers;
    for (std::size_t w = 1; w < workers; ++w)
        helpers.emplace_back(readRange, std::min(names.size(), w * share), std::min(names.size(), (w + 1) * share));
    readRange(0, std::min(names.size(), share));
    helpers.clear();
    return inflated.load() > 0 ? names.size() : 0;
}

ErrorOr<void> benchListing(const fs::path& work, const fs::path& keptLibrary, int packages, int repeats)
{
    auto folder = keptLibrary.empty() ? work / "library" : keptLibrary;
    if (keptLibrary.empty() || !fs::exists(folder)) {
        auto started = Clock::now();
        TRY(writeLibrary(folder, packages));
        std::printf("wrote %d packages in %.1f s\n", packages, std::chrono::duration<double>(Clock::now() - started).count());
    }

    auto client = TRY(playlist::Client::create({ folder.string(), "http://127.0.0.1:1", [] { return false; } }));
    std::vector<double> ours, floor, oursCpu, floorCpu;
    std::size_t listed = 0, floorListed = 0;
    // Alternating, so a busy moment of the machine weighs on both alike.
    for (int i = 0; i < repeats; ++i) {
        double cpu = processCpuSeconds();
        auto start = Clock::now();
        auto local = TRY(client.FetchLocalOnly());
        ours.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        oursCpu.push_back(processCpuSeconds() - cpu);
        listed = local.Playlist ? local.Playlist->size() : 0;
        cpu = processCpuSeconds();
        start = Clock::now();
        floorListed = floorListing(folder);
        floor.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        floorCpu.push_back(processCpuSeconds() - cpu);
    }
    std::printf("FetchLocal over %zu packages: median %.2f ms; floor (list, open, read, inflate; %zu packages, same threads): "
                "median %.2f ms; ratio %.2f (goal <= 1.5)\n",
        listed, median(ours) * 1e3, floorListed, median(floor) * 1e3, median(ours) / median(floor));
    std::printf("  CPU time of all threads: FetchLocal median %.2f ms, floor median %.2f ms; ratio %.2f\n",
        median(oursCpu) * 1e3, median(floorCpu) * 1e3, median(oursCpu) / median(floorCpu));

    auto output = TRY(runCommand(fmt::format("python3 {}/python_config_reader.py '{}' {}", BENCH_SOURCE_DIR, folder.string(), repeats)));
    auto report = nlohmann::json::parse(output);
    auto python = report["seconds"].get<std::vector<double>>();

    double oursMedian = median(ours), pythonMedian = median(python);
    std::printf("FetchLocal over %zu packages: median %.2f ms; Python reader (%d configs): median %.2f ms; ratio %.1fx (goal >= 10x)\n",
        listed, oursMedian * 1e3, report["count"].get<int>(), pythonMedian * 1e3, pythonMedian / oursMedian);
    return {};
}

ErrorOr<void> benchDownload(const fs::path& work, int megabytes, int repeats)
{
    devserver::ServerOptions options;
    options.settings.listenPort = 0;
    options.settings.dataDir = work / "devserver";
    options.settings.logRequests = false;
    options.settings.maxUploadBytes = static_cast<std::size_t>(megabytes + 16) * 1024 * 1024;
    auto server = TRY(devserver::DevServer::start(std::move(options)));
    std::string url = fmt::format("http://127.0.0.1:{}", server->port());

    // The reader ignores bytes no section covers, so a small package padded
    // to size is a valid package of that size.
    auto config = benchConfig(0);
    config.FileNamesSorted.clear();
    auto package = TRY(zevracore::encodePackage(config, std::vector<std::uint8_t>(1024, 1), {}));
    package.resize(static_cast<std::size_t>(megabytes) * 1024 * 1024, 0x5a);
    TRY(server->addTrack(package));
    std::string trackId = benchConfig(0).TrackID;

    httplib::Client http("127.0.0.1", server->port());
    auto registered = http.Post("/api/user", R"({"email":"bench@sonavell.test","password":"bench-password","firstName":"","lastName":"","phoneNumber":""})",
        "application/json");
    if (!registered || registered->status != 201)
        return fail("cannot register the benchmark user");
    std::string token = nlohmann::json::parse(registered->body).at("accessToken");

    auto folder = work / "data";
    fs::create_directories(folder);
    auto client = TRY(playlist::Client::create({ folder.string(), url, [] { return true; } }));
    auto presigned = TRY(client.GetPresignedImageURL(token, trackId));
    if (!presigned)
        return fail("no pre-signed address");
    std::string address = presigned->PresignedURL;

    std::size_t progressEvents = 0;
    playlist::DownloadProgress countProgress = [&](std::int64_t) { ++progressEvents; };
    std::vector<double> ours, curl;
    for (int i = 0; i < repeats; ++i) {
        auto curlOutput = TRY(runCommand(fmt::format("curl -s -o '{}' -w '%{{time_total}}' '{}'", (folder / "curl.out").string(), address)));
        curl.push_back(std::stod(curlOutput));
        fs::remove(folder / "curl.out");

        auto start = Clock::now();
        TRY(client.downloadFile(countProgress, address, folder.string(), trackId));
        ours.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        if (fs::file_size(folder / (trackId + ".zevra")) != package.size())
            return fail("downloaded package has the wrong size");
        fs::remove(folder / (trackId + ".zevra"));
    }
    double size = static_cast<double>(package.size()) / (1024.0 * 1024.0);
    double oursMedian = median(ours), curlMedian = median(curl);
    std::printf("download of %.0f MiB: ours median %.1f ms (%.0f MiB/s, %zu progress events in total); curl median %.1f ms (%.0f MiB/s); "
                "throughput ratio %.2f (goal >= 0.9)\n",
        size, oursMedian * 1e3, size / oursMedian, progressEvents, curlMedian * 1e3, size / curlMedian, curlMedian / oursMedian);
    server->stop();
    return {};
}

} // namespace

int main(int argc, char** argv)
{
    int repeats = kDefaultRepeats, packages = kDefaultPackages, megabytes = kDefaultMegabytes;
    bool listingOnly = false;
    fs::path library;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--repeats"))
            repeats = std::max(1, std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--packages"))
            packages = std::max(1, std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--library"))
            library = argv[i + 1];
        else if (!std::strcmp(argv[i], "--megabytes"))
            megabytes = std::max(1, std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--listing-only"))
            listingOnly = std::atoi(argv[i + 1]) != 0;
    }
    std::string pattern = (fs::temp_directory_path() / "sonavell-catalogue-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return 2;
    }
    fs::path work = pattern;
    int status = 0;
    if (auto listing = benchListing(work, library, packages, repeats); !listing) {
        std::fprintf(stderr, "listing benchmark failed: %s\n", listing.error().message().c_str());
        status = 1;
    }
    if (auto download = listingOnly ? ErrorOr<void>() : benchDownload(work, megabytes, repeats); !download) {
        std::fprintf(stderr, "download benchmark failed: %s\n", download.error().message().c_str());
        status = 1;
    }
    std::error_code ignored;
    fs::remove_all(work, ignored);
    return status;
}
