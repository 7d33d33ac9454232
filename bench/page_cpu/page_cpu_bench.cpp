// What the whole program costs the processor while it sits on the main
// screen, in the real app under Xvfb (software rendering): a development
// server with a small catalogue and two playlists, a listener signed in
// through the page, and the processor time of the app and every process it
// started (the web and network processes), summed over a window of each:
//
//   idle      the main screen, nothing playing           goal <= 1 % of one core
//   playing   a track playing from a playlist             goal <= 5 %
//   ticks     playing, SDK ticks arriving ten a second   goal <= 5 %
//   hidden    playing, the window minimised              goal <= 1 % (no drawing)
//
//   build/bench/page_cpu/page_cpu_bench    (SONAVELL_BENCH_SECONDS=N per state, 30 by default)
//
// The X server's own time is printed beside the figures but not counted.
// It runs as one GoogleTest case, for the harness's fresh home and X server;
// the tests build it but never run it.

#include "e2e/eventually.h"
#include "e2e/seeded_catalogue.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>

namespace sonavell::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr int kCatalogueSize = 40;
// Two playlists of five catalogue tracks each; the track plays from the
// first, which shows as playing.
constexpr int kPlaylistTracks = 5;
constexpr double kSettleSeconds = 5;

std::string trackName(int index) { return fmt::format("Track {:02}", index); }
std::string trackId(int index) { return fmt::format("track-{:02}", index); }

struct ProcessStat {
    pid_t parent = 0;
    std::string name;
    long long ticks = 0; // user + system time in clock ticks
};

std::optional<ProcessStat> readStat(pid_t pid)
{
    std::ifstream in(fmt::format("/proc/{}/stat", pid));
    std::string line;
    if (!std::getline(in, line))
        return std::nullopt;
    // The name sits in parentheses and may hold spaces or parentheses itself.
    auto open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return std::nullopt;
    ProcessStat stat;
    stat.name = line.substr(open + 1, close - open - 1);
    std::istringstream fields(line.substr(close + 2));
    std::vector<std::string> values;
    for (std::string value; fields >> value;)
        values.push_back(value);
    // From the state on: ppid is the second field, utime the twelfth, stime the thirteenth.
    if (values.size() < 13)
        return std::nullopt;
    stat.parent = static_cast<pid_t>(std::stol(values[1]));
    stat.ticks = std::stoll(values[11]) + std::stoll(values[12]);
    return stat;
}

// `root` and every process descended from it, by pid.
std::map<pid_t, ProcessStat> processTree(pid_t root)
{
    std::map<pid_t, ProcessStat> all;
    for (auto const& entry : fs::directory_iterator("/proc")) {
        auto name = entry.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        auto pid = static_cast<pid_t>(std::stol(name));
        if (auto stat = readStat(pid))
            all.emplace(pid, std::move(*stat));
    }
    std::map<pid_t, ProcessStat> tree;
    std::vector<pid_t> pending{root};
    while (!pending.empty()) {
        auto pid = pending.back();
        pending.pop_back();
        auto found = all.find(pid);
        if (found == all.end() || tree.contains(pid))
            continue;
        tree.emplace(pid, found->second);
        for (auto const& [child, stat] : all)
            if (stat.parent == pid)
                pending.push_back(child);
    }
    return tree;
}

// Per cent of one core each kind of process used between two samples; a
// process started in between counts from its start.
std::map<std::string, double> coreShare(const std::map<pid_t, ProcessStat>& before,
    const std::map<pid_t, ProcessStat>& after, double seconds)
{
    static const double ticksPerSecond = static_cast<double>(sysconf(_SC_CLK_TCK));
    std::map<std::string, double> share;
    for (auto const& [pid, stat] : after) {
        auto earlier = before.find(pid);
        long long used = stat.ticks - (earlier != before.end() && earlier->second.name == stat.name ? earlier->second.ticks : 0);
        share[stat.name] += 100.0 * static_cast<double>(used) / ticksPerSecond / seconds;
    }
    return share;
}

double sampleSeconds()
{
    if (auto* text = std::getenv("SONAVELL_BENCH_SECONDS"))
        return std::max(1.0, std::atof(text));
    return 30;
}

// GET /sdk/tick/<amount> ten times a second, the amount swelling and
// fading over ten seconds so the level keeps changing.
class SwellingTicks {
public:
    explicit SwellingTicks(int port)
        : m_thread([this, port](std::stop_token stop) {
            httplib::Client client("127.0.0.1", port);
            client.set_read_timeout(30, 0);
            auto start = Clock::now(), next = start;
            while (!stop.stop_requested()) {
                double t = std::chrono::duration<double>(Clock::now() - start).count();
                int amount = 1 + static_cast<int>(std::lround(15 * (1 - std::cos(2 * std::numbers::pi * t / 10))));
                auto reply = client.Get(fmt::format("/sdk/tick/{}", amount));
                if (!reply || reply->status != 200)
                    ++m_failures;
                ++m_sent;
                next += std::chrono::milliseconds(100);
                std::this_thread::sleep_until(next);
            }
        })
    {
    }
    int failures() const { return m_failures.load(); }
    int sent() const { return m_sent.load(); }

private:
    std::atomic<int> m_failures{0};
    std::atomic<int> m_sent{0};
    std::jthread m_thread;
};

class PageCpuBench : public SeededCatalogueTest {
protected:
    std::vector<CatalogueEntry> catalogue() const override
    {
        std::vector<CatalogueEntry> entries;
        for (int index = 0; index < kCatalogueSize; ++index)
            entries.push_back({trackId(index), trackName(index)});
        return entries;
    }

