// The GTK shell under a private X server: a small page served from the
// embedded table drives the bridge (answers, error texts, overlapping calls,
// events with and without a value, unsubscribing) and reports back.

#include "platform/shell/shell.h"
#include "support/xvfb.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <numeric>
#include <optional>
#include <string>
#include <thread>

namespace sonavell::platform {
namespace {

using namespace std::chrono_literals;

constexpr auto kPageDeadline = 90s;
constexpr int kBurstEvents = 40;

std::span<const std::byte> bytesOf(std::string_view text) { return std::as_bytes(std::span(text.data(), text.size())); }

constexpr std::string_view kIndex = R"(<!doctype html><html><head><title>t</title><script src="js/page.js"></script></head><body></body></html>)";

constexpr std::string_view kScript = R"JS(
const bridge = window.sonavell;
const report = (name, value) => bridge.call('Report', name, value === undefined ? null : value);
(async () => {
  try {
    await report('echo', await bridge.call('Echo', 7, 'seven', { list: [1, 2] }));
    try {
      await bridge.call('Fail');
      await report('fail', 'resolved');
    } catch (error) {
      await report('fail', error instanceof Error ? error.message : 'not an Error');
    }
    try {
      await bridge.call('NoSuchMethod');
    } catch (error) {
      await report('unknown', error.message);
    }
    // Slow waits in the back end until Fast has run: only overlapping calls finish.
    await report('overlap', await Promise.all([bridge.call('Slow'), bridge.call('Fast')]));
    const missing = await fetch('missing.js').then((response) => response.status, () => 'failed');
    await report('missing', missing);
    const seen = [];
    const stop = bridge.on('ping', (value) => {
      seen.push(value === undefined ? 'no value' : value);
      if (seen.length === 2) stop();
    });
    // Events that come in a burst arrive in their order, a few scripts for
    // them all: the microtask after each script counts the scripts.
    const burst = { values: [], scripts: 0 };
    let counting = false;
    bridge.on('burst', (value) => {
      burst.values.push(value.n);
      if (counting) return;
      counting = true;
      burst.scripts += 1;
      queueMicrotask(() => { counting = false; });
    });
    bridge.on('pong', async () => {
      await report('burst', burst);
      await report('events', seen);
    });
    await bridge.call('EmitEvents');
  } catch (error) {
    await report('error', String(error));
  }
})();
)JS";

class PageReports {
public:
    void add(const std::string& name, nlohmann::json value)
    {
        std::lock_guard lock(m_mutex);
        m_reports[name] = std::move(value);
        m_changed.notify_all();
    }
    bool has(const std::string& name) const
    {
        std::lock_guard lock(m_mutex);
        return m_reports.contains(name);
    }
    std::map<std::string, nlohmann::json> all() const
    {
        std::lock_guard lock(m_mutex);
        return m_reports;
    }
    bool waitFor(const std::function<bool()>& ready, std::chrono::seconds timeout)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] {
            lock.unlock();
            bool done = ready();
            lock.lock();
            return done;
        });
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<std::string, nlohmann::json> m_reports;
};

// Whether a window with this exact title is mapped on the current display.
bool windowVisible(const std::string& title)
{
    auto command = fmt::format("xdotool search --onlyvisible --name '^{}$' 2>/dev/null", title);
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return false;
    char buffer[64];
    bool found = std::fgets(buffer, sizeof(buffer), pipe) != nullptr;
    ::pclose(pipe);
    return found;
}

