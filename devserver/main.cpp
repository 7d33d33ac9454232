// sonavell-devserver: the development API server as a program.

#include "server.h"

#include <csignal>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <future>
#include <stop_token>
#include <thread>

namespace {
// How long a stop signal waits for a seeding start to wind down before the
// process ends anyway. Seeding stops between tracks, but a track being made
// takes its time; every file is stored whole (written aside, then renamed)
// and the database keeps its journal, so the next start resumes the seed.
constexpr auto kSeedStopGrace = std::chrono::milliseconds(500);
constexpr const char* kStoppedWhileSeeding = "stopped while seeding; the next start goes on from where this one stopped\n";
}

int main(int argc, char** argv)
{
    using namespace sonavell::devserver;
    auto parsed = parseCommandLine(std::span<const char* const>(argv + 1, static_cast<std::size_t>(argc - 1)),
        processEnvironment);
    if (!parsed) {
        std::fprintf(stderr, "sonavell-devserver: %s\n%s", parsed.error().message().c_str(), usageText().c_str());
        return 2;
    }
    if (parsed->result == CommandLineResult::ShowHelp) {
        std::printf("%s", usageText().c_str());
        return 0;
    }

    // Blocked before any thread starts, so every thread inherits the mask and
    // the watcher alone takes the stop signal, outside a signal handler.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // Taken from the first moment: a first start seeds for a while before it
    // serves, and Ctrl+C must end that too.
    std::stop_source stopping;
    std::promise<void> startEnded;
    std::thread signalWatcher([&stopSignals, &stopping, ended = startEnded.get_future()] {
        int received = 0;
        sigwait(&stopSignals, &received);
        stopping.request_stop();
        if (ended.wait_for(kSeedStopGrace) == std::future_status::timeout) {
            std::printf("%s", kStoppedWhileSeeding);
            std::fflush(stdout);
            std::_Exit(0);
        }
    });

    auto server = DevServer::start(ServerOptions { .settings = parsed->settings, .stop = stopping.get_token() });
    startEnded.set_value();
    if (!server) {
        if (stopping.stop_requested()) {
            signalWatcher.join();
            std::printf("%s", kStoppedWhileSeeding);
            return 0;
        }
        std::fprintf(stderr, "sonavell-devserver: %s\n", server.error().message().c_str());
        // The watcher waits for a signal that is not coming.
        std::fflush(stdout);
        std::_Exit(1);
    }
    auto const& settings = (*server)->settings();
    std::printf("sonavell-devserver listening on %s:%u\n", settings.listenHost.c_str(), (*server)->port());
    std::printf("  data folder:        %s\n", settings.dataDir.string().c_str());
    std::printf("  public base:        %s\n", (*server)->baseUrl().c_str());
    std::printf("  pre-signed links:   valid %lld s, key %s\n", static_cast<long long>(settings.presignLifetime.count()),
        settings.signingKey.empty() ? "random for this run" : "from SONAVELL_DEVSERVER_SIGNING_KEY");
    std::printf("  conversion engine:  %s\n", conversionEngineAvailable() ? "built in" : "not available");
    std::printf("  demo account:       %s / %s (SONAVELL_DEMO_EMAIL, SONAVELL_DEMO_PASSWORD)\n",
        settings.demoEmail.c_str(), settings.demoPassword.c_str());
    std::fflush(stdout);

    signalWatcher.join();
    std::printf("stopping\n");
    (*server)->stop();
    return 0;
}
