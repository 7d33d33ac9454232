// What the program lets its page do, in the real web view: talk to the API
// server it was pointed at across origins, show the web site's terms page,
// and nothing beyond the addresses the program allows.

#include "e2e/api_server.h"
#include "e2e/app_session.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <thread>

#include <fmt/format.h>

namespace sonavell::e2e {
namespace {

// Answers {status} or {failed}, from inside the page.
constexpr std::string_view kFetchScript = R"JS(
const [url, options, done] = arguments;
fetch(url, options).then(
  async (response) => done({ status: response.status, body: await response.text() }),
  (error) => done({ failed: String(error) }));
)JS";

// Answers once a frame of the address has loaded, from inside the page.
constexpr std::string_view kFrameScript = R"JS(
const [url, done] = arguments;
const frame = document.createElement('iframe');
frame.addEventListener('load', () => { frame.remove(); done('loaded'); });
frame.src = url;
document.body.appendChild(frame);
)JS";

TEST(PageHost, ThePageReachesTheServerItWasPointedAtAndNothingElse)
{
    auto api = ApiServer::start();
    ASSERT_TRUE(api) << api.error().message();
    auto started = AppSession::start({.serverURL = (*api)->baseUrl()});
    ASSERT_TRUE(started) << started.error().message();
    auto& app = **started;

    auto config = app.call("GetAppConfig");
    ASSERT_TRUE(config) << config.error().message();
    EXPECT_EQ(config->value("serverURL", ""), (*api)->baseUrl());
    auto termsURL = config->value("termsURL", "");
    ASSERT_TRUE(termsURL.starts_with("http")) << config->dump();

    auto account = (*api)->registerUser("host@example.test", "correct-horse");
    ASSERT_TRUE(account) << account.error().message();
    auto token = account->value("accessToken", "");

    // A JSON request with a bearer token needs a pre-flight: both must pass.
    auto& driver = app.driver();
    auto profile = driver.executeAsync(kFetchScript, nlohmann::json::array({(*api)->baseUrl() + "/api/user",
        {{"headers", {{"Authorization", "Bearer " + token}, {"Content-Type", "application/json"}}}}}));
    ASSERT_TRUE(profile) << profile.error().message();
    ASSERT_EQ(profile->value("status", 0), 200) << profile->dump();
    EXPECT_EQ(nlohmann::json::parse(profile->value("body", "{}")).value("email", ""), "host@example.test");
    EXPECT_EQ((*api)->countRequests("OPTIONS", "/api/user"), 1u);

    // Addresses outside the policy are refused before any request leaves: a
    // server on another loopback address hears nothing.
    httplib::Server outside;
    std::atomic<int> heard = 0;
    outside.set_pre_routing_handler([&](const httplib::Request&, httplib::Response& response) {
        ++heard;
        response.set_header("Access-Control-Allow-Origin", "*");
        response.set_header("Access-Control-Allow-Headers", "*");
        return httplib::Server::HandlerResponse::Unhandled;
    });
    int outsidePort = outside.bind_to_any_port("127.0.0.2");
    ASSERT_GT(outsidePort, 0);
    std::thread serving([&] { outside.listen_after_bind(); });
    while (!outside.is_running())
        std::this_thread::yield();
    auto elsewhere = driver.executeAsync(kFetchScript,
        nlohmann::json::array({fmt::format("http://127.0.0.2:{}/api/user", outsidePort), nlohmann::json::object()}));
    outside.stop();
    serving.join();
    ASSERT_TRUE(elsewhere) << elsewhere.error().message();
    EXPECT_TRUE(elsewhere->contains("failed")) << elsewhere->dump();
    EXPECT_EQ(heard, 0);

    // The development build's web site is the development server, which has a terms page.
    EXPECT_EQ(termsURL, (*api)->baseUrl());
    auto terms = driver.executeAsync(kFrameScript, nlohmann::json::array({termsURL + "/terms_and_privacy/"}));
    ASSERT_TRUE(terms) << terms.error().message();
    EXPECT_EQ(*terms, "loaded");
    EXPECT_EQ((*api)->countRequests("GET", "/terms_and_privacy/"), 1u);
}

} // namespace
} // namespace sonavell::e2e