bool waitForVisibility(const std::string& title, bool visible)
{
    auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (windowVisible(title) == visible)
            return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

TEST(GtkShell, ServesThePageAndCarriesCallsAndEventsBothWays)
{
    sonavell::testing::Xvfb xvfb;
    ASSERT_TRUE(xvfb.ok());
    ::setenv("DISPLAY", xvfb.display().c_str(), 1);

    const PageAsset page[] = {{"index.html", bytesOf(kIndex)}, {"js/page.js", bytesOf(kScript)}};
    PageReports reports;
    std::mutex fastMutex;
    std::condition_variable fastRan;
    bool fastDone = false;
    Shell* shellForEvents = nullptr;

    ShellSetup setup;
    setup.window = {"Shell Test", 640, 480, Frame::None, Resizing::Allowed, {27, 38, 54, 255}};
    setup.page = page;
    setup.dispatch = [&](std::string_view method, const nlohmann::json& arguments) -> ErrorOr<nlohmann::json> {
        if (method == "Report") {
            reports.add(arguments.at(0).get<std::string>(), arguments.at(1));
            return nlohmann::json(nullptr);
        }
        if (method == "Echo")
            return arguments;
        if (method == "Fail")
            return fail("Unauthorized");
        if (method == "Fast") {
            std::lock_guard lock(fastMutex);
            fastDone = true;
            fastRan.notify_all();
            return nlohmann::json("fast");
        }
        if (method == "Slow") {
            std::unique_lock lock(fastMutex);
            bool overlapped = fastRan.wait_for(lock, 30s, [&] { return fastDone; });
            return nlohmann::json(overlapped ? "slow after fast" : "calls were serialised");
        }
        if (method == "EmitEvents") {
            shellForEvents->emitEvent("ping", nlohmann::json{{"n", 1}});
            shellForEvents->emitEvent("ping");
            shellForEvents->emitEvent("ping", nlohmann::json{{"n", 3}});
            for (int n = 0; n < kBurstEvents; ++n)
                shellForEvents->emitEvent("burst", nlohmann::json{{"n", n}});
            shellForEvents->emitEvent("pong");
            return nlohmann::json(nullptr);
        }
        return failf("unknown method {}", method);
    };
    std::vector<ScreenSize> screensSeen;
    bool hidden = false;
    bool shownAgain = false;
    setup.onStartup = [&](Shell& shell) {
        if (auto screens = shell.screens())
            screensSeen = *screens;
        reports.waitFor([&] { return reports.has("events") || reports.has("error"); }, kPageDeadline);
        if (waitForVisibility("Shell Test", true)) {
            shell.hideWindow();
            hidden = waitForVisibility("Shell Test", false);
            shell.showWindow();
            shownAgain = waitForVisibility("Shell Test", true);
        }
        shell.quit();
    };

    auto shell = Shell::create(std::move(setup));
    ASSERT_TRUE(shell) << shell.error().message();
    shellForEvents = shell->get();
    auto ran = (*shell)->run();
    ASSERT_TRUE(ran) << ran.error().message();

    auto got = reports.all();
    ASSERT_FALSE(got.contains("error")) << got["error"];
    ASSERT_TRUE(got.contains("events")) << "the page did not finish";
    EXPECT_EQ(got["echo"], nlohmann::json::parse(R"([7, "seven", {"list": [1, 2]}])"));
    EXPECT_EQ(got["fail"], "Unauthorized");
    EXPECT_EQ(got["unknown"], "unknown method NoSuchMethod");
    EXPECT_EQ(got["overlap"], nlohmann::json({"slow after fast", "fast"}));
    EXPECT_EQ(got["missing"], "failed");
    EXPECT_EQ(got["events"], nlohmann::json::parse(R"([{"n": 1}, "no value"])"));
    std::vector<int> inOrder(kBurstEvents);
    std::iota(inOrder.begin(), inOrder.end(), 0);
    EXPECT_EQ(got["burst"]["values"], nlohmann::json(inOrder));
    // The first event may go on its own, the rest wait for the next delivery.
    EXPECT_LE(got["burst"]["scripts"].get<int>(), 3) << got["burst"];
    EXPECT_TRUE(hidden);
    EXPECT_TRUE(shownAgain);
    ASSERT_EQ(screensSeen.size(), 1u);
    EXPECT_EQ(screensSeen[0].width, 1920);
    EXPECT_EQ(screensSeen[0].height, 1080);
}

// A page under a policy that allows one API server: its requests with a
// bearer token reach that server across origins (pre-flight included), while
// inline scripts, eval and requests to any other address are refused.
constexpr std::string_view kPolicyIndex = R"(<!doctype html><html><head><title>p</title><script src="policy.js"></script><script>window.inlineRan = true;</script></head><body></body></html>)";

constexpr std::string_view kPolicyScript = R"JS(
const bridge = window.sonavell;
const violations = [];
document.addEventListener('securitypolicyviolation', (event) => violations.push(event.violatedDirective.split(' ')[0]));
window.addEventListener('load', async () => {
  const result = { inline: window.inlineRan === true };
  try { eval('1'); result.eval = 'ran'; } catch (error) { result.eval = error.name; }
  try {
    const answer = await fetch(window.apiServer + '/api/user', { method: 'PUT', headers: { Authorization: 'Bearer t0k', 'Content-Type': 'application/json' }, body: '{}' });
    result.allowed = { status: answer.status, body: await answer.text() };
  } catch (error) { result.allowed = 'failed: ' + error; }
  result.other = await fetch('http://127.0.0.1:9/x').then(() => 'reached', () => 'refused');
  // Violation reports are queued as tasks; wait for all three, not for a fixed time.
  for (let tries = 0; violations.length < 3 && tries < 100; ++tries) await new Promise((resolve) => setTimeout(resolve, 20));
  result.violations = violations.sort();
  result.origin = location.origin;
  result.secure = window.isSecureContext;
  await bridge.call('Report', 'policy', result);
});
)JS";

