// sonavell-devserver: the development API server as a program.

#include "server.h"

#include <csignal>
#include <cstdio>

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
    // the main thread alone takes the stop signal, outside a signal handler.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    auto server = DevServer::start(ServerOptions { parsed->settings, {} });
    if (!server) {
        std::fprintf(stderr, "sonavell-devserver: %s\n", server.error().message().c_str());
        return 1;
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

    int received = 0;
    sigwait(&stopSignals, &received);
    std::printf("stopping\n");
    (*server)->stop();
    return 0;
}
