// Two catalogue benchmarks, each a ratio against a baseline run in the same
// process run (these machines are noisy):
//
//  1. The local listing (FetchLocal) over 1 000 packages against a plain
//     Python standard-library reader doing the same listing and reading the
//     same configurations. Goal: at least 10 times faster.
//  2. Download throughput (downloadFile: chunked, progress events, staged
//     file synced and renamed) from the development API server against curl
//     fetching the same pre-signed address into the same folder. Goal: at
//     least 0.9 of curl's throughput.
//
//   build/bench/catalogue/catalogue_bench [--repeats N] [--packages N] [--megabytes N] [--library DIR]
//
// --library keeps the generated packages in DIR (made on first use) so later
// runs skip writing them.

#include "common/shell_context.h"
#include "server.h"
#include "services/playlist/client.h"
#include "zevracore/package_writer.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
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

class SilentShell final : public ShellContext {
public:
    void emitEvent(std::string_view, const nlohmann::json&) override { ++events; }
    void emitEvent(std::string_view) override { ++events; }
    void logInfo(std::string_view) override { }
    void logError(std::string_view) override { }
    void openURL(std::string_view) override { }
    void hideWindow() override { }
    void showWindow() override { }
    void quit() override { }
    std::size_t events = 0;
};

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

ErrorOr<void> benchListing(const fs::path& work, const fs::path& keptLibrary, int packages, int repeats)
{
    auto folder = keptLibrary.empty() ? work / "library" : keptLibrary;
    if (keptLibrary.empty() || !fs::exists(folder)) {
        auto started = Clock::now();
        TRY(writeLibrary(folder, packages));
        std::printf("wrote %d packages in %.1f s\n", packages, std::chrono::duration<double>(Clock::now() - started).count());
    }

    auto client = TRY(playlist::Client::create({ folder.string(), "http://127.0.0.1:1", [] { return false; } }));
    std::vector<double> ours;
    std::size_t listed = 0;
    for (int i = 0; i < repeats; ++i) {
        auto start = Clock::now();
        auto local = TRY(client.FetchLocalOnly());
        ours.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        listed = local.Playlist ? local.Playlist->size() : 0;
    }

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

    SilentShell shell;
    std::vector<double> ours, curl;
    for (int i = 0; i < repeats; ++i) {
        auto curlOutput = TRY(runCommand(fmt::format("curl -s -o '{}' -w '%{{time_total}}' '{}'", (folder / "curl.out").string(), address)));
        curl.push_back(std::stod(curlOutput));
        fs::remove(folder / "curl.out");

        auto start = Clock::now();
        TRY(client.downloadFile(shell, address, folder.string(), trackId));
        ours.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        if (fs::file_size(folder / (trackId + ".zevra")) != package.size())
            return fail("downloaded package has the wrong size");
        fs::remove(folder / (trackId + ".zevra"));
    }
    double size = static_cast<double>(package.size()) / (1024.0 * 1024.0);
    double oursMedian = median(ours), curlMedian = median(curl);
    std::printf("download of %.0f MiB: ours median %.1f ms (%.0f MiB/s, %zu progress events in total); curl median %.1f ms (%.0f MiB/s); "
                "throughput ratio %.2f (goal >= 0.9)\n",
        size, oursMedian * 1e3, size / oursMedian, shell.events, curlMedian * 1e3, size / curlMedian, curlMedian / oursMedian);
    server->stop();
    return {};
}

} // namespace

int main(int argc, char** argv)
{
    int repeats = kDefaultRepeats, packages = kDefaultPackages, megabytes = kDefaultMegabytes;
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
    if (auto download = benchDownload(work, megabytes, repeats); !download) {
        std::fprintf(stderr, "download benchmark failed: %s\n", download.error().message().c_str());
        status = 1;
    }
    std::error_code ignored;
    fs::remove_all(work, ignored);
    return status;
}
