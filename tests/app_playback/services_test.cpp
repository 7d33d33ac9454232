// The App's local services as start-up runs them: ports on the loopback
// interface, ticks reaching the tracker, covers from the data folder and
// plug-ins served by the SDK service.

#include "app_fixture.h"
#include "app/localservices/local_services.h"
#include "services/local/port_finder.h"
#include "support/listening.h"

#include <fstream>

#include <fmt/format.h>

namespace sonavell::testing {
namespace {

using nlohmann::json;

class ServicesTest : public AppHarness { };

TEST_F(ServicesTest, ServicesSkipABusyPortAndListenOnLoopbackOnly)
{
    // A range whose second port was free a moment ago too: ephemeral ports of
    // other processes may otherwise hold it.
    auto ports = app->services().ports();
    for (int attempt = 0; attempt < 100 && !localservices::findOpenPort(ports.image.first + 1, ports.image.first + 1); ++attempt)
        ports.image = freeRange(20);
    app->services().setPorts(ports);
    auto image = ports.image;
    httplib::Server squatter;
    ASSERT_TRUE(squatter.bind_to_port("127.0.0.1", image.first));
    startApp();

    ASSERT_TRUE(eventually([&] { return config::GetImageServerPort() == std::to_string(image.first + 1); }))
        << config::GetImageServerPort();
    EXPECT_EQ(config::Get().ImageServiceURL, fmt::format("http://localhost:{}", image.first + 1));
    // The port records are the process's: wait for this App's own.
    auto auth = app->services().ports().auth;
    ASSERT_TRUE(eventually([&] { return config::GetAuthServerPort() == std::to_string(auth.first); }));

    for (auto const& port : {config::GetImageServerPort(), config::GetAuthServerPort(), config::GetSDKServerPort()}) {
        SCOPED_TRACE(port);
        ASSERT_TRUE(eventually([&] { return !listeningAddresses(std::stoi(port)).empty(); }));
        EXPECT_EQ(listeningAddresses(std::stoi(port)), std::vector<std::string>{"0100007F"});
    }
}

TEST_F(ServicesTest, TicksCountInTheTrackerOnlyWhileSdkInputIsOn)
{
    startApp();
    auto client = sdkClient();
    auto& accumulator = app->playback().tracker()->Accumulator();

    struct Case {
        const char* amount;
        int status;
        json body;
    };
    const Case cases[] = {
        {"abc", 400, {{"message", "Invalid amount parameter"}}},
        {"1.5", 400, {{"message", "Invalid amount parameter"}}},
        {"-3", 200, {{"message", "Received tick amount: -3"}, {"status", "success"}}},
        {"+7", 200, {{"message", "Received tick amount: 7"}, {"status", "success"}}},
        {"007", 200, {{"message", "Received tick amount: 7"}, {"status", "success"}}},
    };
    // Switched off: every amount gets its answer and none counts.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.amount);
        auto reply = client.Get(fmt::format("/sdk/tick/{}", c.amount));
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, c.status);
        EXPECT_EQ(json::parse(reply->body), c.body);
    }
    call("SetSDKInputEnabled", json::array({true}));
    for (auto const& c : cases)
        ASSERT_TRUE(client.Get(fmt::format("/sdk/tick/{}", c.amount)));
    // One processor takes the values in order: once the sum of the switched-on
    // amounts (-3 + 7 + 7) is there, the switched-off ones were dropped.
    EXPECT_TRUE(eventually([&] { return accumulator.peek() == 11; })) << accumulator.peek();

    auto preflight = client.Options("/sdk/tick/1", {{"Origin", "http://example.test"}, {"Access-Control-Request-Method", "GET"}});
    ASSERT_TRUE(preflight);
    EXPECT_LT(preflight->status, 300);
    EXPECT_EQ(preflight->get_header_value("Access-Control-Allow-Origin"), "*");
    EXPECT_EQ(accumulator.peek(), 11);
}

