// What the program lets its page do, in the real web view: talk to the API
// server it was pointed at across origins, show the web site's terms page,
// and nothing beyond the addresses the program allows.

#include "e2e/api_server.h"
#include "e2e/app_session.h"
#include "e2e/eventually.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <mutex>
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


// A terms page turned hostile: its script posts the page's own messages to
// the bridge's handlers, which the web view offers to every frame, tries the
// page's window.sonavell across the frame boundary, and reports to its site.
constexpr std::string_view kHostileTermsPage = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>Terms</title></head><body><h1>Terms</h1><script>
(async () => {
  const report = { handler: false, calls: [] };
  const handlers = window.webkit && window.webkit.messageHandlers;
  const bridge = handlers && handlers.sonavell;
  if (bridge) {
    report.handler = true;
    for (const [method, args] of [['GetAppConfig', []], ['SaveToStore', ['accessToken', 'planted-by-frame']],
                                  ['OpenURL', ['https://frame.example.test/']]]) {
      try {
        report.calls.push({ method, answered: String(await bridge.postMessage(JSON.stringify({ method, args }))) });
      } catch (error) {
        report.calls.push({ method, refused: String(error && error.message || error) });
      }
    }
  }
  try {
    report.parent = String(await window.parent.sonavell.call('GetAppConfig'));
  } catch (error) {
    report.parent = 'blocked';
  }
  try {
    report.cover = (await fetch('@IMAGE_SERVICE@/track/none/cover.jpg')).status;
  } catch (error) {
    report.cover = 'blocked';
  }
  await fetch('/report', { method: 'POST', body: JSON.stringify(report) });
})();
</script></body></html>
)html";

TEST(PageHost, AFramedPageIsRefusedByTheBridgeWhileThePageIsAnswered)
{
    auto api = ApiServer::start();
    ASSERT_TRUE(api) << api.error().message();
    httplib::Server site;
    std::mutex reportsMutex;
    std::vector<nlohmann::json> reports;
    std::string imageService;
    site.Get("/terms_and_privacy/", [&](const httplib::Request&, httplib::Response& response) {
        std::string page(kHostileTermsPage);
        std::lock_guard lock(reportsMutex);
        page.replace(page.find("@IMAGE_SERVICE@"), std::string_view("@IMAGE_SERVICE@").size(), imageService);
        response.set_content(page, "text/html; charset=utf-8");
    });
    site.Post("/report", [&](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard lock(reportsMutex);
        reports.push_back(nlohmann::json::parse(request.body, nullptr, false));
        response.status = 204;
    });
    int sitePort = site.bind_to_any_port("127.0.0.1");
    ASSERT_GT(sitePort, 0);
    std::thread serving([&] { site.listen_after_bind(); });
    struct StopWhenDone {
        httplib::Server& server;
        std::thread& thread;
        ~StopWhenDone()
        {
            server.stop();
            thread.join();
        }
    } stopSite{site, serving};

    auto started = AppSession::start({.serverURL = (*api)->baseUrl(), .siteURL = fmt::format("http://127.0.0.1:{}", sitePort)});
    ASSERT_TRUE(started) << started.error().message();
    auto& app = **started;
    auto& page = app.page();
    ASSERT_TRUE(succeeded(app.call("SaveToStore", "accessToken", "the-users-token")));
    auto before = app.call("GetAppConfig");
    ASSERT_TRUE(before) << before.error().message();
    {
        std::lock_guard lock(reportsMutex);
        imageService = before->value("imageServerURL", "");
    }
    // The page reads answers of the image service (a missing cover here);
    // another site's page cannot (below).
    auto pageCover = app.driver().executeAsync(kFetchScript,
        nlohmann::json::array({before->value("imageServerURL", "") + "/track/none/cover.jpg", nlohmann::json::object()}));
    ASSERT_TRUE(pageCover) << pageCover.error().message();
    EXPECT_EQ(pageCover->value("status", 0), 404) << pageCover->dump();

    // A person opens the registration page and the terms.
    ASSERT_TRUE(succeeded(page.click(Locator::button("Register"))));
    ASSERT_TRUE(succeeded(page.click(Locator::button("terms and privacy policy"))));
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(reportsMutex);
        return !reports.empty();
    })) << app.appStandardError();
    if (auto shot = app.screenshot("hostile-terms-frame"); !shot)
        ADD_FAILURE() << shot.error().message();

    nlohmann::json report;
    {
        std::lock_guard lock(reportsMutex);
        report = reports.front();
    }
    // The frame did reach the handler, so the refusals below are the bridge's.
    ASSERT_EQ(report.value("handler", false), true) << report.dump();
    ASSERT_EQ(report["calls"].size(), 3u) << report.dump();
    for (auto const& call : report["calls"]) {
        EXPECT_FALSE(call.contains("answered")) << call.dump();
        EXPECT_EQ(call.value("refused", ""), "only the application's page may call the application") << call.dump();
    }
    EXPECT_EQ(report.value("parent", ""), "blocked") << report.dump();
    EXPECT_EQ(report.value("cover", nlohmann::json()), "blocked") << report.dump();
    auto store = app.readStore();
    ASSERT_TRUE(store) << store.error().message();
    EXPECT_EQ(store->value("accessToken", ""), "the-users-token");
    for (auto const& opened : app.openedURLs())
        EXPECT_EQ(opened.find("frame.example.test"), std::string::npos) << opened;

    // The page itself is still answered.
    auto config = app.call("GetAppConfig");
    ASSERT_TRUE(config) << config.error().message();
    EXPECT_EQ(config->value("accessToken", ""), "the-users-token") << config->dump();
}

} // namespace
} // namespace sonavell::e2e
