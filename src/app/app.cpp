#include "app/app.h"

#include "common/private_folder.h"

#include "services/playlist/current_environment.h"
#include "utilities/config/config.h"
#include "utilities/store/local_store.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

namespace sonavell::app {

namespace {

// The volume's keys stay missing until the listener first changes it, which
// is no error worth a line; the token's read at start-up reports a broken store.
class QuietLog final : public LogSink {
public:
    void logInfo(std::string_view) override { }
    void logError(std::string_view) override { }
};

std::string loadQuietly(std::string_view key)
{
    static QuietLog log;
    static store::LocalStore quiet(log, {});
    return quiet.LoadFromStore(std::string(key));
}

} // namespace

App::App()
    : m_guards([this] { return authToken.load(); }, [this](const std::string& event) { ctx.emitEvent(event); })
    , m_settings(ctx, [this](const std::string& accessToken) { authToken.store(accessToken); })
    , m_control([this] { ctx.quit(); }, m_guards)
    , m_housekeeping(ctx, {
          .stopPlayback = [this] { m_playback.Stop(); },
          .isPlaying = [this] { return m_playback.isPlaying(); },
          .clearStore = [this] { m_settings.ClearStore(); },
          .clearAuthToken = [this] { authToken.store({}); },
          .openingAddress = [this](const std::string& address) { return m_services.addressToOpen(address); },
      })
    , m_catalogue([this] { return playlist.load(); }, [this] { return playListDir.load(); }, ctx,
          [] { return config::Get().ImageServiceURL; })
    , m_playback(ctx, m_guards, {
          .dataFolder = [this] { return playListDir.load(); },
          .accessToken = [this] { return authToken.load(); },
      })
    , m_services(ctx, m_guards, {
          .dataFolder = [this] { return playListDir.load(); },
          .client = [this] { return playlist.load(); },
          .sendTick = [this](std::int64_t amount) { return m_inputs.sendTick(amount); },
      })
    , m_volume({
          .load = &loadQuietly,
          .save = [this](std::string_view key, const std::string& value) { (void)m_settings.SaveToStore(std::string(key), value); },
          .applyGain = [this](float gain) { m_playback.setOutputGain(gain); },
          .showOnDesktop = [this](double volume) { m_media.showVolume(volume); },
          .tellPage = [this](const VolumeSetting& setting) { ctx.emitEvent(kVolumeChangedEvent, setting); },
      })
    , m_media({
          .emitEvent = [this](std::string_view event) { ctx.emitEvent(event); },
          .raiseWindow = [this] { ctx.showWindow(); },
          .quit = [this] { ctx.quit(); },
          .logInfo = [this](std::string_view line) { ctx.logInfo(line); },
          .setVolume = [this](double volume) { m_volume.setFromDesktop(volume); },
      })
{
}

App::~App() = default;

void App::registerBoundMethods(BoundMethodTable& table, AutomationHooks hooks)
{
    m_control.bind(table, hooks);
    m_settings.bind(table);

    table.bind("Play", m_playback, &PlaybackControl::Play);
    table.bind("Stop", m_playback, &PlaybackControl::Stop);
    table.bind("GetStatus", m_playback, &PlaybackControl::GetStatus);
    table.bind("GetLevel", m_playback, &PlaybackControl::GetLevel);
    table.bind("SendLevelUpdate", m_playback, &PlaybackControl::SendLevelUpdate);
    table.bind("SetPlaybackSettings", m_playback, &PlaybackControl::SetPlaybackSettings);

    table.bind("SetKeyboardInputEnabled", m_inputs, &InputSources::SetKeyboardInputEnabled);
    table.bind("SetMouseInputEnabled", m_inputs, &InputSources::SetMouseInputEnabled);
    table.bind("SetSDKInputEnabled", m_inputs, &InputSources::SetSDKInputEnabled);
    table.bind("GetInputSourcesStatus", m_inputs, &InputSources::GetInputSourcesStatus);

    table.bind("ImageService", m_services, &LocalServices::ImageService);
    table.bind("AuthService", m_services, &LocalServices::AuthService);
    table.bind("SDKService", m_services, &LocalServices::SDKService);
    table.bind("ListPlugins", m_services, &LocalServices::ListPlugins);
    table.bind("OpenPlugin", m_services, &LocalServices::OpenPlugin);

    table.bind("ClearDataFolder", m_housekeeping, &Housekeeping::ClearDataFolder);
    table.bind("CheckFileExistsInDataDir", m_housekeeping, &Housekeeping::CheckFileExistsInDataDir);
    table.bind("OpenZevraFolder", m_housekeeping, &Housekeeping::OpenZevraFolder);
    table.bind("PerformLogout", m_housekeeping, &Housekeeping::PerformLogout);
    table.bind("OpenURL", m_housekeeping, &Housekeeping::OpenURL);

    table.bind("SetNowPlaying", m_media, &DesktopMediaControls::SetNowPlaying);
    table.bind("GetVolume", m_volume, &VolumeControl::GetVolume);
    table.bind("SetVolume", m_volume, &VolumeControl::SetVolume);

    m_catalogue.bind(table);
}

void App::startup(ShellContext& context)
{
    ctx.attach(context);
    startImageService();
    startAuthCallbackService();
    resetPlaybackAndInputState();
    m_volume.restore();
    loadAccessToken();
    startKeyMouseListener();
    startSDKService();
    // Before the data folder: the window can be raised and quit from the
    // desktop even when nothing can be played.
    startMediaControls();
    if (auto made = initializeAppData(); !made) {
        ctx.logError(fmt::format("error initializing app data: {}", made.error().message()));
        return;
    }
    initializeDynamicTracker();
    startInputProcessor();
    initializePlayer();
}

void App::startImageService() { m_services.startImageService(); }

void App::startAuthCallbackService() { m_services.startAuthCallbackService(); }

void App::resetPlaybackAndInputState()
{
    m_playback.resetState();
    m_inputs.resetSwitches();
}

void App::loadAccessToken()
{
    // A missing file or key only logs; start-up goes on with no token.
    if (auto token = m_settings.LoadFromStore(std::string(store::kAccessTokenKey)); !token.empty())
        authToken.store(std::move(token));
}

void App::startKeyMouseListener() { m_inputs.startKeyMouseListener(guard(paniclog::Exit::Yes, Emitting::No)); }

void App::startSDKService() { m_services.startSDKService(); }

void App::startMediaControls() { m_media.start(); }

ErrorOr<void> App::initializeAppData()
{
    auto folder = config::DataFolder();
    if (!folder)
        return fail(Error::wrap("failed to get home directory: {}", folder.error()));
    // ~/.sonavell first: a folder an earlier version made is narrowed too.
    auto made = makePrivateFolder(folder->parent_path());
    if (made)
        made = makePrivateFolder(*folder);
    if (!made)
        return failf("failed to create app data directory: {}", made.error().message());
    auto client = playlist::createClientForCurrentEnvironment(folder->string());
    if (!client)
        return fail(Error::wrap("failed to create playlist client: {}", client.error()));
    // The client first: a reader that sees the folder also finds its client.
    playlist.store(std::make_shared<const playlist::Client>(std::move(*client)));
    playListDir.store(std::make_shared<const std::string>(folder->string()));
    return {};
}

void App::initializeDynamicTracker() { m_playback.initializeDynamicTracker(); }

void App::startInputProcessor()
{
    if (auto dt = m_playback.tracker())
        m_inputs.startInputProcessor(dt->Accumulator());
}

void App::initializePlayer()
{
    // Not guarded: a start-up that cannot open the audio output ends the process.
    if (auto made = m_playback.initializePlayer(); !made) {
        fmt::print(stderr, "error initializing player: {}\n", made.error().message());
        std::fflush(stderr);
        std::terminate();
    }
}

} // namespace sonavell::app