    // Two playlists made through the API before the page signs in.
    void makePlaylists()
    {
        auto login = httpRequest("POST", server->baseUrl() + "/api/user/login",
            json{{"email", kEmail}, {"password", kPassword}}.dump());
        ASSERT_TRUE(login && login->status == 200) << (login ? login->body : login.error().message());
        auto token = login->json().value("accessToken", "");
        ASSERT_FALSE(token.empty()) << login->body;
        int next = 0;
        for (auto name : {"Focus", "Evening"}) {
            auto made = httpRequest("POST", server->baseUrl() + "/api/playlist", json{{"name", name}}.dump(), token);
            ASSERT_TRUE(made && made->status == 201) << (made ? made->body : made.error().message());
            auto id = made->json().value("id", "");
            for (int i = 0; i < kPlaylistTracks; ++i, ++next) {
                auto added = httpRequest("POST", server->baseUrl() + "/api/playlist/track",
                    json{{"playlistId", id}, {"trackId", trackId(next)}, {"order", i}}.dump(), token);
                ASSERT_TRUE(added && added->status == 201) << (added ? added->body : added.error().message());
            }
        }
    }

    // Samples the program for the configured time and prints one line.
    void measure(std::string_view state, double goal)
    {
        const double seconds = sampleSeconds();
        auto before = processTree(app->appPid());
        auto xBefore = processTree(getpid());
        auto start = Clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        auto share = coreShare(before, processTree(app->appPid()), elapsed);
        auto xShare = coreShare(xBefore, processTree(getpid()), elapsed);

        double total = 0;
        std::string parts;
        for (auto const& [name, percent] : share) {
            total += percent;
            parts += fmt::format(" {} {:.1f} %;", name, percent);
        }
        std::printf("%-8s whole program %6.2f %% of one core (goal <= %.0f %%: %s);%s X server %.1f %% (not counted)\n",
            std::string(state).c_str(), total, goal, total <= goal ? "met" : "NOT met", parts.c_str(),
            xShare.contains("Xvfb") ? xShare["Xvfb"] : 0.0);
        std::fflush(stdout);
    }

    std::string visibility()
    {
        auto state = page().evaluate("return document.visibilityState;");
        return state && state->is_string() ? state->get<std::string>() : "?";
    }

    void settle() { std::this_thread::sleep_for(std::chrono::duration<double>(kSettleSeconds)); }
};

TEST_F(PageCpuBench, WholeProgramWhileIdlePlayingTickedAndMinimised)
{
    ASSERT_NO_FATAL_FAILURE(makePlaylists());
    ASSERT_NO_FATAL_FAILURE(signIn());
    ASSERT_TRUE(succeeded(page().waitForText("Evening")));
    std::printf("sampling %.0f s per state\n", sampleSeconds());
    settle();
    measure("idle", 1);

    // Auto-play would move on to the next track (and download it) within the
    // run: an hour keeps one track playing throughout.
    ASSERT_TRUE(succeeded(page().fill(Locator::label("Auto-play minutes"), "60")));
    // Started from a playlist, which shows the playing mark.
    ASSERT_TRUE(succeeded(page().click(Locator::text("Focus"))));
    ASSERT_TRUE(succeeded(page().click(Locator::text(trackName(0)))));
    ASSERT_TRUE(succeeded(page().find(Locator::button("Stop"))));
    // The gauge names the track's two levels once the first report came.
    ASSERT_TRUE(eventually([&] {
        auto label = page().evaluate("return document.querySelector('.level-gauge__label')?.textContent ?? '';");
        return label && label->is_string() && label->get<std::string>().ends_with(" of 2");
    }));
    ASSERT_TRUE(succeeded(page().find(Locator::ariaLabel("Playing"))));
    settle();
    screenshot("page-cpu-playing");
    measure("playing", 5);

    ASSERT_TRUE(app->call("SetSDKInputEnabled", true));
    auto port = app->call("GetSDKServerPort");
    ASSERT_TRUE(port);
    {
        SwellingTicks ticks(std::stoi(port->get<std::string>()));
        settle();
        measure("ticks", 5);
        screenshot("page-cpu-ticks");
        EXPECT_EQ(ticks.failures(), 0) << "of " << ticks.sent();
    }

    // Unmapped by someone else, as a window manager minimises it.
    auto window = app->xdotool("search --onlyvisible --name '^Sonavell$'");
    ASSERT_TRUE(window) << window.error().message();
    auto id = window->substr(0, window->find('\n'));
    ASSERT_TRUE(app->xdotool("windowunmap " + id));
    ASSERT_TRUE(eventually([&] { return visibility() == "hidden"; })) << visibility();
    settle();
    ASSERT_TRUE(page().evaluate("window.levelReportsWhileHidden = 0;"
                                "window.sonavell.on('levelUpdate', () => ++window.levelReportsWhileHidden);"));
    measure("hidden", 1);
    auto reports = page().evaluate("return window.levelReportsWhileHidden;");
    std::printf("level reports the hidden page got: %s\n", reports ? reports->dump().c_str() : "?");
    ASSERT_TRUE(app->xdotool("windowmap " + id));
    EXPECT_TRUE(eventually([&] { return visibility() == "visible"; })) << visibility();
    EXPECT_TRUE(succeeded(page().find(Locator::button("Stop"))));
}

} // namespace
} // namespace sonavell::e2e
