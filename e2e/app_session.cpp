#include "e2e/app_session.h"

#include "support/ports.h"
#include "support/test_home.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fmt/ranges.h>

namespace sonavell::e2e {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Polling interval while waiting for a condition (never a fixed settle time).
constexpr auto kPollInterval = 50ms;

std::string readFile(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

template<typename Check>
bool waitUntil(Check&& check, std::chrono::steady_clock::duration timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (check())
            return true;
        std::this_thread::sleep_for(kPollInterval);
    }
    return check();
}

// A process that has ended but was not reaped yet (its launcher may be gone,
// leaving it to an init that does not reap) counts as ended.
bool processAlive(pid_t pid)
{
    if (pid <= 0 || ::kill(pid, 0) != 0)
        return false;
    auto stat = readFile(fmt::format("/proc/{}/stat", pid));
    auto afterName = stat.rfind(')');
    return afterName == std::string::npos || afterName + 2 >= stat.size() || stat[afterName + 2] != 'Z';
}

// The driver starts this instead of the app directly, so the test learns the
// app's pid, its standard error, its start time and its exit status and time.
std::string launcherScript(const fs::path& app, const fs::path& root)
{
    return fmt::format(R"(#!/bin/sh
date +%s%3N > "{root}/app.start-time"
"{app}" "$@" 2>"{root}/app.stderr" &
echo $! > "{root}/app.pid.tmp" && mv "{root}/app.pid.tmp" "{root}/app.pid"
wait $!
status=$?
date +%s%3N > "{root}/app.exit-time"
echo $status > "{root}/app.status.tmp" && mv "{root}/app.status.tmp" "{root}/app.status"
exit $status
)",
        fmt::arg("app", app.string()), fmt::arg("root", root.string()));
}

// The desktop's default handler for web addresses and folders in the test's
// home: it only writes down what it was asked to open, one address a line.
std::string recordingBrowserScript(const fs::path& root)
{
    return fmt::format("#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"{}\"\n", (root / "opened-urls").string());
}

constexpr std::string_view kRecordingBrowserName = "sonavell-test-browser.desktop";

constexpr std::string_view kCallScript = R"JS(
const done = arguments[arguments.length - 1];
window.sonavell.call(arguments[0], ...arguments[1]).then(
  (value) => done({ ok: true, value: value === undefined ? null : value }),
  (error) => done({ ok: false, error: error && error.message !== undefined ? error.message : String(error) }));
)JS";

constexpr std::string_view kSubscribeScript = R"JS(
const name = arguments[0];
const log = (window.__sonavellE2E = window.__sonavellE2E || { events: [], names: [] });
if (!log.names.includes(name)) {
  log.names.push(name);
  window.sonavell.on(name, (value) => log.events.push({ name, value: value === undefined ? null : value, at: Date.now() }));
}
return log.names.length;
)JS";

constexpr std::string_view kEventsScript = R"JS(
return window.__sonavellE2E ? window.__sonavellE2E.events : [];
)JS";

// Keeps the view drawing a speck that changes every frame until the
// screenshot is taken (or, should it never be, for a bounded number of
// frames). Drawing for two frames only was not enough on a busy machine:
// they could pass before the driver began waiting for the next one.
constexpr int kSpeckFrames = 1200;
constexpr std::string_view kKeepDrawingScript = R"JS(
window.__screenshotSpeck?.remove();
const speck = document.createElement('div');
speck.style.cssText = 'position:fixed;left:0;top:0;width:1px;height:1px;pointer-events:none;background:rgba(0,0,0,0.004)';
document.documentElement.appendChild(speck);
window.__screenshotSpeck = speck;
let frames = 0;
const step = () => {
  if (!speck.isConnected) return;
  if (++frames > arguments[0]) return speck.remove();
  speck.style.opacity = frames % 2 ? '1' : '0.99';
  requestAnimationFrame(step);
};
requestAnimationFrame(step);
)JS";
constexpr std::string_view kStopDrawingScript = "window.__screenshotSpeck?.remove(); window.__screenshotSpeck = undefined;";

