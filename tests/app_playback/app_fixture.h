#pragma once
// The real App in this process, started through its start-up sequence with a
// recording shell, its local services on free loopback ports and its audio
// written by SDL's disk driver into a file of the test home.

#include "app/app.h"
#include "app/bound_methods.h"
#include "demogen/fixture.h"
#include "support/ports.h"
#include "support/recording_shell.h"
#include "support/test_home.h"
#include "utilities/config/config.h"
#include "utilities/paniclog/paniclog.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

namespace sonavell::testing {

namespace fs = std::filesystem;

// Generous: these machines are shared and slow.
inline constexpr auto kConditionTimeout = std::chrono::seconds(40);
inline constexpr auto kPollInterval = std::chrono::milliseconds(10);

// Polls `condition` until it holds or the deadline passes.
inline bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout = kConditionTimeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(kPollInterval);
    }
    return true;
}

// The file SDL's disk driver writes the process's audio output into. The
// output opens once per process, so the first test to start an App fixes it.
inline fs::path diskAudioFile() { return testHome() / "audio-output.raw"; }

inline app::PortRange freeRange(int length)
{
    int first = freeLoopbackPort();
    return {first, std::min(first + length, 65535)};
}

class AppHarness : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("SDL_AUDIODRIVER", "disk", 0);
        ::setenv("SDL_DISKAUDIOFILE", diskAudioFile().c_str(), 0);
        m_savedHome = std::getenv("HOME");
        home = makeTempDir("home");
        ::setenv("HOME", home.c_str(), 1);
        // No keyboard/mouse hook unless a test brings its own X server.
        ::unsetenv("DISPLAY");
        // Failure reports must not reach out to the real API server.
        paniclog::SetLogServerURL("http://127.0.0.1:9");
        app = std::make_unique<app::App>();
        app->services().setPorts({.image = freeRange(20), .auth = freeRange(0), .sdk = freeRange(20)});
        app->registerBoundMethods(methods);
    }

    void TearDown() override
    {
        app.reset();
        ::setenv("HOME", m_savedHome.c_str(), 1);
    }

    // Log lines and opened addresses reach the recording shell without a start-up.
    void attachShell() { app->ctx.attach(shell); }

    fs::path dataFolder() const { return home / ".sonavell" / "data"; }

    // Runs start-up and waits until the SDK service of this App answers.
    void startApp()
    {
        app->startup(shell);
        auto range = app->services().ports().sdk;
        ASSERT_TRUE(eventually([&] {
            auto text = config::GetSDKServerPort();
            int port = text.empty() ? 0 : std::stoi(text);
            if (port < range.first || port > range.last)
                return false;
            httplib::Client client("127.0.0.1", port);
            auto reply = client.Get("/sdk/info");
            return reply && reply->status == 200;
        })) << "the SDK service never answered";
    }

    httplib::Client sdkClient() const
    {
        httplib::Client client("127.0.0.1", std::stoi(config::GetSDKServerPort()));
        client.set_read_timeout(30, 0);
        return client;
    }

    nlohmann::json call(std::string_view method, nlohmann::json arguments = nlohmann::json::array())
    {
        auto answer = methods.dispatch(method, arguments);
        EXPECT_TRUE(answer) << method << ": " << (answer ? "" : answer.error().message());
        return answer ? *answer : nlohmann::json();
    }

    demogen::Fixture package(const std::string& trackId, demogen::FixtureSpec spec = {})
    {
        fs::create_directories(dataFolder());
        auto made = demogen::makeFixturePackage(dataFolder(), trackId, spec);
        EXPECT_TRUE(made) << (made ? "" : made.error().message());
        return made ? *made : demogen::Fixture{};
    }

    std::vector<nlohmann::json> levelUpdates() const
    {
        std::vector<nlohmann::json> updates;
        for (auto const& event : shell.events())
            if (event.name == "levelUpdate" && event.value)
                updates.push_back(*event.value);
        return updates;
    }

    bool errorLogged(const std::function<bool(const std::string&)>& matches) const
    {
        for (auto const& line : shell.errorLines())
            if (matches(line))
                return true;
        return false;
    }

    fs::path home;
    RecordingShell shell;
    std::unique_ptr<app::App> app;
    app::BoundMethodTable methods;

private:
    std::string m_savedHome;
};

} // namespace sonavell::testing
