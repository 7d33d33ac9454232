#include "settings.h"

#include <charconv>
#include <cstdlib>

namespace sonavell::devserver {

namespace {

ErrorOr<void> parseListen(std::string_view text, Settings& settings)
{
    auto colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0)
        return failf("--listen wants HOST:PORT, got \"{}\"", text);
    std::string_view portText = text.substr(colon + 1);
    int port = -1;
    auto [end, error] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
    if (error != std::errc() || end != portText.data() + portText.size() || port < 0 || port > 65535)
        return failf("--listen has a bad port: \"{}\"", portText);
    settings.listenHost = std::string(text.substr(0, colon));
    settings.listenPort = port;
    return {};
}

} // namespace

std::optional<std::string> processEnvironment(const char* name)
{
    if (const char* value = std::getenv(name); value && *value)
        return std::string(value);
    return std::nullopt;
}

std::string usageText()
{
    return "usage: sonavell-devserver [--listen HOST:PORT] --data DIR [--seed-demo] [--seed-demo-tracks N] [--seed-demo-small] [--quiet]\n"
           "  --listen HOST:PORT  address to serve on (default 127.0.0.1:1323; port 0 picks a free one)\n"
           "  --data DIR          folder for the database and stored packages (created if missing)\n"
           "  --seed-demo         add the demo account, its playlists and a conversion, the demo tracks\n"
           "                      and 60 generated tracks, once per data folder\n"
           "  --seed-demo-tracks N  the same with N generated tracks (0 to 1000)\n"
           "  --seed-demo-small   the same with small generated tracks (one-bar loops, two levels)\n"
           "  --quiet             no request log lines\n"
           "environment:\n"
           "  SONAVELL_DEVSERVER_PUBLIC_URL    base of the links handed out (default http://HOST:PORT)\n"
           "  SONAVELL_DEVSERVER_SIGNING_KEY   key of the pre-signed addresses (default: random per start)\n"
           "  SONAVELL_DEVSERVER_URL_LIFETIME  seconds a pre-signed address stays valid (default 900)\n"
           "  SONAVELL_DEMO_EMAIL              demo account email (default demo@sonavell.test)\n"
           "  SONAVELL_DEMO_PASSWORD           demo account password (default demo-listener)\n";
}

ErrorOr<ParsedCommandLine> parseCommandLine(std::span<const char* const> arguments, const EnvironmentLookup& env)
{
    ParsedCommandLine parsed;
    Settings& settings = parsed.settings;
    TRY(parseListen(kDefaultListen, settings));
    bool haveData = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string_view argument = arguments[i];
        auto value = [&]() -> ErrorOr<std::string_view> {
            if (i + 1 >= arguments.size())
                return failf("{} needs a value", argument);
            return std::string_view(arguments[++i]);
        };
        if (argument == "--help" || argument == "-h") {
            parsed.result = CommandLineResult::ShowHelp;
            return parsed;
        } else if (argument == "--listen") {
            TRY(parseListen(TRY(value()), settings));
        } else if (argument == "--data") {
            settings.dataDir = std::filesystem::path(TRY(value()));
            haveData = true;
        } else if (argument == "--seed-demo") {
            settings.seedDemo = true;
        } else if (argument == "--seed-demo-tracks") {
            std::string_view text = TRY(value());
            int count = -1;
            auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
            if (error != std::errc() || end != text.data() + text.size() || count < 0 || count > kMaxSeedTracks)
                return failf("--seed-demo-tracks wants a number from 0 to {}, got \"{}\"", kMaxSeedTracks, text);
            settings.seedDemo = true;
            settings.seedGeneratedTracks = count;
        } else if (argument == "--seed-demo-small") {
            settings.seedDemo = true;
            settings.seedSmallTracks = true;
        } else if (argument == "--quiet") {
            settings.logRequests = false;
        } else {
            return failf("unknown argument \"{}\"", argument);
        }
    }
    if (!haveData || settings.dataDir.empty())
        return fail("--data DIR is required");

    if (auto url = env("SONAVELL_DEVSERVER_PUBLIC_URL")) {
        while (!url->empty() && url->back() == '/')
            url->pop_back();
        settings.publicBaseUrl = *url;
    }
    if (auto key = env("SONAVELL_DEVSERVER_SIGNING_KEY"))
        settings.signingKey = *key;
    if (auto lifetime = env("SONAVELL_DEVSERVER_URL_LIFETIME")) {
        long long seconds = 0;
        auto [end, error] = std::from_chars(lifetime->data(), lifetime->data() + lifetime->size(), seconds);
        if (error != std::errc() || end != lifetime->data() + lifetime->size() || seconds <= 0)
            return failf("SONAVELL_DEVSERVER_URL_LIFETIME must be a positive number of seconds, got \"{}\"", *lifetime);
        settings.presignLifetime = std::chrono::seconds(seconds);
    }
    if (auto email = env("SONAVELL_DEMO_EMAIL"))
        settings.demoEmail = *email;
    if (auto password = env("SONAVELL_DEMO_PASSWORD"))
        settings.demoPassword = *password;
    return parsed;
}

} // namespace sonavell::devserver
