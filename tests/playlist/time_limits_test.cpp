// Every remote binding against API servers that never answer: each returns
// its usual error once a time limit passes, and the bindings that need no
// server keep answering meanwhile.

#include "app/catalogue/catalogue_bindings.h"
#include "app/bound_methods.h"
#include "fixtures.h"
#include "support/recording_shell.h"
#include "support/silent_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <future>

namespace sonavell::app {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Short limits stand in for the real 10 s / 30 s / 60 s. The stall limits
// leave the calls in flight long enough to check the other bindings meanwhile.
constexpr http::Limits kTestLimits { .connect = 300ms, .stall = 2s };
constexpr std::chrono::seconds kTestDownloadStall { 2 };
// Far beyond any limit above: a call still running by then hangs.
constexpr auto kDeadline = 20s;

class TimeLimits : public ::testing::Test {
protected:
    // A client for `serverURL` with the test's limits, and bindings over it.
    CatalogueBindings& bindingsFor(const std::string& serverURL, http::Limits limits = kTestLimits)
    {
        dataDir = testing::makeTempDir("data");
        auto made = playlist::Client::create({
            .playlistDir = dataDir.string(),
            .serverURL = serverURL,
            .checkInternetConnection = connectivity.probe(),
            .stallTimeout = kTestDownloadStall,
            .limits = limits,
        });
        EXPECT_TRUE(made) << made.error().message();
        bindings.emplace(std::make_shared<const playlist::Client>(std::move(*made)),
            std::make_shared<const std::string>(dataDir.string()), shell, [] { return std::string("http://localhost:45999"); });
        bindings->bind(methods);
        return *bindings;
    }

    std::future<ErrorOr<json>> callAsync(const std::string& method, json arguments)
    {
        return std::async(std::launch::async, [this, method, arguments] { return methods.dispatch(method, arguments); });
    }

