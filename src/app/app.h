#pragma once
// The application object: the state several features share, the start-up
// sequence and the guarded background tasks. One App per process; the entry
// creates it empty, the shell's start-up hook fills it.
//
// Feature areas (playback control, input sources, local services, plug-ins,
// housekeeping, settings, catalogue bindings) live in classes of their own
// that App owns. Each feature owns its state and knows nothing of App: its
// constructor takes the shell (events, log, window), the task guards, and a
// small struct of callbacks for what it needs from other features, which App
// fills with lambdas here. Each adds its bound methods in
// registerBoundMethods() with one line per method.
//
// Thread contract: startup() once, on the shell's start-up task. The fields
// are read and written whole by any thread (atomics and AtomicValue); no lock
// guards App as a whole. SafeGo, guard() and emitter() from any thread.

#include "app/app_shell.h"
#include "app/application_control.h"
#include "app/atomic_value.h"
#include "app/bound_methods.h"
#include "app/catalogue/catalogue_bindings.h"
#include "app/housekeeping/housekeeping.h"
#include "app/localservices/local_services.h"
#include "app/mediacontrols/desktop_media_controls.h"
#include "app/playback/input_sources.h"
#include "app/playback/playback_control.h"
#include "app/settings_bindings.h"
#include "app/task_guards.h"
#include "app/volume/volume_control.h"
#include "common/error.h"
#include "services/playlist/client.h"
#include "utilities/paniclog/task_guard.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace sonavell::app {

class App {
public:
    App();
    // Stops playback, the input tasks and the local services, and waits for them.
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // ---- State shared by the bound methods (names as the page's contract has them).

    // The shell's context handle; forwards once startup() has attached it.
    AppShell ctx;
    // Absolute path of the data folder; null when it could not be made (the
    // reduced state: nothing may be played or tracked).
    AtomicValue<std::shared_ptr<const std::string>> playListDir;
    // The catalogue client for playListDir; null exactly when playListDir is.
    AtomicValue<std::shared_ptr<const playlist::Client>> playlist;
    // Changes only through the store (SaveToStore "accessToken", ClearStore, logout).
    AtomicValue<std::string> authToken;

    // ---- Start-up and lifecycle.

    // Runs the start-up sequence: the local services first (the page may ask
    // for their ports at once), then the playback and input state, the saved
    // access token and the input listeners, and last the data folder with the
    // tracker and player that need it. A data folder that cannot be made
    // leaves the reduced state: no tracker, input processor or player.
    void startup(ShellContext& context);

    // Creates ~/.sonavell/data and points playListDir at it.
    ErrorOr<void> initializeAppData();

    // Fills the bridge's table with every bound method of App.
    void registerBoundMethods(BoundMethodTable& table, AutomationHooks hooks = AutomationHooks::Off);

    // ---- Guarded tasks.

    // A guard holding authToken as it is now.
    paniclog::Guard guard(paniclog::Exit exit, Emitting emitting) const { return m_guards.guard(exit, emitting); }
    // Sends an event with no value to the page ("panic:occurred").
    paniclog::Emitter emitter() const { return m_guards.emitter(); }
    // Starts `task` guarded with exit = yes and the App emitter; returns at once.
    void SafeGo(std::string name, std::function<void()> task) const { m_guards.SafeGo(std::move(name), std::move(task)); }

    // ---- Feature areas.

    PlaybackControl& playback() { return m_playback; }
    InputSources& inputs() { return m_inputs; }
    LocalServices& services() { return m_services; }
    Housekeeping& housekeeping() { return m_housekeeping; }
    CatalogueBindings& catalogue() { return m_catalogue; }
    // Hands an SDK tick to the input processor (an error in the reduced state).
    ErrorOr<void> sendTick(std::int64_t amount) { return m_inputs.sendTick(amount); }

private:
    // The parts of start-up, each handing its work to the feature that owns it.
    void startImageService();
    void startAuthCallbackService();
    void resetPlaybackAndInputState();
    void loadAccessToken();
    void startKeyMouseListener();
    void startSDKService();
    void initializeDynamicTracker();
    void startInputProcessor();
    void initializePlayer();
    void startMediaControls();

    // Before every feature: they keep a reference to it.
    TaskGuards m_guards;
    SettingsBindings m_settings;
    ApplicationControl m_control;
    Housekeeping m_housekeeping;
    CatalogueBindings m_catalogue;
    // Destroyed in reverse: services first (their handlers reach the input
    // sources), then the listener (it feeds the tracker), then playback.
    PlaybackControl m_playback;
    InputSources m_inputs;
    LocalServices m_services;
    // Outlives the media controls, whose volume it takes.
    VolumeControl m_volume;
    // Last, so it goes first: no desktop command arrives while the rest is torn down.
    DesktopMediaControls m_media;
};

} // namespace sonavell::app
