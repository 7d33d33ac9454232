// The program's life on a desktop: a second start hands over to the running
// copy, and another program holding the sign-in callback port costs only
// provider sign-in.

#include "e2e/api_server.h"
#include "e2e/app_session.h"
#include "e2e/eventually.h"
#include "support/session_bus.h"
#include "support/test_home.h"

#include <gtest/gtest.h>

#include <httplib.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

namespace sonavell::e2e {
namespace {

namespace fs = std::filesystem;
using L = Locator;
using namespace std::chrono_literals;

// The environment the running app got (display, home, session bus, ports),
// for starting a second copy exactly as the desktop would.
std::string environmentOf(pid_t pid)
{
    std::ifstream file(fmt::format("/proc/{}/environ", pid), std::ios::binary);
    std::string raw((std::istreambuf_iterator<char>(file)), {});
    std::string assignments;
    std::istringstream entries(raw);
    for (std::string entry; std::getline(entries, entry, '\0');)
        assignments += fmt::format("'{}' ", entry);
    return assignments;
}

// Which of the two named top-level windows is higher in the X server's
// stacking order (xwininfo lists the root's children top first).
std::string upperOf(AppSession& app, std::string_view first, std::string_view second)
{
    auto command = fmt::format("env -i {} xwininfo -root -children 2>/dev/null", environmentOf(app.appPid()));
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return {};
    std::string upper;
    char line[512];
    while (upper.empty() && std::fgets(line, sizeof(line), pipe)) {
        std::string_view text(line);
        for (auto name : {first, second})
            if (upper.empty() && text.find(fmt::format("\"{}\"", name)) != std::string_view::npos)
                upper = name;
    }
    ::pclose(pipe);
    return upper;
}

TEST(DesktopLifecycle, ASecondStartBringsTheRunningWindowToTheFrontAndEndsWithStatusZero)
{
    testing::SessionBus bus;
    ASSERT_TRUE(bus.ok());
    auto started = AppSession::start({.sessionBusAddress = bus.address()});
    ASSERT_TRUE(started) << started.error().message();
    auto& app = **started;

    // Another window goes on top, as when the player sits behind other work.
    auto otherPid = ::fork();
    ASSERT_GE(otherPid, 0);
    if (otherPid == 0) {
        auto command = fmt::format("exec env -i {} xmessage -geometry 600x400+0+0 -title Other 'another program'",
            environmentOf(app.appPid()));
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_TRUE(eventually([&] {
        return app.xdotool("search --name '^Other$' windowraise").has_value() && upperOf(app, "Sonavell", "Other") == "Other";
    }));

    auto second = fmt::format("env -i {} timeout 60 '{}' >'{}' 2>&1", environmentOf(app.appPid()),
        applicationPath().string(), (app.home() / "second.log").string());
    int status = std::system(second.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_TRUE(eventually([&] { return upperOf(app, "Sonavell", "Other") == "Sonavell"; }));
    EXPECT_EQ(::kill(app.appPid(), 0), 0) << "the first copy ended";
    ::kill(otherPid, SIGTERM);
    ::waitpid(otherPid, nullptr, 0);
}

TEST(DesktopLifecycle, ACallbackPortHeldByAnotherProgramCostsOnlyProviderSignIn)
{
    httplib::Server holder;
    int held = holder.bind_to_any_port("127.0.0.1");
    ASSERT_GT(held, 0);
    // The app gets the held port as its sign-in callback port.
    auto wrapper = testing::makeTempDir("held-port") / "sonavell";
    std::ofstream(wrapper) << fmt::format("#!/bin/sh\nSONAVELL_SERVICE_PORTS=auth={} exec '{}' \"$@\"\n", held,
        applicationPath().string());
    fs::permissions(wrapper, fs::perms::owner_all);

    auto api = ApiServer::start();
    ASSERT_TRUE(api) << api.error().message();
    ASSERT_TRUE((*api)->registerUser("held.port@example.test", "correct-horse"));
    auto started = AppSession::start({.serverURL = (*api)->baseUrl(), .program = wrapper});
    ASSERT_TRUE(started) << started.error().message();
    auto& app = **started;
    auto& page = app.page();

    ASSERT_TRUE(succeeded(page.click(L::button("Login with Google"))));
    EXPECT_TRUE(succeeded(page.waitForText(
        fmt::format("Provider sign-in is unavailable because port {} is in use by another program.", held))));
    EXPECT_TRUE(app.openedURLs().empty());
    EXPECT_TRUE(app.screenshot("held-callback-port"));

    ASSERT_TRUE(succeeded(page.fill(L::placeholder("Email"), "held.port@example.test")));
    ASSERT_TRUE(succeeded(page.fill(L::placeholder("Password"), "correct-horse")));
    ASSERT_TRUE(succeeded(page.click(L::button("Login"))));
    EXPECT_TRUE(succeeded(page.waitForText("held.port@example.test")));
    EXPECT_EQ(::kill(app.appPid(), 0), 0);
}

} // namespace
} // namespace sonavell::e2e
