#include "app/app.h"

#include "utilities/config/config.h"
#include "utilities/store/local_store.h"

#include <filesystem>
#include <system_error>

namespace sonavell::app {

namespace {
constexpr std::string_view kDataFolderName = "data";
}

App::App()
    : m_settings(ctx, [this](const std::string& accessToken) { authToken.store(accessToken); })
    , m_control(*this)
{
}

void App::registerBoundMethods(BoundMethodTable& table, AutomationHooks hooks)
{
    m_control.bind(table, hooks);
    m_settings.bind(table);
}

void App::startup(ShellContext& context)
{
    ctx.attach(context);
    startImageService();
    startAuthCallbackService();
    resetPlaybackAndInputState();
    loadAccessToken();
    startKeyMouseListener();
    startSDKService();
    if (auto made = initializeAppData(); !made) {
        ctx.logError(fmt::format("error initializing app data: {}", made.error().message()));
        return;
    }
    initializeDynamicTracker();
    startInputProcessor();
    initializePlayer();
}

// Image service (exit = yes, no emitter): not built yet.
void App::startImageService() { }

// Sign-in callback service (exit = yes, no emitter): not built yet.
void App::startAuthCallbackService() { }

void App::resetPlaybackAndInputState()
{
    IsPlaying.store(false);
    CurrentTrackID.store({});
    keyboardInputEnabled.store(true);
    mouseInputEnabled.store(true);
    sdkInputEnabled.store(false);
}

void App::loadAccessToken()
{
    // A missing file or key only logs; start-up goes on with no token.
    if (auto token = m_settings.LoadFromStore(std::string(store::kAccessTokenKey)); !token.empty())
        authToken.store(std::move(token));
}

// Keyboard/mouse listener (exit = yes, no emitter): not built yet.
void App::startKeyMouseListener() { }

// SDK service with the plug-in pages (exit = yes, no emitter): not built yet.
void App::startSDKService() { }

ErrorOr<void> App::initializeAppData()
{
    auto home = config::HomeDirectory();
    if (!home)
        return fail(Error::wrap("failed to get home directory: {}", home.error()));
    auto folder = *home / config::kAppFolderName / kDataFolderName;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (!error && !std::filesystem::is_directory(folder, error) && !error)
        error = std::make_error_code(std::errc::not_a_directory);
    if (error)
        return failf("failed to create app data directory: {}", error.message());
    playListDir.store(std::make_shared<const std::string>(folder.string()));
    // The catalogue client for this folder is created here once it exists.
    return {};
}

// Activity tracker: not built yet.
void App::initializeDynamicTracker() { }

// Input processor (exit = yes, App emitter): not built yet.
void App::startInputProcessor() { }

// Audio output with an empty player: not built yet.
void App::initializePlayer() { }

paniclog::Guard App::guard(paniclog::Exit exit, Emitting emitting)
{
    paniclog::Guard guard;
    guard.accessToken = authToken.load();
    guard.exit = exit;
    if (emitting == Emitting::Yes)
        guard.emitter = emitter();
    return guard;
}

paniclog::Emitter App::emitter()
{
    return [this](const std::string& event) { ctx.emitEvent(event); };
}

void App::SafeGo(std::string name, std::function<void()> task)
{
    paniclog::Go(std::move(name), guard(paniclog::Exit::Yes, Emitting::Yes), std::move(task));
}

} // namespace sonavell::app