    std::filesystem::path dataDir;
    testing::Connectivity connectivity;
    testing::RecordingShell shell;
    std::optional<CatalogueBindings> bindings;
    BoundMethodTable methods;
};

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// libcurl words a connect time-out differently by where it struck ("Timeout was
// reached", "Connection timeout after 300 ms", "Connection timed out after ...").
bool namesATimeOut(std::string text)
{
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return contains(text, "timeout") || contains(text, "timed out");
}

bool waitUntil(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

TEST_F(TimeLimits, EveryRemoteBindingGivesUpOnAServerThatAcceptsAndNeverAnswers)
{
    testing::SilentServer server;
    bindingsFor(server.url());
    // The upload needs a package to send; HOME is the test's own.
    auto home = dataFolderFromHome();
    ASSERT_TRUE(home);
    testing::writePackage(*home, "up1", testing::trackConfig("up1"));

    struct Case {
        const char* method;
        json arguments;
        // Checks the answer; the error texts are those of a failed request.
        std::function<void(const ErrorOr<json>&)> check;
    };
    auto errorText = [](const ErrorOr<json>& answer) { return answer ? std::string() : answer.error().message(); };
    const Case cases[] = {
        {"GetPlaylist", {"tok", json::object()}, [](const ErrorOr<json>& answer) {
             // As with a server that cannot be reached: the local items alone (none here).
             ASSERT_TRUE(answer);
             EXPECT_EQ(*answer, json::parse(R"({"items":[],"error":null})"));
         }},
        {"GetUserPlaylists", {"tok"}, [](const ErrorOr<json>& answer) {
             ASSERT_TRUE(answer);
             EXPECT_TRUE((*answer)["playlists"].is_null());
             EXPECT_TRUE(contains((*answer)["error"].get<std::string>(), "no bytes received")) << *answer;
         }},
        {"GetUserPlaylist", {"tok", "p1"}, [](const ErrorOr<json>& answer) {
             ASSERT_TRUE(answer);
             EXPECT_TRUE(answer->is_null());
         }},
        {"CreatePlaylist", {"tok", "New"}, [](const ErrorOr<json>& answer) {
             ASSERT_TRUE(answer);
             EXPECT_TRUE(answer->is_null());
         }},
        {"AddTrackToPlaylist", {"tok", "p1", "t1", 2}, [](const ErrorOr<json>& answer) {
             ASSERT_TRUE(answer);
             EXPECT_TRUE((*answer)["track"].is_null());
             EXPECT_TRUE((*answer)["error"].get<std::string>().starts_with("Post \"")) << *answer;
         }},
        {"DownloadTrack", {"tok", "t1"}, [&](const ErrorOr<json>& answer) {
             EXPECT_TRUE(errorText(answer).starts_with("Failed to get pre-signed URL: Post \"")) << errorText(answer);
         }},
        {"GetCoverArt", {"t-remote"}, [](const ErrorOr<json>& answer) {
             ASSERT_TRUE(answer);
             EXPECT_EQ(*answer, "");
         }},
        {"UploadZevraFile", {"up1", "tok"}, [&](const ErrorOr<json>& answer) {
             EXPECT_TRUE(contains(errorText(answer), "no bytes received")) << errorText(answer);
         }},
        {"DownloadZevraFile", {server.url() + "/store/package", "conv1.zevra"}, [&](const ErrorOr<json>& answer) {
             EXPECT_EQ(errorText(answer), fmt::format("Get \"{}/store/package\": no bytes received for 2 s", server.url()));
         }},
    };

    // All at once, as the page may call them.
    std::vector<std::future<ErrorOr<json>>> calls;
    for (const auto& c : cases)
        calls.push_back(callAsync(c.method, c.arguments));

    // While they wait, the bindings that need no server answer at once.
    ASSERT_TRUE(waitUntil([&] { return server.accepted() >= static_cast<int>(std::size(cases)); }));
    EXPECT_EQ(bindings->GetLocalTracks(), json::parse(R"({"items":null,"error":null})"));
    EXPECT_EQ(bindings->CheckZevraFilesExist({"up1", "t1"}), json::parse(R"({"up1":true,"t1":false})"));
    EXPECT_EQ(calls.front().wait_for(0s), std::future_status::timeout) << "the requests ended before the server was silent long";

    for (std::size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(cases[i].method);
        ASSERT_EQ(calls[i].wait_for(kDeadline), std::future_status::ready) << "still waiting";
        cases[i].check(calls[i].get());
    }
    // The logged ones say why.
    for (auto const& line : shell.errorLines())
        EXPECT_TRUE(contains(line, "no bytes received")) << line;
    EXPECT_EQ(shell.errorLines().size(), 4u);  // create, cover, upload, vault download
    // Nothing half-written is left behind.
    EXPECT_TRUE(testing::folderEntries(dataDir).empty());
    EXPECT_EQ(testing::folderEntries(*home), std::vector<std::string> { "up1.zevra" });
}

TEST_F(TimeLimits, ARequestThatCannotConnectGivesUpAtTheConnectLimit)
{
    testing::UnreachableServer server;
    // A stall limit far away, so only the connect limit can end the calls.
    bindingsFor(server.url(), { .connect = 300ms, .stall = 60s });

    auto playlists = callAsync("GetUserPlaylists", {"tok"});
    auto vault = callAsync("DownloadZevraFile", {server.url() + "/store/package", "conv1.zevra"});
    ASSERT_EQ(playlists.wait_for(kDeadline), std::future_status::ready);
    auto answer = playlists.get();
    ASSERT_TRUE(answer);
    EXPECT_TRUE((*answer)["error"].get<std::string>().starts_with(fmt::format("Get \"{}/api/playlists\": ", server.url()))) << *answer;
    EXPECT_TRUE(namesATimeOut((*answer)["error"].get<std::string>())) << *answer;

    ASSERT_EQ(vault.wait_for(kDeadline), std::future_status::ready);
    auto downloaded = vault.get();
    ASSERT_FALSE(downloaded);
    EXPECT_TRUE(namesATimeOut(downloaded.error().message())) << downloaded.error().message();
}

} // namespace
} // namespace sonavell::app