constexpr std::string_view kPageReadyScript = R"JS(
return !!window.sonavell && document.readyState === 'complete';
)JS";

} // namespace

std::filesystem::path applicationPath() { return SONAVELL_APP_PATH; }

ErrorOr<std::unique_ptr<AppSession>> AppSession::start(SessionOptions options)
{
    std::unique_ptr<AppSession> session(new AppSession());
    TRY(session->launch(options));
    return session;
}

void AppSession::installRecordingBrowser()
{
    auto recorder = m_root / "record-url";
    std::ofstream(recorder) << recordingBrowserScript(m_root);
    fs::permissions(recorder, fs::perms::owner_all);
    auto applications = m_home / ".local" / "share" / "applications";
    fs::create_directories(applications);
    std::ofstream(applications / kRecordingBrowserName)
        << fmt::format("[Desktop Entry]\nType=Application\nName=Recording browser\nExec={} %u\nNoDisplay=true\n"
                       "MimeType=x-scheme-handler/http;x-scheme-handler/https;inode/directory;\n",
               recorder.string());
    fs::create_directories(m_home / ".config");
    std::ofstream(m_home / ".config" / "mimeapps.list")
        << fmt::format("[Default Applications]\nx-scheme-handler/http={0}\nx-scheme-handler/https={0}\n"
                       "inode/directory={0}\n",
               kRecordingBrowserName);
}