TEST_F(ServicesTest, CoversComeFromThePackagesInTheDataFolder)
{
    auto fixture = package("t1");
    ASSERT_FALSE(fixture.cover.empty());
    startApp();
    httplib::Client client("127.0.0.1", std::stoi(config::GetImageServerPort()));
    ASSERT_TRUE(eventually([&] { return bool(client.Get("/track/t1/cover.jpg")); }));

    auto found = client.Get("/track/t1/cover.jpg");
    EXPECT_EQ(found->status, 200);
    EXPECT_EQ(found->get_header_value("Content-Type"), "image/jpeg");
    EXPECT_EQ(found->body, std::string(fixture.cover.begin(), fixture.cover.end()));

    for (auto path : {"/track/unknown/cover.jpg", "/track/..%2Fdata%2Ft1/cover.jpg", "/track/%2E%2E/cover.jpg"}) {
        SCOPED_TRACE(path);
        auto missing = client.Get(path);
        ASSERT_TRUE(missing);
        EXPECT_EQ(missing->status, 404);
        if (missing->status == 404 && std::string_view(path).starts_with("/track/unknown"))
            EXPECT_EQ(missing->body, "{\"message\":\"Cover not found\"}\n");
    }
}

TEST_F(ServicesTest, CoversAndPluginFilesAreSharedOnlyWithTheApplicationsPage)
{
    package("t1");
    fs::create_directories(home / ".sonavell" / "plugins" / "metronome");
    std::ofstream(home / ".sonavell" / "plugins" / "metronome" / "index.html") << "<title>tick</title>";
    startApp();
    auto image = config::GetImageServerPort();
    auto sdk = config::GetSDKServerPort();
    ASSERT_TRUE(eventually([&] { return !image.empty() && bool(httplib::Client("127.0.0.1", std::stoi(image)).Get("/")); }));

    struct Case {
        std::string port;
        std::string path;
        std::string origin;
        std::string allowed; // empty: no Access-Control-Allow-Origin at all
    };
    const std::string page = "app://localhost";
    const std::string evil = "https://evil.example";
    const Case cases[] = {
        {image, "/track/t1/cover.jpg", page, page},
        {image, "/track/t1/cover.jpg", evil, ""},
        {image, "/track/t1/cover.jpg", "http://localhost:" + sdk, ""},
        {image, "/track/t1/cover.jpg", "null", ""},
        {sdk, "/plugin/metronome/index.html", page, page},
        {sdk, "/plugin/metronome/index.html", "http://localhost:" + sdk, "http://localhost:" + sdk},
        {sdk, "/plugin/metronome/index.html", "http://127.0.0.1:" + sdk, "http://127.0.0.1:" + sdk},
        {sdk, "/plugin/metronome/index.html", evil, ""},
        {sdk, "/plugin/metronome/index.html", "http://localhost:" + image, ""},
        {sdk, "/plugin/metronome/index.html", "https://localhost:" + sdk, ""},
        // Any web page may drive the music.
        {sdk, "/sdk/tick/1", evil, "*"},
        {sdk, "/sdk/info", evil, "*"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.path + " from " + c.origin);
        httplib::Client client("127.0.0.1", std::stoi(c.port));
        auto reply = client.Get(c.path, {{"Origin", c.origin}});
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 200);
        EXPECT_EQ(reply->get_header_value("Access-Control-Allow-Origin"), c.allowed);
        EXPECT_EQ(reply->get_header_value("Vary"), "Origin");
        auto preflight = client.Options(c.path, {{"Origin", c.origin}, {"Access-Control-Request-Method", "GET"}});
        ASSERT_TRUE(preflight);
        EXPECT_EQ(preflight->get_header_value("Access-Control-Allow-Origin"), c.allowed);
    }
}

