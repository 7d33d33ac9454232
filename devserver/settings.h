#pragma once
// How the server is started: command line for what differs per run,
// environment for secrets and the demo account, so none is built in.

#include "common/error.h"
#include "utilities/http_server/buffered_server_options.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace sonavell::devserver {

constexpr std::string_view kDefaultListen = "127.0.0.1:1323";
constexpr std::string_view kDefaultDemoEmail = "demo@sonavell.test";
// A development demo password, documented in the README and printed at start;
// set SONAVELL_DEMO_PASSWORD to use another.
constexpr std::string_view kDefaultDemoPassword = "demo-listener";
constexpr std::chrono::seconds kDefaultPresignLifetime { 15 * 60 };
constexpr std::size_t kDefaultMaxUploadBytes = 256u * 1024 * 1024;
// A request's line and headers fit in one packet or a few; a client still
// sending them after this long is holding a worker, not making a request.
constexpr std::chrono::seconds kDefaultRequestHeadLimit { 5 };
// A body may take this long to start, and must then average this pace: a
// song of 200 MB arrives in seconds on this machine or a local network,
// while a client trickling bytes to hold a worker is dropped within seconds.
constexpr httpserver::BodyPace kDefaultMinimumBodyPace { .grace = std::chrono::seconds(10), .bytesPerSecond = 4096 };
// Idle connections cost a worker nothing (they wait in the epoll set), but
// each keeps a descriptor: one idle this long between requests is closed.
constexpr std::chrono::seconds kDefaultKeepAlive { 5 };
// Generated tracks --seed-demo adds to the demo tracks.
constexpr int kDefaultSeedTracks = 60;
constexpr int kMaxSeedTracks = 1000;

struct Settings {
    std::string listenHost = "127.0.0.1";
    int listenPort = 1323; // 0: any free port
    std::filesystem::path dataDir;
    std::string publicBaseUrl; // empty: http://<listen host>:<bound port>
    std::string signingKey; // empty: a random key per start
    std::string demoEmail = std::string(kDefaultDemoEmail);
    std::string demoPassword = std::string(kDefaultDemoPassword);
    bool seedDemo = false;
    int seedGeneratedTracks = kDefaultSeedTracks;
    // Generated tracks with one-bar loops and two levels of one stem.
    bool seedSmallTracks = false;
    bool logRequests = true;
    std::chrono::seconds presignLifetime = kDefaultPresignLifetime;
    std::size_t maxUploadBytes = kDefaultMaxUploadBytes;
    std::chrono::milliseconds requestHeadLimit = kDefaultRequestHeadLimit;
    httpserver::BodyPace minimumBodyPace = kDefaultMinimumBodyPace;
    std::chrono::seconds keepAlive = kDefaultKeepAlive;
};

using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;
std::optional<std::string> processEnvironment(const char* name);

enum class CommandLineResult { Run, ShowHelp };
struct ParsedCommandLine {
    CommandLineResult result = CommandLineResult::Run;
    Settings settings;
};

ErrorOr<ParsedCommandLine> parseCommandLine(std::span<const char* const> arguments, const EnvironmentLookup& env);
std::string usageText();

} // namespace sonavell::devserver
