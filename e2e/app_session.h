#pragma once
// The real application under test: a private X server (1920 x 1080), a fresh
// HOME, WebKitWebDriver, and the sonavell executable started by the driver
// with --automation. Tests call bound methods through the page's
// window.sonavell, collect events, take screenshots and watch the process.
//
//     auto app = AppSession::start();            // in a test: ASSERT_TRUE(app)
//     (*app)->subscribe("panic:occurred");
//     auto answer = (*app)->call("CheckAccessibilityPermission");
//
// Pointed at a development server (api_server.h), driven like a person
// through page() (page.h):
//
//     auto app = AppSession::start({.serverURL = api->baseUrl()});
//     ASSERT_TRUE((*app)->page().click(Locator::button("Register")));
//
// Addresses the app hands to the desktop (OpenURL, opening a folder) go to a
// recording stand-in for the browser; openedURLs() lists them.
//
// Thread contract: one test thread per session.

#include "common/error.h"
#include "e2e/page.h"
#include "e2e/webdriver.h"
#include "support/xvfb.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include <nlohmann/json.hpp>

namespace sonavell::e2e {

// Generous: the machines running these tests are shared and slow.
inline constexpr std::chrono::seconds kReadyTimeout{120};

struct ReceivedEvent {
    std::string name;
    nlohmann::json value;          // null for an event without a value
    double pageTimeMs = 0;         // the page's Date.now() at delivery
};

struct WindowGeometry {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The sonavell executable this build made.
std::filesystem::path applicationPath();

struct SessionOptions {
    // The API server the app and its page talk to, and the web site its
    // terms dialog shows; empty: the build's own.
    std::string serverURL;
    // Another web site for the terms dialog than serverURL.
    std::string siteURL;
    // The program to run with --automation; empty: applicationPath().
    std::filesystem::path program;
    // Wait until the page has loaded before start() answers.
    bool waitForPage = true;
    // The D-Bus session bus the app sees (support/session_bus.h); empty: none.
    std::string sessionBusAddress;
};

class AppSession {
public:
    static ErrorOr<std::unique_ptr<AppSession>> start(SessionOptions options = {});
    ~AppSession();
    AppSession(const AppSession&) = delete;
    AppSession& operator=(const AppSession&) = delete;

    // Calls a bound method through window.sonavell.call: the JSON answer, or
    // the page's rejection text as the error.
    template<typename... Args>
    ErrorOr<nlohmann::json> call(std::string_view method, Args&&... args)
    {
        return callWith(method, nlohmann::json::array({nlohmann::json(std::forward<Args>(args))...}));
    }
    ErrorOr<nlohmann::json> callWith(std::string_view method, const nlohmann::json& arguments);

    // Starts collecting the named event in the page (once per name).
    ErrorOr<void> subscribe(std::string_view event);
    // Every collected event so far, in order of delivery.
    ErrorOr<std::vector<ReceivedEvent>> events();
    // Waits until the named event has been collected `count` times in total.
    ErrorOr<ReceivedEvent> waitForEvent(std::string_view event, std::size_t count = 1,
        std::chrono::seconds timeout = kConditionTimeout);

    // Saves a PNG of the page under the build's e2e screenshot folder; answers its path.
    ErrorOr<std::filesystem::path> screenshot(std::string_view name);

    // The visible top-level window titled "Sonavell", as the X server has it.
    ErrorOr<WindowGeometry> windowGeometry();
    // Waits until the start-up hook has fitted the window (its width is no longer 1200).
    ErrorOr<WindowGeometry> fittedWindowGeometry();
    // Runs xdotool on the session's display ("mousemove 10 20 mousedown 1"); answers its output.
    ErrorOr<std::string> xdotool(std::string_view arguments);

    WebDriver& driver() { return *m_driver; }
    Page& page() { return *m_page; }
    const std::filesystem::path& home() const { return m_home; }
    // ~/.sonavell/data of the session's home.
    std::filesystem::path dataFolder() const;
    // The app's store.json as an object; an error when it does not exist or is not JSON.
    ErrorOr<nlohmann::json> readStore() const;
    // Addresses handed to the desktop's default handler so far, in order.
    std::vector<std::string> openedURLs() const;
    // Waits until an address starting with `prefix` has been opened; answers it.
    ErrorOr<std::string> waitForOpenedURL(std::string_view prefix, std::chrono::seconds timeout = kConditionTimeout);
    // Wall-clock time just before the app was started, in milliseconds since the epoch.
    ErrorOr<double> launchTimeMs() const;
    pid_t appPid() const { return m_appPid; }
    // What the application wrote to standard error so far.
    std::string appStandardError() const;
    // What the application wrote to standard output so far (the tracker's
    // lines), among the lines WebKitWebDriver logs itself.
    std::string appStandardOutput() const;
    // The bound methods the page called so far, in order (the app lists them
    // on standard error when started for automation).
    std::vector<std::string> boundCalls() const;
    // Waits for the application to end; answers its exit status (128 + n for a signal).
    ErrorOr<int> waitForExit(std::chrono::seconds timeout = kConditionTimeout);
    // Wall-clock time of the exit in milliseconds since the epoch, once known.
    std::optional<double> exitTimeMs() const;

private:
    AppSession() = default;
    ErrorOr<void> launch(const SessionOptions& options);
    void installRecordingBrowser();

    std::unique_ptr<testing::Xvfb> m_xvfb;
    std::filesystem::path m_root;
    std::filesystem::path m_home;
    pid_t m_driverPid = -1;
    pid_t m_appPid = -1;
    std::unique_ptr<WebDriver> m_driver;
    std::unique_ptr<Page> m_page;
};

} // namespace sonavell::e2e