TEST_F(ServicesTest, PluginsAreListedOpenedAtTheSdkAddressAndServedFromTheirFolder)
{
    auto plugins = home / ".sonavell" / "plugins";
    fs::create_directories(plugins / "metronome");
    std::ofstream(plugins / "metronome" / "index.html") << "<title>tick</title>";
    std::ofstream(home / ".sonavell" / "store.json") << "{\"accessToken\":\"secret\"}";
    startApp();

    auto listed = call("ListPlugins");
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0], (json{{"name", "metronome"}, {"path", (plugins / "metronome" / "index.html").string()}}));

    auto port = config::GetSDKServerPort();
    EXPECT_EQ(call("OpenPlugin", json::array({"metronome"})), true);
    EXPECT_EQ(call("OpenPlugin", json::array({"../plugins/metronome"})), false);
    EXPECT_EQ(call("OpenPlugin", json::array({"absent"})), false);
    EXPECT_EQ(shell.openedURLs(),
        std::vector<std::string>{fmt::format("http://localhost:{}/plugin/metronome/?host=http://localhost:{}", port, port)});

    auto client = sdkClient();
    auto page = client.Get("/plugin/metronome/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->body, "<title>tick</title>");
    for (auto path : {"/plugin/metronome/%2e%2e/%2e%2e/store.json", "/plugin/%2e%2e/store.json"}) {
        SCOPED_TRACE(path);
        auto escaped = client.Get(path);
        ASSERT_TRUE(escaped);
        EXPECT_EQ(escaped->status, 404);
        EXPECT_EQ(escaped->body.find("secret"), std::string::npos);
    }
}

TEST_F(ServicesTest, TheSignInCallbackIsTakenOnlyWithTheStateOfTheSignInThePageOpened)
{
    // The API server's side of the callback: trades any code for a user.
    httplib::Server api;
    api.Get("/auth/desktop/google/callback", [](const httplib::Request& request, httplib::Response& response) {
        response.set_content(fmt::format("{{\"accessToken\":\"{}\"}}", request.get_param_value("code")), "application/json");
    });
    int apiPort = api.bind_to_any_port("127.0.0.1");
    std::jthread apiThread([&] { api.listen_after_bind(); });
    struct StopWhenDone {
        httplib::Server& server;
        ~StopWhenDone() { server.stop(); }
    } stopApi{api};
    ASSERT_TRUE(eventually([&] { return api.is_running(); }));
    ::setenv(config::kAutomationServerURLVariable, fmt::format("http://127.0.0.1:{}", apiPort).c_str(), 1);
    config::UseAutomationServerURL();
    startApp();
    auto authPort = app->services().ports().auth.first;
    httplib::Client browser("127.0.0.1", authPort);
    ASSERT_TRUE(eventually([&] { return config::GetAuthServerPort() == std::to_string(authPort) && browser.Get("/"); }));

    auto forged = browser.Get("/auth/google/callback?code=attacker");
    ASSERT_TRUE(forged);
    EXPECT_EQ(forged->status, 403);

    // The page's Google button: the browser gets the address with a state.
    auto pageAddress = fmt::format("{}/auth/desktop/google?redirectUrl=http://localhost:{}/auth/google/callback",
        config::Get().ServerURL, config::GetAuthServerPort());
    call("OpenURL", json::array({pageAddress}));
    ASSERT_EQ(shell.openedURLs().size(), 1u);
    auto opened = shell.openedURLs().front();
    ASSERT_TRUE(opened.starts_with(pageAddress + "&state=")) << opened;
    auto state = opened.substr(pageAddress.size() + std::string_view("&state=").size());
    EXPECT_EQ(state.size(), 64u) << opened;

    // A web site firing the callback meanwhile knows no state.
    for (auto const& query : {std::string("code=attacker"), "code=attacker&state=" + std::string(state.size(), '0')}) {
        auto refused = browser.Get("/auth/google/callback?" + query);
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, 403) << query;
    }
    EXPECT_EQ(std::ranges::count_if(shell.events(), [](auto const& event) { return event.name == "googleCallback"; }), 0);

    auto signedIn = browser.Get("/auth/google/callback?code=mine&state=" + state);
    ASSERT_TRUE(signedIn);
    EXPECT_EQ(signedIn->status, 200);
    ASSERT_TRUE(shell.waitForEvents("googleCallback", 1));
    std::vector<json> delivered;
    for (auto const& event : shell.events())
        if (event.name == "googleCallback")
            delivered.push_back(*event.value);
    EXPECT_EQ(delivered, std::vector<json>{json("{\"accessToken\":\"mine\"}")});
}

