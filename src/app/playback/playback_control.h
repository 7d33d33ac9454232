#pragma once
// Playback control: Play, Stop and the level events. Makes a new stem player
// for every Play, sizes the activity tracker's tick and window from the
// track's timing and the user's reaction time, and reports the level to the
// page ten times a second as "levelUpdate". With a crossfade set, a Play
// while a track sounds lets the old track fade out under the new one; the
// tracker, the reports and the status follow the new track from its Play.
//
// Thread contract: Play, Stop and SetPlaybackSettings from any thread; they
// run one at a time (a second call waits for the first). GetStatus, GetLevel, SendLevelUpdate
// and setOutputGain from any thread at any time. initializeDynamicTracker and initializePlayer
// once, on the start-up task, in that order. Until they ran (the reduced
// state) every method answers without effect.
//
// Owns the playback state the page reads back (IsPlaying, CurrentTrackID,
// maxLevel): only Play, Stop and resetState write it; each part is read and
// written whole, so any thread may read it at any time.

#include "app/atomic_value.h"
#include "app/task_guards.h"
#include "common/error.h"
#include "platform/shell/shell_context.h"
#include "utilities/dynamictracker/dynamic_tracker.h"
#include "utilities/mtplayer/mtplayer.h"
#include "zevracore/zevracore.h"

#include <chrono>
#include <condition_variable>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

namespace sonavell::app {

inline constexpr std::string_view kLevelUpdateEvent = "levelUpdate";
// One per tracker tick while playing: what the tick counted, the level it
// left and the level heard ("heardLevel": behind while a change waits for its
// grid point), so the page can show the activity behind each level change.
inline constexpr std::string_view kActivityUpdateEvent = "activityUpdate";
inline constexpr std::chrono::milliseconds kLevelUpdateInterval{100};

// The longest crossfade between tracks the listener can choose.
inline constexpr std::int64_t kMaxCrossfadeSeconds = 12;

// The tracker's configuration before the first Play.
inline constexpr std::int64_t kInitialTickDurationMs = 100;
inline constexpr std::int64_t kInitialTicksPerCycle = 16;
inline constexpr std::int64_t kInitialMaxLevel = 4;

struct Status {
    bool IsPlaying = false;
    std::string CurrentTrackID;
};
void to_json(nlohmann::json& json, const Status& status);

// The "activityUpdate" payload: "count", "level" and "maxLevel", and "slope"
// only on ticks that compared the window (null when the window was flat).
nlohmann::json activityUpdateFor(const dynamictracker::TickReport& report);

struct GetLevelResponse {
    std::int64_t Level = 0;
};
void to_json(nlohmann::json& json, const GetLevelResponse& response);

// What configureDynamicTracker gives the tracker for one track.
struct TrackerTiming {
    std::int64_t tickDurationMs = 0;
    std::int64_t ticksPerCycle = 0;
    std::int64_t maxLevel = 0;
};

// The tracker's tick and window for a track and a reaction time: the window
// spans twice the bars of the reaction time (at least one bar), in
// sixteenths. Errors when the track cannot be timed (no tempo, no beats) or
// the window would be outside what the tracker accepts.
ErrorOr<TrackerTiming> trackerTimingFor(const zevracore::Config& config, std::int64_t reactionTimeMs);

// What playback needs from the rest of the application.
struct PlaybackHooks {
    // The data folder; null while start-up has not made it (or could not).
    std::function<std::shared_ptr<const std::string>()> dataFolder;
    // The user's access token as it is now, for the warning a failed track sends.
    std::function<std::string()> accessToken;
};

class PlaybackControl {
public:
    // `shell` receives the events and log lines; it and `guards` must outlive this.
    PlaybackControl(ShellContext& shell, const TaskGuards& guards, PlaybackHooks hooks);
    // Stops playback and waits for the reporter and the playing task.
    ~PlaybackControl();
    PlaybackControl(const PlaybackControl&) = delete;
    PlaybackControl& operator=(const PlaybackControl&) = delete;

    // Start-up: nothing plays and no track is current.
    void resetState();
    // Start-up: the tracker with its first configuration.
    void initializeDynamicTracker();
    // Errors when the audio output cannot be opened.
    ErrorOr<void> initializePlayer();

    // Bound methods.
    void Play(std::string trackId, std::int64_t reactionTime, double accelerationSlope, double decelerationSlope);
    void Stop();
    // Where level changes start ("now", "beat", "bar" or "cycle") and how
    // many whole seconds a new track crossfades with the old (0 to
    // kMaxCrossfadeSeconds; 0 cuts). The grid applies to the track playing
    // at once, the crossfade from the next Play.
    ErrorOr<void> SetPlaybackSettings(std::string levelChanges, std::int64_t crossfadeSeconds);
    Status GetStatus() const;
    GetLevelResponse GetLevel();
    void SendLevelUpdate();

    // The listener's gain on the whole output (0 to 1); kept for the output
    // until initializePlayer opens it.
    void setOutputGain(float gain);

    // Whether a track has been started and not stopped.
    bool isPlaying() const { return m_isPlaying.load(); }
    // The number of levels of the current track; 0 after a stop.
    std::int64_t maxLevel() const { return m_maxLevel.load(); }

    // The tracker (null before initializeDynamicTracker), for the input processor.
    std::shared_ptr<dynamictracker::DynamicTracker> tracker() const;
    // The current player (null before initializePlayer).
    std::shared_ptr<mtplayer::MTPlayer> player() const;

private:
    void stopLocked();
    void retirePlayingTaskLocked();
    // Stops the track fading out under the current one, if any.
    void endOutgoingLocked();
    void startPlayingTaskLocked(std::shared_ptr<mtplayer::MTPlayer> player, std::string trackId);
    void configureDynamicTracker(const TrackerTiming& timing, std::shared_ptr<mtplayer::MTPlayer> player,
        double accelerationSlope, double decelerationSlope);
    void startLevelUpdates();
    void endLevelUpdatesLocked();
    void reportLevels(std::stop_token stop);
    void sendActivityUpdate(const dynamictracker::TickReport& report);
    // The level the listener hears while the tracker asks for `requested`.
    std::int64_t heardLevelFor(std::int64_t requested) const;

    ShellContext& m_shell;
    const TaskGuards& m_guards;
    PlaybackHooks m_hooks;

    // The page's IsPlaying, CurrentTrackID and maxLevel.
    std::atomic<bool> m_isPlaying{false};
    AtomicValue<std::string> m_currentTrackId;
    std::atomic<std::int64_t> m_maxLevel{0};

    // Serialises Play and Stop.
    std::mutex m_playStopMutex;

    mutable std::mutex m_partsMutex;
    std::shared_ptr<dynamictracker::DynamicTracker> m_dt;
    std::shared_ptr<mtplayer::MTPlayer> m_plr;
    std::shared_ptr<audio::AudioOutput> m_output;
    float m_outputGain = 1.0f;

    // Owned under m_playStopMutex: the settings, and the track that fades
    // out under the current one (its task ends by itself once it faded).
    mtplayer::LevelGrid m_levelGrid = mtplayer::LevelGrid::AtOnce;
    std::int64_t m_crossfadeSeconds = 0;
    std::shared_ptr<mtplayer::MTPlayer> m_outgoing;
    std::jthread m_outgoingTask;

    // Owned under m_playStopMutex.
    std::jthread m_playingTask;
    std::jthread m_reporter;

    std::mutex m_reporterWakeMutex;
    std::condition_variable_any m_reporterWake;
};

} // namespace sonavell::app