ErrorOr<void> AppSession::launch(const SessionOptions& options)
{
    m_xvfb = std::make_unique<testing::Xvfb>();
    if (!m_xvfb->ok())
        return fail("Xvfb did not start");
    m_root = testing::makeTempDir("e2e");
    m_home = m_root / "home";
    fs::create_directories(m_home);
    auto launcher = m_root / "launch-sonavell";
    std::ofstream(launcher) << launcherScript(options.program.empty() ? applicationPath() : options.program, m_root);
    fs::permissions(launcher, fs::perms::owner_all);
    installRecordingBrowser();

    auto port = testing::freeLoopbackPort();
    auto driverLog = (m_root / "webdriver.log").string();
    auto portFlag = fmt::format("--port={}", port);
    auto display = m_xvfb->display();
    auto home = m_home.string();
    auto configHome = (m_home / ".config").string();
    auto dataHome = (m_home / ".local" / "share").string();
    // The sign-in callback service has one fixed port; copies of the app
    // running side by side each get their own.
    auto servicePorts = fmt::format("auth={}", testing::freeLoopbackPort());
    auto sessionBus = options.sessionBusAddress.empty() ? std::string("disabled:") : options.sessionBusAddress;
    m_driverPid = ::fork();
    if (m_driverPid < 0)
        return fail("fork failed");
    if (m_driverPid == 0) {
        ::setenv("DISPLAY", display.c_str(), 1);
        ::setenv("HOME", home.c_str(), 1);
        // Without a bus of the test's own, none: GLib must not start one that outlives the test.
        ::setenv("DBUS_SESSION_BUS_ADDRESS", sessionBus.c_str(), 1);
        ::setenv("SONAVELL_SERVICE_PORTS", servicePorts.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
        ::setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
        // The development server is also the web site with the terms page,
        // unless the test names another.
        auto const& siteURL = options.siteURL.empty() ? options.serverURL : options.siteURL;
        for (auto [variable, value] : {std::pair{"SONAVELL_AUTOMATION_SERVER_URL", &options.serverURL},
                 std::pair{"SONAVELL_AUTOMATION_SITE_URL", &siteURL}}) {
            if (value->empty())
                ::unsetenv(variable);
            else
                ::setenv(variable, value->c_str(), 1);
        }
        int log = ::open(driverLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (log >= 0) {
            ::dup2(log, 1);
            ::dup2(log, 2);
        }
        ::execlp("WebKitWebDriver", "WebKitWebDriver", portFlag.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }

    m_driver = std::make_unique<WebDriver>(port);
    if (!waitUntil([&] { return m_driver->ready(); }, kReadyTimeout))
        return failf("WebKitWebDriver did not become ready: {}", readFile(driverLog));

    nlohmann::json capabilities{{"alwaysMatch",
        {{"webkitgtk:browserOptions", {{"binary", launcher.string()}, {"args", nlohmann::json::array({"--automation"})}}}}}};
    if (auto created = m_driver->createSession(capabilities); !created)
        return failf("{}; app stderr: {}", created.error().message(), appStandardError());
    TRY(m_driver->setScriptTimeout(static_cast<int>(std::chrono::milliseconds(kConditionTimeout).count())));

    if (!waitUntil([&] { return fs::exists(m_root / "app.pid"); }, kReadyTimeout))
        return fail("the launcher did not report the app's pid");
    m_appPid = std::stoi(readFile(m_root / "app.pid"));
    m_page = std::make_unique<Page>(*m_driver);
    if (!options.waitForPage)
        return {};

    bool ready = waitUntil([&] {
        auto answer = m_driver->execute(kPageReadyScript);
        return answer && answer->is_boolean() && answer->get<bool>();
    }, kReadyTimeout);
    if (!ready)
        return failf("the page did not load; app stderr: {}", appStandardError());
    return {};
}

AppSession::~AppSession()
{

    if (m_driver && m_driver->hasSession() && processAlive(m_appPid))
        (void)m_driver->deleteSession();
    // The driver may leave the application running after its session ends.
    if (processAlive(m_appPid)) {
        ::kill(m_appPid, SIGTERM);
        if (!waitUntil([&] { return !processAlive(m_appPid); }, 10s))
            ::kill(m_appPid, SIGKILL);
    }
    if (m_driverPid > 0) {
        ::kill(m_driverPid, SIGTERM);
        int status = 0;
        ::waitpid(m_driverPid, &status, 0);
    }
}

ErrorOr<nlohmann::json> AppSession::callWith(std::string_view method, const nlohmann::json& arguments)
{
    auto answer = TRY(m_driver->executeAsync(kCallScript, nlohmann::json::array({method, arguments})));
    if (!answer.is_object() || !answer.contains("ok"))
        return failf("unexpected answer to {}: {}", method, answer.dump());
    if (!answer["ok"].get<bool>())
        return fail(answer.value("error", std::string()));
    return answer["value"];
}

ErrorOr<void> AppSession::subscribe(std::string_view event)
{
    TRY(m_driver->execute(kSubscribeScript, nlohmann::json::array({event})));
    return {};
}

ErrorOr<std::vector<ReceivedEvent>> AppSession::events()
{
    auto list = TRY(m_driver->execute(kEventsScript));
    std::vector<ReceivedEvent> events;
    for (auto const& item : list)
        events.push_back({item.value("name", ""), item.value("value", nlohmann::json()), item.value("at", 0.0)});
    return events;
}

ErrorOr<ReceivedEvent> AppSession::waitForEvent(std::string_view event, std::size_t count, std::chrono::seconds timeout)
{
    std::optional<ReceivedEvent> found;
    Error lastError("no answer");
    waitUntil([&] {
        auto received = events();
        if (!received) {
            lastError = received.error();
            return false;
        }
        std::size_t seen = 0;
        for (auto const& item : *received) {
            if (item.name == event && ++seen == count) {
                found = item;
                return true;
            }
        }
        return false;
    }, timeout);
    if (!found)
        return failf("event {} not received {} time(s): {}", event, count, lastError.message());
    return *found;
}

ErrorOr<fs::path> AppSession::screenshot(std::string_view name)
{
    // The driver's screenshot waits for the view's next drawing, which a page
    // standing still (nothing animating, no caret) never makes; a speck that
    // changes while the screenshot is taken makes them without changing the
    // picture.
    TRY(m_driver->execute(kKeepDrawingScript, nlohmann::json::array({kSpeckFrames})));
    auto png = m_driver->screenshot();
    (void)m_driver->execute(kStopDrawingScript);
    if (!png)
        return std::unexpected(png.error());
    fs::path folder = SONAVELL_E2E_SCREENSHOT_DIR;
    fs::create_directories(folder);
    auto path = folder / fmt::format("{}.png", name);
    std::ofstream(path, std::ios::binary) << *png;
    return path;
}

ErrorOr<std::string> AppSession::xdotool(std::string_view arguments)
{
    auto command = fmt::format("DISPLAY={} xdotool {} 2>&1", m_xvfb->display(), arguments);
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return fail("cannot run xdotool");
    std::string output;
    char buffer[256];
    while (auto got = std::fread(buffer, 1, sizeof(buffer), pipe))
        output.append(buffer, got);
    int status = ::pclose(pipe);
    if (status != 0)
        return failf("xdotool {}: {}", arguments, output);
    return output;
}

ErrorOr<WindowGeometry> AppSession::fittedWindowGeometry()
{
    constexpr int kInitialWidth = 1200;
    ErrorOr<WindowGeometry> geometry = fail("the window was not found");
    waitUntil([&] {
        geometry = windowGeometry();
        return geometry && geometry->width != kInitialWidth;
    }, kConditionTimeout);
    return geometry;
}

ErrorOr<WindowGeometry> AppSession::windowGeometry()
{
    auto output = TRY(xdotool("search --onlyvisible --name '^Sonavell$' getwindowgeometry --shell"));
    WindowGeometry geometry;
    int found = 0;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        auto equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        auto key = line.substr(0, equals);
        auto value = line.substr(equals + 1);
        int* field = key == "X" ? &geometry.x : key == "Y" ? &geometry.y : key == "WIDTH" ? &geometry.width : key == "HEIGHT" ? &geometry.height : nullptr;
        if (field) {
            *field = std::stoi(value);
            ++found;
        }
    }
    if (found != 4)
        return failf("no visible Sonavell window: {}", output);
    return geometry;
}

fs::path AppSession::dataFolder() const { return m_home / ".sonavell" / "data"; }

ErrorOr<nlohmann::json> AppSession::readStore() const
{
    auto path = m_home / ".sonavell" / "store.json";
    if (!fs::exists(path))
        return fail("there is no store.json");
    auto parsed = nlohmann::json::parse(readFile(path), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object())
        return failf("store.json is not a JSON object: {}", readFile(path));
    return parsed;
}

std::vector<std::string> AppSession::openedURLs() const
{
    std::vector<std::string> urls;
    std::istringstream lines(readFile(m_root / "opened-urls"));
    for (std::string line; std::getline(lines, line);)
        urls.push_back(line);
    return urls;
}

ErrorOr<std::string> AppSession::waitForOpenedURL(std::string_view prefix, std::chrono::seconds timeout)
{
    std::optional<std::string> found;
    waitUntil([&] {
        for (auto const& url : openedURLs()) {
            if (url.starts_with(prefix)) {
                found = url;
                return true;
            }
        }
        return false;
    }, timeout);
    if (!found)
        return failf("no address starting with {} was opened (opened: {})", prefix, fmt::join(openedURLs(), ", "));
    return *found;
}

ErrorOr<double> AppSession::launchTimeMs() const
{
    auto file = m_root / "app.start-time";
    if (!fs::exists(file))
        return fail("the launcher did not write the start time");
    return std::stod(readFile(file));
}

std::string AppSession::appStandardError() const { return readFile(m_root / "app.stderr"); }

// The driver starts the app with its own standard output, which goes to the driver's log.
std::string AppSession::appStandardOutput() const { return readFile(m_root / "webdriver.log"); }

std::vector<std::string> AppSession::boundCalls() const
{
    constexpr std::string_view kPrefix = "automation | call ";
    std::vector<std::string> calls;
    std::istringstream lines(appStandardError());
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with(kPrefix))
            calls.push_back(line.substr(kPrefix.size()));
    }
    return calls;
}

ErrorOr<int> AppSession::waitForExit(std::chrono::seconds timeout)
{
    auto statusFile = m_root / "app.status";
    if (!waitUntil([&] { return fs::exists(statusFile); }, timeout))
        return fail("the application did not exit");
    return std::stoi(readFile(statusFile));
}

std::optional<double> AppSession::exitTimeMs() const
{
    auto file = m_root / "app.exit-time";
    if (!fs::exists(file))
        return std::nullopt;
    return std::stod(readFile(file));
}

} // namespace sonavell::e2e
