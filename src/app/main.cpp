// Process entry of the desktop application.

#include "app/app.h"
#include "app/page_assets.h"
#include "app/page_policy.h"
#include "app/startup_hook.h"
#include "platform/shell/shell.h"
#include "utilities/paniclog/paniclog.h"
#include "utilities/paniclog/task_guard.h"
#include "utilities/config/config.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace {

using namespace sonavell;

constexpr std::string_view kAutomationFlag = "--automation";
constexpr std::string_view kHelpFlag = "--help";
constexpr std::string_view kVersionFlag = "--version";
constexpr std::string_view kAutomationCallPrefix = "automation | call ";
// The desktop knows the program by this id (one copy per desktop); its
// desktop entry, icon and metadata are named after the program, "sonavell".
constexpr std::string_view kApplicationId = "io.sonavell.Desktop";

constexpr std::string_view kHelpText = R"(usage: sonavell [--help | --version] [--automation]

Sonavell, an adaptive music player: every track is a set of loops grouped in
levels, and the level follows your typing and clicking. Opens the player's
window; started again while it runs, brings that window to the front.

  --help        print this help and exit
  --version     print the version and exit
  --automation  let WebKitWebDriver drive the window (the end-to-end tests);
                the API server is then SONAVELL_AUTOMATION_SERVER_URL

Downloaded tracks, plug-ins, crash reports and the settings store live in
~/.sonavell. SIGINT and SIGTERM close the window and end the program.
)";

// What the command line asks for before any window opens.
enum class Request { Run, ShowHelp, ShowVersion };

Request requestFrom(int argc, char** argv)
{
    for (int index = 1; index < argc; ++index) {
        if (argv[index] == kHelpFlag || argv[index] == std::string_view("-h"))
            return Request::ShowHelp;
        if (argv[index] == kVersionFlag)
            return Request::ShowVersion;
    }
    return Request::Run;
}

// The page lays its three panels out to stay usable down to this size.
constexpr int kMinimumWindowWidth = 900;
constexpr int kMinimumWindowHeight = 600;

platform::WindowOptions windowOptions()
{
    platform::WindowOptions options;
    options.title = "Sonavell";
    options.width = 1200;
    options.height = 800;
    options.minimumWidth = kMinimumWindowWidth;
    options.minimumHeight = kMinimumWindowHeight;
    options.frame = platform::Frame::None;
    options.resizing = platform::Resizing::Allowed;
    options.background = {27, 38, 54, 255};
    options.drawing = platform::PageDrawing::Painted;
    return options;
}

bool startedForAutomation(int argc, char** argv)
{
    for (int index = 1; index < argc; ++index) {
        if (argv[index] == kAutomationFlag)
            return true;
    }
    return false;
}

int runApplication(int argc, char** argv)
{
    // No token: the watcher never posts records.
    paniclog::SetupSignalHandler("");

    app::App application;
    bool automation = startedForAutomation(argc, argv);
    if (automation)
        config::UseAutomationServerURL();
    app::BoundMethodTable methods;
    application.registerBoundMethods(methods, automation ? app::AutomationHooks::On : app::AutomationHooks::Off);

    platform::ShellSetup setup;
    setup.window = windowOptions();
    setup.page = app::pageAssets();
    setup.dispatch = [&methods, automation](std::string_view method, const nlohmann::json& arguments) {
        // End-to-end tests read which methods the page called from this line.
        if (automation)
            fmt::print(stderr, "{}{}\n", kAutomationCallPrefix, method);
        return methods.dispatch(method, arguments);
    };
    setup.onStartup = [&application](platform::Shell& shell) { app::runStartupHook(application, shell); };
    setup.automation = automation ? platform::Automation::Allowed : platform::Automation::Off;
    setup.applicationId = std::string(kApplicationId);
    // After the automation address is settled: the page may reach the server the back end uses.
    setup.contentSecurityPolicy = app::pageContentSecurityPolicy(config::Get().ServerURL, config::TermsSiteURL());

    auto shell = platform::Shell::create(std::move(setup));
    ErrorOr<void> ran = shell ? (*shell)->run() : ErrorOr<void>(std::unexpected(shell.error()));
    if (!ran)
        fmt::print(stderr, "Error: {}\n", ran.error().message());
    // The application ends here, with everything it started: bridge calls,
    // local services and background tasks are still running on their own
    // threads, and tearing App down under them would crash the exit.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(0);
}

} // namespace

int main(int argc, char** argv)
{
    // Answered on the terminal: no display, window or service is touched.
    switch (requestFrom(argc, argv)) {
    case Request::ShowHelp:
        fmt::print("{}", kHelpText);
        return 0;
    case Request::ShowVersion:
        fmt::print("sonavell {}\n", paniclog::kVersion);
        return 0;
    case Request::Run:
        break;
    }
    paniclog::ShowAllTaskStacksOnFatalError();
    return paniclog::RunWithProcessGuard([&] { return runApplication(argc, argv); });
}