TEST(GtkShell, PolicyLetsThePageReachItsServerAcrossOriginsAndRefusesTheRest)
{
    sonavell::testing::Xvfb xvfb;
    ASSERT_TRUE(xvfb.ok());
    ::setenv("DISPLAY", xvfb.display().c_str(), 1);

    httplib::Server api;
    std::mutex seenMutex;
    std::vector<std::string> seen;
    api.Options("/api/user", [&](const httplib::Request& request, httplib::Response& response) {
        {
            std::lock_guard lock(seenMutex);
            seen.push_back("OPTIONS " + request.get_header_value("Access-Control-Request-Headers"));
        }
        response.status = 204;
        response.set_header("Access-Control-Allow-Origin", "*");
        response.set_header("Access-Control-Allow-Methods", "GET, PUT");
        response.set_header("Access-Control-Allow-Headers", "Authorization, Content-Type");
    });
    api.Put("/api/user", [&](const httplib::Request& request, httplib::Response& response) {
        {
            std::lock_guard lock(seenMutex);
            seen.push_back("PUT from " + request.get_header_value("Origin"));
        }
        response.set_header("Access-Control-Allow-Origin", "*");
        response.set_content(request.get_header_value("Authorization"), "text/plain");
    });
    int port = api.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread serving([&] { api.listen_after_bind(); });
    while (!api.is_running())
        std::this_thread::yield();
    auto serverURL = fmt::format("http://127.0.0.1:{}", port);
    // The page learns the address from a file of its own, as it would from the back end.
    auto addressScript = fmt::format("window.apiServer = '{}';", serverURL);
    std::string index(kPolicyIndex);
    index.replace(index.find("<script src=\"policy.js\">"), 0, "<script src=\"address.js\"></script>");

    const PageAsset page[] = {{"index.html", bytesOf(index)}, {"policy.js", bytesOf(kPolicyScript)}, {"address.js", bytesOf(addressScript)}};
    PageReports reports;
    ShellSetup setup;
    setup.window = {"Policy Test", 320, 240, Frame::None, Resizing::Allowed, {0, 0, 0, 255}};
    setup.page = page;
    setup.contentSecurityPolicy = fmt::format("default-src 'none'; script-src 'self'; connect-src {}", serverURL);
    setup.dispatch = [&](std::string_view method, const nlohmann::json& arguments) -> ErrorOr<nlohmann::json> {
        if (method != "Report")
            return failf("unknown method {}", method);
        reports.add(arguments.at(0).get<std::string>(), arguments.at(1));
        return nlohmann::json(nullptr);
    };
    setup.onStartup = [&](Shell& shell) {
        reports.waitFor([&] { return reports.has("policy"); }, kPageDeadline);
        shell.quit();
    };
    auto shell = Shell::create(std::move(setup));
    ASSERT_TRUE(shell) << shell.error().message();
    auto ran = (*shell)->run();
    api.stop();
    serving.join();
    ASSERT_TRUE(ran) << ran.error().message();

    auto got = reports.all();
    ASSERT_TRUE(got.contains("policy")) << "the page did not report";
    auto const& policy = got["policy"];
    EXPECT_EQ(policy["origin"], "app://localhost");
    EXPECT_EQ(policy["secure"], true);
    EXPECT_EQ(policy["inline"], false);
    EXPECT_EQ(policy["eval"], "EvalError");
    EXPECT_EQ(policy["allowed"], (nlohmann::json{{"status", 200}, {"body", "Bearer t0k"}})) << policy.dump();
    EXPECT_EQ(policy["other"], "refused");
    EXPECT_EQ(policy["violations"], nlohmann::json({"connect-src", "script-src", "script-src-elem"})) << policy.dump();
    std::lock_guard lock(seenMutex);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].substr(0, 8), "OPTIONS ");
    EXPECT_NE(seen[0].find("authorization"), std::string::npos) << seen[0];
    EXPECT_EQ(seen[1], "PUT from app://localhost");
}

