#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "service_fixture.h"
#include "services/local/auth_routes.h"
#include "services/local/image_routes.h"
#include "support/recording_shell.h"

using namespace sonavell;
using namespace sonavell::testing;

TEST(ImageRoutes, ServesKnownCoversAndAnswersNotFoundOtherwise)
{
    RecordingShell shell;
    std::vector<std::string> asked;
    RunningService running([&](httplib::Server& server) {
        localservices::setupImageRoutes(server, [&](const std::string& id) -> ErrorOr<std::vector<std::uint8_t>> {
            asked.push_back(id);
            if (id == "known")
                return std::vector<std::uint8_t>{0xff, 0xd8, 0xff, 0x00, 0x42};
            return fail("open " + id + ".zevra: no such file or directory");
        }, shell);
    });
    auto client = running.client();

    auto found = client.Get("/track/known/cover.jpg");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->status, 200);
    EXPECT_EQ(found->get_header_value("Content-Type"), "image/jpeg");
    EXPECT_EQ(found->body, std::string("\xff\xd8\xff\x00\x42", 5));

    for (auto const* path : {"/track/unknown/cover.jpg", "/track/../cover.jpg", "/track/%2E%2E/cover.jpg"}) {
        auto missing = client.Get(path);
        ASSERT_TRUE(missing) << path;
        EXPECT_EQ(missing->status, 404) << path;
    }
    auto missing = client.Get("/track/unknown/cover.jpg");
    EXPECT_EQ(missing->body, "{\"message\":\"Cover not found\"}\n");
    EXPECT_FALSE(shell.errorLines().empty());
    for (auto const& id : asked)
        EXPECT_NE(id, "..") << "a climbing id reached the lookup";
}

TEST(QueryEncoding, SortsKeysKeepsValueOrderAndEscapesComponents)
{
    std::multimap<std::string, std::string> parameters{{"state", "xyz"}, {"code", "abc"}};
    parameters.emplace("redirectUrl", "http://localhost:47679/auth/google/callback");
    EXPECT_EQ(localservices::encodeQuery(parameters),
        "code=abc&redirectUrl=http%3A%2F%2Flocalhost%3A47679%2Fauth%2Fgoogle%2Fcallback&state=xyz");

    std::multimap<std::string, std::string> repeated{{"b", "2"}, {"a", "x y"}, {"b", "1"}};
    EXPECT_EQ(localservices::encodeQuery(repeated), "a=x+y&b=2&b=1");
}

TEST(ProviderSignIn, RecognisesOnlyTheApiServersProviderPages)
{
    const std::string api = "http://localhost:1323";
    struct Case {
        std::string address;
        std::optional<std::string> provider;
    };
    const Case cases[] = {
        {api + "/auth/desktop/google?redirectUrl=http://localhost:47679/auth/google/callback", "google"},
        {api + "/auth/desktop/facebook", "facebook"},
        {api + "/auth/desktop/facebook?x=1", "facebook"},
        {api + "/auth/desktop/googlex", std::nullopt},
        {api + "/auth/desktop/google/callback?code=1", std::nullopt},
        {api + "/auth/desktop/twitter", std::nullopt},
        {api + "0/auth/desktop/google", std::nullopt},
        {"http://localhost:1323@evil.example/auth/desktop/google", std::nullopt},
        {"https://evil.example/auth/desktop/google", std::nullopt},
        {"https://example.test/", std::nullopt},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(localservices::providerSignInOf(c.address, api), c.provider);
    }
    EXPECT_EQ(localservices::providerSignInOf(api + "/auth/desktop/google", api + "/"), "google");
    EXPECT_EQ(localservices::providerSignInOf(api + "/auth/desktop/google", ""), std::nullopt);
}

