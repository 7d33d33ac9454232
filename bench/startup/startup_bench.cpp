// Start-up time of the real program, from process start to the first paint
// of the sign-in page (the page's "sonavell:first-screen" performance mark),
// against the same shell showing an empty page, alternating in one run.
//
//   SONAVELL_BENCH_ROUNDS=5 build/bench/startup/startup_bench     (default 5 rounds)
//
// Built on the test main (a fresh HOME per run), never run by the tests.
//
// Goal: the program's median at most 1.5 x the empty shell's.

#include "e2e/api_server.h"
#include "e2e/app_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

namespace {

using namespace sonavell;
using namespace std::chrono_literals;

constexpr std::string_view kMarkScript = R"JS(
const mark = performance.getEntriesByName('sonavell:first-screen')[0];
return mark ? performance.timeOrigin + mark.startTime : null;
)JS";
constexpr auto kMarkTimeout = 120s;

// Milliseconds from process start to the mark.
ErrorOr<double> timeToFirstScreen(const e2e::SessionOptions& options)
{
    auto session = TRY(e2e::AppSession::start(options));
    auto started = TRY(session->launchTimeMs());
    auto deadline = std::chrono::steady_clock::now() + kMarkTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
        auto marked = session->driver().execute(kMarkScript);
        if (marked && marked->is_number())
            return marked->get<double>() - started;
        std::this_thread::sleep_for(10ms);
    }
    return fail("the page set no sonavell:first-screen mark");
}

double median(std::vector<double> values)
{
    std::ranges::sort(values);
    auto middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

} // namespace

TEST(StartupBenchmark, SignInPageAgainstAnEmptyShell)
{
    int rounds = 5;
    if (const char* wanted = std::getenv("SONAVELL_BENCH_ROUNDS"))
        rounds = std::max(1, std::atoi(wanted));
    auto api = e2e::ApiServer::start();
    ASSERT_TRUE(api) << "development server: " << api.error().message();
    e2e::SessionOptions empty{.program = SONAVELL_EMPTY_SHELL_PATH, .waitForPage = false};
    e2e::SessionOptions program{.serverURL = (*api)->baseUrl(), .waitForPage = false};
    std::vector<double> emptyTimes;
    std::vector<double> programTimes;
    for (int round = 0; round < rounds; ++round) {
        for (auto* options : {&empty, &program}) {
            auto time = timeToFirstScreen(*options);
            ASSERT_TRUE(time) << "round " << round + 1 << ": " << time.error().message();
            (options == &empty ? emptyTimes : programTimes).push_back(*time);
            std::printf("round %d %-13s %7.0f ms\n", round + 1, options == &empty ? "empty shell" : "sign-in page", *time);
            std::fflush(stdout);
        }
    }
    auto emptyMedian = median(emptyTimes);
    auto programMedian = median(programTimes);
    std::printf("median: empty shell %.0f ms, sign-in page %.0f ms, ratio %.2f (goal <= 1.50)\n", emptyMedian,
        programMedian, programMedian / emptyMedian);
}