// A page that sends the whole window to another site (as a link in a framed
// page could): the window stays on the embedded page, which keeps working,
// and the other site never runs with the bridge.
constexpr std::string_view kLeavingScript = R"JS(
const bridge = window.sonavell;
bridge.on('check', () => bridge.call('Report', 'stayed', location.href));
bridge.call('Report', 'ready', location.href).then(() => { location.href = window.otherSite + '/other.html'; });
)JS";

constexpr std::string_view kOtherPage = R"(<!doctype html><html><body><script>
const outcome = window.sonavell
  ? window.sonavell.call('Report', 'other', 'reached').then(() => 'answered', (error) => 'refused: ' + error.message)
  : Promise.resolve('no bridge');
outcome.then((text) => fetch('/outcome?text=' + encodeURIComponent(text)));
</script></body></html>)";

TEST(GtkShell, StaysOnItsOwnPageAndServesTheBridgeToNoOtherSite)
{
    sonavell::testing::Xvfb xvfb;
    ASSERT_TRUE(xvfb.ok());
    ::setenv("DISPLAY", xvfb.display().c_str(), 1);

    httplib::Server other;
    std::mutex seenMutex;
    std::condition_variable seenChanged;
    std::vector<std::string> seen;
    auto record = [&](std::string line) {
        std::lock_guard lock(seenMutex);
        seen.push_back(std::move(line));
        seenChanged.notify_all();
    };
    other.Get("/other.html", [&](const httplib::Request&, httplib::Response& response) {
        record("page");
        response.set_content(std::string(kOtherPage), "text/html");
    });
    other.Get("/outcome", [&](const httplib::Request& request, httplib::Response&) { record("outcome " + request.get_param_value("text")); });
    int port = other.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread serving([&] { other.listen_after_bind(); });
    while (!other.is_running())
        std::this_thread::yield();
    auto addressScript = fmt::format("window.otherSite = 'http://127.0.0.1:{}';", port);
    constexpr std::string_view kIndexWithAddress = R"(<!doctype html><html><head><script src="address.js"></script><script src="leave.js"></script></head><body></body></html>)";

    const PageAsset page[] = {{"index.html", bytesOf(kIndexWithAddress)}, {"address.js", bytesOf(addressScript)}, {"leave.js", bytesOf(kLeavingScript)}};
    PageReports reports;
    ShellSetup setup;
    setup.window = {"Leaving Test", 320, 240, Frame::None, Resizing::Allowed, {0, 0, 0, 255}};
    setup.page = page;
    setup.dispatch = [&](std::string_view method, const nlohmann::json& arguments) -> ErrorOr<nlohmann::json> {
        if (method != "Report")
            return failf("unknown method {}", method);
        reports.add(arguments.at(0).get<std::string>(), arguments.at(1));
        return nlohmann::json(nullptr);
    };
    bool otherSiteAsked = false;
    setup.onStartup = [&](Shell& shell) {
        {
            // The window has tried to leave once the other site is asked for its
            // page. Had it left, that page would report within moments; give it
            // that chance before asking the embedded page whether it is still shown.
            std::unique_lock lock(seenMutex);
            otherSiteAsked = seenChanged.wait_for(lock, kPageDeadline, [&] { return !seen.empty(); });
            seenChanged.wait_for(lock, 5s, [&] { return seen.size() > 1; });
        }
        for (auto until = std::chrono::steady_clock::now() + 20s; !reports.has("stayed") && std::chrono::steady_clock::now() < until;) {
            shell.emitEvent("check");
            reports.waitFor([&] { return reports.has("stayed"); }, 1s);
        }
        shell.quit();
    };
    auto shell = Shell::create(std::move(setup));
    ASSERT_TRUE(shell) << shell.error().message();
    auto ran = (*shell)->run();
    other.stop();
    serving.join();
    ASSERT_TRUE(ran) << ran.error().message();

    auto got = reports.all();
    EXPECT_TRUE(otherSiteAsked);
    EXPECT_EQ(got["ready"], "app://localhost/index.html");
    EXPECT_EQ(got["stayed"], "app://localhost/index.html");
    EXPECT_FALSE(got.contains("other"));
    std::lock_guard lock(seenMutex);
    for (auto const& line : seen)
        EXPECT_FALSE(line.starts_with("outcome answered")) << line;
}