TEST(ProviderSignIn, APendingSignInTakesOneCallbackWithItsStateWithinItsLifetime)
{
    auto now = std::chrono::steady_clock::time_point();
    localservices::PendingSignIn pending([&] { return now; });
    EXPECT_FALSE(pending.take("google", "")) << "nothing started";

    auto state = pending.start("google");
    EXPECT_EQ(state.size(), localservices::PendingSignIn::kStateBytes * 2);
    std::string foreign = state;
    foreign.front() = foreign.front() == 'a' ? 'b' : 'a';
    EXPECT_FALSE(pending.take("facebook", state)) << "another provider's callback";
    EXPECT_FALSE(pending.take("google", "")) << "no state";
    EXPECT_FALSE(pending.take("google", foreign)) << "a foreign state";
    EXPECT_FALSE(pending.take("google", state.substr(1))) << "part of the state";
    EXPECT_TRUE(pending.take("google", state)) << "refused callbacks leave the sign-in pending";
    EXPECT_FALSE(pending.take("google", state)) << "one callback ends it";

    // The button pressed twice: either sign-in may come back, and the first
    // to come back ends both.
    auto first = pending.start("facebook");
    auto second = pending.start("facebook");
    EXPECT_NE(first, second);
    EXPECT_TRUE(pending.take("facebook", first));
    EXPECT_FALSE(pending.take("facebook", second));

    auto timely = pending.start("facebook");
    now += localservices::PendingSignIn::kLifetime;
    EXPECT_TRUE(pending.take("facebook", timely)) << "still within its lifetime";
    auto late = pending.start("facebook");
    now += localservices::PendingSignIn::kLifetime + std::chrono::seconds(1);
    EXPECT_FALSE(pending.take("facebook", late)) << "expired";
}

TEST(ProviderSignIn, TheStateJoinsTheProviderAddressQuery)
{
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"http://api.test/auth/desktop/facebook", "http://api.test/auth/desktop/facebook?state=5e"},
        {"http://api.test/auth/desktop/google?redirectUrl=http://localhost:47679/auth/google/callback",
            "http://api.test/auth/desktop/google?redirectUrl=http://localhost:47679/auth/google/callback&state=5e"},
        {"http://api.test/auth/desktop/google#top", "http://api.test/auth/desktop/google?state=5e#top"},
    };
    for (auto const& [address, expected] : cases)
        EXPECT_EQ(localservices::withSignInState(address, "5e"), expected);
}

class AuthRoutesTest : public ::testing::Test {
protected:
    // A stand-in API server that records what it was asked and answers with
    // the configured status and body.
    void startApiServer(int status, std::string body)
    {
        api.Get(R"(/auth/desktop/(\w+)/callback)", [this, status, body](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard lock(mutex);
            forwardedTargets.push_back(request.target);
            response.status = status;
            response.set_content(body, "application/json");
        });
        apiPort = api.bind_to_any_port("127.0.0.1");
        apiThread = std::thread([this] { api.listen_after_bind(); });
        while (!api.is_running())
            std::this_thread::yield();
    }
    void TearDown() override
    {
        api.stop();
        if (apiThread.joinable())
            apiThread.join();
    }

    localservices::AuthRouteOptions options(std::string apiURL)
    {
        // The recording shell counts the window's hides and shows and records
        // each hand-over as an event named after the provider.
        return {.apiServerURL = [apiURL] { return apiURL; }, .authPort = [] { return std::string("47679"); },
            .hideWindow = [this] { shell.hideWindow(); }, .showWindow = [this] { shell.showWindow(); },
            .signedIn = [this](const std::string& provider, const std::string& answer) { shell.emitEvent(provider, answer); },
            .pendingSignIn = &pending, .forwardTimeout = std::chrono::seconds(10)};
    }

    std::size_t forwardCount()
    {
        std::lock_guard lock(mutex);
        return forwardedTargets.size();
    }

    RecordingShell shell;
    localservices::PendingSignIn pending;
    httplib::Server api;
    int apiPort = 0;
    std::thread apiThread;
    std::mutex mutex;
    std::vector<std::string> forwardedTargets;
};