TEST_F(ServicesTest, CallingARunningServiceAnswersItsPortAndStartsNoOtherListener)
{
    // The image service is asked for before start-up: the call starts it.
    auto image = call("ImageService");
    auto ports = app->services().ports();
    ASSERT_TRUE(image.is_string()) << image.dump();
    EXPECT_EQ(image, config::GetImageServerPort());
    startApp();

    struct Case {
        const char* method;
        app::PortRange range;
        std::string (*recorded)();
    };
    const Case cases[] = {
        {"ImageService", ports.image, &config::GetImageServerPort},
        {"AuthService", ports.auth, &config::GetAuthServerPort},
        {"SDKService", ports.sdk, &config::GetSDKServerPort},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.method);
        ASSERT_TRUE(eventually([&] { return !c.recorded().empty(); }));
        auto port = c.recorded();
        auto listeners = [&] {
            std::vector<int> found;
            for (int candidate = c.range.first; candidate <= c.range.last; ++candidate)
                if (!listeningAddresses(candidate).empty())
                    found.push_back(candidate);
            return found;
        };
        auto before = listeners();
        EXPECT_NE(std::ranges::find(before, std::stoi(port)), before.end());
        for (int again = 0; again < 2; ++again)
            EXPECT_EQ(call(c.method), port);
        EXPECT_EQ(c.recorded(), port);
        EXPECT_EQ(listeners(), before);
    }
    EXPECT_EQ(sdkClient().Get("/sdk/info")->status, 200);
}

TEST(ServicePorts, TheEnvironmentOverrideNamesRangesPerService)
{
    auto parsed = app::parseServicePorts("image=5000-5010,auth=6000,sdk=7000-7005");
    ASSERT_TRUE(parsed) << parsed.error().message();
    EXPECT_EQ(parsed->image.first, 5000);
    EXPECT_EQ(parsed->image.last, 5010);
    EXPECT_EQ(parsed->auth.first, 6000);
    EXPECT_EQ(parsed->auth.last, 6000);
    EXPECT_EQ(parsed->sdk.last, 7005);
    auto partial = app::parseServicePorts("sdk=7000-7005");
    ASSERT_TRUE(partial);
    EXPECT_EQ(partial->auth.first, 47679);
    for (auto bad : {"image", "image=9-3", "image=0-3", "video=1-2", "sdk=70000", "sdk=1-2x"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(app::parseServicePorts(bad));
    }
}

TEST_F(ServicesTest, ACallbackPortHeldByAnotherProgramLeavesOnlyProviderSignInUnavailable)
{
    auto auth = app->services().ports().auth;
    ASSERT_EQ(auth.first, auth.last);
    httplib::Server squatter;
    ASSERT_TRUE(squatter.bind_to_port("127.0.0.1", auth.first));
    startApp();

    auto expected = fmt::format(fmt::runtime(app::kProviderSignInUnavailable), auth.first);
    for (int call = 0; call < 2; ++call) {
        auto answer = app->services().AuthService();
        ASSERT_FALSE(answer) << *answer;
        EXPECT_EQ(answer.error().message(), expected);
    }
    EXPECT_TRUE(app->services().SDKService());
    EXPECT_TRUE(app->services().ImageService());
    std::size_t lines = 0;
    for (auto const& line : shell.errorLines())
        lines += line.find("provider sign-in is unavailable") != std::string::npos;
    EXPECT_EQ(lines, 1u);
}

} // namespace
} // namespace sonavell::testing