// A page framed by the embedded page (as the terms page is) is offered the
// message handlers like every frame; posting the page's own messages to
// them gets it nothing, while the embedded page is answered.
constexpr std::string_view kFramingScript = R"JS(
const frame = document.createElement('iframe');
frame.src = window.otherSite + '/framed.html';
document.body.appendChild(frame);
window.sonavell.call('Report', 'own', 'answered');
)JS";

constexpr std::string_view kFramedPage = R"(<!doctype html><html><body><script>
const handlers = window.webkit && window.webkit.messageHandlers;
const outcome = handlers && handlers.sonavell
  ? handlers.sonavell.postMessage(JSON.stringify({ method: 'Report', args: ['framed', 'reached'] }))
      .then(() => 'answered', (error) => 'refused: ' + (error && error.message || error))
  : Promise.resolve('no handler');
if (handlers && handlers.sonavellDrag) handlers.sonavellDrag.postMessage('');
outcome.then((text) => fetch('/outcome?text=' + encodeURIComponent(text)));
</script></body></html>)";

TEST(GtkShell, AnswersTheBridgeOnlyForItsOwnPageNotForAFramedOne)
{
    sonavell::testing::Xvfb xvfb;
    ASSERT_TRUE(xvfb.ok());
    ::setenv("DISPLAY", xvfb.display().c_str(), 1);

    httplib::Server other;
    std::mutex outcomeMutex;
    std::condition_variable outcomeArrived;
    std::optional<std::string> outcome;
    other.Get("/framed.html", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(std::string(kFramedPage), "text/html");
    });
    other.Get("/outcome", [&](const httplib::Request& request, httplib::Response&) {
        std::lock_guard lock(outcomeMutex);
        outcome = request.get_param_value("text");
        outcomeArrived.notify_all();
    });
    int port = other.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread serving([&] { other.listen_after_bind(); });
    while (!other.is_running())
        std::this_thread::yield();
    auto addressScript = fmt::format("window.otherSite = 'http://127.0.0.1:{}';", port);
    constexpr std::string_view kIndexWithFrame = R"(<!doctype html><html><head><script src="address.js"></script></head><body><script src="frame.js"></script></body></html>)";

    const PageAsset page[] = {{"index.html", bytesOf(kIndexWithFrame)}, {"address.js", bytesOf(addressScript)}, {"frame.js", bytesOf(kFramingScript)}};
    PageReports reports;
    ShellSetup setup;
    setup.window = {"Framing Test", 320, 240, Frame::None, Resizing::Allowed, {0, 0, 0, 255}};
    setup.page = page;
    setup.dispatch = [&](std::string_view method, const nlohmann::json& arguments) -> ErrorOr<nlohmann::json> {
        if (method != "Report")
            return failf("unknown method {}", method);
        reports.add(arguments.at(0).get<std::string>(), arguments.at(1));
        return nlohmann::json(nullptr);
    };
    setup.onStartup = [&](Shell& shell) {
        reports.waitFor([&] { return reports.has("own"); }, kPageDeadline);
        std::unique_lock lock(outcomeMutex);
        outcomeArrived.wait_for(lock, kPageDeadline, [&] { return outcome.has_value(); });
        shell.quit();
    };
    auto shell = Shell::create(std::move(setup));
    ASSERT_TRUE(shell) << shell.error().message();
    auto ran = (*shell)->run();
    other.stop();
    serving.join();
    ASSERT_TRUE(ran) << ran.error().message();

    auto got = reports.all();
    EXPECT_EQ(got["own"], "answered");
    EXPECT_FALSE(got.contains("framed"));
    std::lock_guard lock(outcomeMutex);
    EXPECT_EQ(outcome, std::optional<std::string>("refused: only the application's page may call the application"));
}

TEST(GtkShell, RefusesAPageWithoutIndex)
{
    sonavell::testing::Xvfb xvfb;
    ASSERT_TRUE(xvfb.ok());
    ::setenv("DISPLAY", xvfb.display().c_str(), 1);
    const PageAsset page[] = {{"main.js", bytesOf(kScript)}};
    ShellSetup setup;
    setup.page = page;
    auto shell = Shell::create(std::move(setup));
    ASSERT_FALSE(shell);
    EXPECT_EQ(shell.error().message(), "the page has no index.html");
}

} // namespace
} // namespace sonavell::platform