TEST_F(AuthRoutesTest, ForwardsTheExactQueryOfAPendingSignInAndHandsTheResultOn)
{
    const std::string user = "{\"accessToken\":\"t1\",\"firstName\":\"Ann\",\"lastName\":\"Lee\"}";
    startApiServer(200, user);
    RunningService running([&](httplib::Server& server) {
        localservices::setupAuthRoutes(server, options(fmt::format("http://127.0.0.1:{}", apiPort)));
    });
    auto state = pending.start("google");
    auto reply = running.client().Get("/auth/google/callback?code=abc&state=" + state);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->body, "Login successful, you can close this page and go back to the application!");

    {
        std::lock_guard lock(mutex);
        ASSERT_EQ(forwardedTargets.size(), 1u);
        EXPECT_EQ(forwardedTargets[0],
            "/auth/desktop/google/callback?code=abc&redirectUrl=http%3A%2F%2Flocalhost%3A47679%2Fauth%2Fgoogle%2Fcallback&state="
                + state);
    }
    auto events = shell.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "google");
    EXPECT_EQ(events[0].value, nlohmann::json(user));
    EXPECT_EQ(shell.hides(), 1);
    EXPECT_EQ(shell.shows(), 1);

    // A second callback (a forged one, or the same page reloaded) finds no
    // sign-in waiting.
    auto again = running.client().Get("/auth/google/callback?code=attacker&state=" + state);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 403);
    EXPECT_EQ(forwardCount(), 1u);
    EXPECT_EQ(shell.events().size(), 1u);
}

TEST_F(AuthRoutesTest, RefusesCallbacksWithoutAPendingSignInsStateAndKeepsTheSignIn)
{
    startApiServer(200, "{\"accessToken\":\"attacker-token\"}");
    RunningService running([&](httplib::Server& server) {
        localservices::setupAuthRoutes(server, options(fmt::format("http://127.0.0.1:{}", apiPort)));
    });
    auto client = running.client();
    auto forged = client.Get("/auth/google/callback?code=attacker");
    ASSERT_TRUE(forged);
    EXPECT_EQ(forged->status, 403);
    auto facebook = pending.start("facebook");
    auto google = pending.start("google");
    // While the user's own sign-ins are pending, a web site fires callbacks
    // it can make: no state, a state of its own, another provider's state,
    // the right state beside another.
    for (auto const& query : {std::string("code=attacker"), std::string("code=attacker&state=") + std::string(google.size(), 'a'),
             "code=attacker&state=" + facebook, "code=attacker&state=" + google + "&state=" + facebook}) {
        SCOPED_TRACE(query);
        auto refused = client.Get("/auth/google/callback?" + query);
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, 403);
    }
    EXPECT_EQ(forwardCount(), 0u);
    EXPECT_TRUE(shell.events().empty());
    EXPECT_EQ(shell.hides(), 0) << "a refused callback leaves the window alone";

    // None of them used up the user's sign-in.
    auto own = client.Get("/auth/google/callback?code=mine&state=" + google);
    ASSERT_TRUE(own);
    EXPECT_EQ(own->status, 200);
    EXPECT_EQ(forwardCount(), 1u);
    EXPECT_EQ(shell.events().size(), 1u);
}

TEST_F(AuthRoutesTest, ARefusedCodeGivesAFailurePageAndNoEvent)
{
    startApiServer(401, "{\"error\":\"bad code\"}");
    RunningService running([&](httplib::Server& server) {
        localservices::setupAuthRoutes(server, options(fmt::format("http://127.0.0.1:{}", apiPort)));
    });
    auto state = pending.start("facebook");
    auto reply = running.client().Get("/auth/facebook/callback?code=expired&state=" + state);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 502);
    EXPECT_EQ(reply->body, "Login failed, please return to the application and try again");
    EXPECT_EQ(forwardCount(), 1u);
    EXPECT_TRUE(shell.events().empty());
    EXPECT_EQ(shell.hides(), 1);
    EXPECT_EQ(shell.shows(), 1);
}

TEST_F(AuthRoutesTest, AnUnreachableApiServerFailsTheForwardAndShowsTheWindowAgain)
{
    int closedPort = freeLoopbackPort();
    RunningService running([&](httplib::Server& server) {
        localservices::setupAuthRoutes(server, options(fmt::format("http://127.0.0.1:{}", closedPort)));
    });
    auto state = pending.start("facebook");
    auto reply = running.client().Get("/auth/facebook/callback?code=abc&state=" + state);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 500);
    EXPECT_EQ(reply->body, "Failed to forward request");
    EXPECT_TRUE(shell.events().empty());
    EXPECT_EQ(shell.hides(), 1);
    EXPECT_EQ(shell.shows(), 1);
}
