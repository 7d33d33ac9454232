#include "app/playback/playback_control.h"

#include "utilities/config/config.h"
#include "utilities/paniclog/paniclog.h"
#include "utilities/paniclog/task_guard.h"

#include <cmath>
#include <cstdio>
#include <filesystem>

#include <fmt/format.h>

namespace sonavell::app {

void to_json(nlohmann::json& json, const Status& status)
{
    json = nlohmann::json{{"isPlaying", status.IsPlaying}, {"currentTrackId", status.CurrentTrackID}};
}

nlohmann::json activityUpdateFor(const dynamictracker::TickReport& report)
{
    nlohmann::json update{{"count", report.count}, {"level", report.level}, {"maxLevel", report.maxLevel}};
    if (report.slope)
        update["slope"] = std::isfinite(*report.slope) ? nlohmann::json(*report.slope) : nlohmann::json(nullptr);
    return update;
}

void to_json(nlohmann::json& json, const GetLevelResponse& response)
{
    json = nlohmann::json{{"level", response.Level}};
}

ErrorOr<TrackerTiming> trackerTimingFor(const zevracore::Config& config, std::int64_t reactionTimeMs)
{
    // A reaction time shorter than one bar still compares over whole bars.
    auto bars = TRY(config.MaxBarsInDuration(reactionTimeMs));
    if (bars < 1)
        bars = 1;
    auto sixteenths = TRY(config.SixteenthNotesInABar());
    std::int64_t ticksPerCycle = 0;
    if (__builtin_mul_overflow(bars, sixteenths, &ticksPerCycle)
        || __builtin_mul_overflow(ticksPerCycle, std::int64_t{2}, &ticksPerCycle)
        || ticksPerCycle < 1 || ticksPerCycle > dynamictracker::kMaxTicksPerCycle)
        return failf("a window of {} bars of {} sixteenths cannot be tracked", bars, sixteenths);
    auto tickDurationMs = TRY(config.TickDurationMs());
    // A tick that rounds to 0 ms would make the tracker spin.
    if (tickDurationMs < 1)
        return failf("a tick of {} ms cannot be tracked", tickDurationMs);
    return TrackerTiming{tickDurationMs, ticksPerCycle, config.TotalStems()};
}

PlaybackControl::PlaybackControl(ShellContext& shell, const TaskGuards& guards, PlaybackHooks hooks)
    : m_shell(shell)
    , m_guards(guards)
    , m_hooks(std::move(hooks))
{
}

void PlaybackControl::resetState()
{
    m_isPlaying.store(false);
    m_currentTrackId.store({});
}

PlaybackControl::~PlaybackControl()
{
    std::lock_guard serial(m_playStopMutex);
    stopLocked();
}

std::shared_ptr<dynamictracker::DynamicTracker> PlaybackControl::tracker() const
{
    std::lock_guard lock(m_partsMutex);
    return m_dt;
}

std::shared_ptr<mtplayer::MTPlayer> PlaybackControl::player() const
{
    std::lock_guard lock(m_partsMutex);
    return m_plr;
}

void PlaybackControl::initializeDynamicTracker()
{
    auto dt = std::make_shared<dynamictracker::DynamicTracker>(dynamictracker::TrackerEnvironment{
        .ticks = [this](const dynamictracker::TickReport& report) { sendActivityUpdate(report); },
    });
    dt->UpdateConfig(kInitialTickDurationMs, kInitialTicksPerCycle, kInitialMaxLevel,
        [](std::int64_t level) {
            fmt::print("Level: {}\n", level);
            std::fflush(stdout);
        },
        dynamictracker::kDefaultAccelerationFactor, dynamictracker::kDefaultDecelerationFactor);
    std::lock_guard lock(m_partsMutex);
    m_dt = std::move(dt);
}

ErrorOr<void> PlaybackControl::initializePlayer()
{
    auto output = TRY(mtplayer::InitAudioOutput());
    auto dir = m_hooks.dataFolder();
    auto player = TRY(mtplayer::MTPlayer::create({
        .dir = dir ? *dir : std::string(),
        .ostName = {},
        .output = output,
    }));
    std::lock_guard lock(m_partsMutex);
    output->setGain(m_outputGain);
    m_output = std::move(output);
    m_plr = std::move(player);
    return {};
}

void PlaybackControl::setOutputGain(float gain)
{
    std::lock_guard lock(m_partsMutex);
    m_outputGain = gain;
    if (m_output)
        m_output->setGain(gain);
}

void PlaybackControl::Play(std::string trackId, std::int64_t reactionTime, double accelerationSlope,
    double decelerationSlope)
{
    std::lock_guard serial(m_playStopMutex);
    auto dt = tracker();
    auto dir = m_hooks.dataFolder();
    std::shared_ptr<audio::AudioOutput> output;
    {
        std::lock_guard lock(m_partsMutex);
        output = m_output;
    }
    if (!dt || !dir || !output) {
        m_shell.logError("error loading track: playback is not available (no data folder)");
        return;
    }

    // Without a crossfade the old player is fully stopped (its mix gone)
    // before a new one can add its own. With one, a player that is heard
    // keeps sounding until the new one takes over from it.
    std::shared_ptr<mtplayer::MTPlayer> handingOver;
    if (m_isPlaying.load()) {
        auto current = player();
        if (m_crossfadeSeconds > 0 && current && current->Entered())
            handingOver = current;
        else if (current)
            current->Close();
        m_isPlaying.store(false);
        dt->Stop();
        endLevelUpdatesLocked();
    }
    if (!handingOver)
        retirePlayingTaskLocked();
    // A refused track leaves nothing playing, as without a crossfade.
    auto refuse = [&](const std::string& line) {
        m_shell.logError(line);
        if (handingOver) {
            handingOver->Close();
            retirePlayingTaskLocked();
        }
        endOutgoingLocked();
    };

    // The id becomes a file name, so it must stay one.
    if (!config::isSinglePathSegment(trackId)) {
        refuse(fmt::format("error loading track: invalid track id \"{}\"", trackId));
        return;
    }
    auto path = std::filesystem::path(*dir) / (trackId + std::string(zevracore::kPackageExtension));
    auto config = zevracore::ConfigFromFileName(path);
    if (!config) {
        refuse(fmt::format("error loading track: {}", config.error().message()));
        return;
    }
    // Refused before anything plays: a track without usable timing cannot drive the tracker.
    auto timing = trackerTimingFor(*config, reactionTime);
    if (!timing) {
        refuse(fmt::format("error timing track: {}", timing.error().message()));
        return;
    }

    if (handingOver) {
        // Never more than two tracks sound: one still fading out goes now.
        endOutgoingLocked();
        m_outgoing = std::move(handingOver);
        m_outgoingTask = std::move(m_playingTask);
    } else if (m_crossfadeSeconds == 0) {
        endOutgoingLocked();
    }
    // A player that was never heard was closed above; the new one then
    // takes over from the track still fading out, if any.
    std::int64_t crossfadeFrames = m_outgoing ? m_crossfadeSeconds * audio::kSampleRate : 0;

    auto made = mtplayer::MTPlayer::create({
        .dir = *dir,
        .ostName = trackId,
        .output = output,
        .levelGrid = m_levelGrid,
        .crossfadeFrom = m_outgoing,
        .crossfadeFrames = crossfadeFrames,
    });
    if (!made) {
        refuse(fmt::format("error creating player: {}", made.error().message()));
        return;
    }
    std::shared_ptr<mtplayer::MTPlayer> player = std::move(*made);
    player->SetTrack(*config);
    {
        std::lock_guard lock(m_partsMutex);
        m_plr = player;
    }

    // Playing is marked before the level reporter starts: the reporter runs
    // only while it finds playback on.
    startPlayingTaskLocked(player, trackId);
    m_isPlaying.store(true);
    m_currentTrackId.store(trackId);
    configureDynamicTracker(*timing, player, accelerationSlope, decelerationSlope);
    if (auto started = dt->Start(); !started)
        m_shell.logError(fmt::format("error starting tracker: {}", started.error().message()));
    startLevelUpdates();
}

void PlaybackControl::startPlayingTaskLocked(std::shared_ptr<mtplayer::MTPlayer> player, std::string trackId)
{
    auto guard = m_guards.guard(paniclog::Exit::No, Emitting::No);
    // After a loading failure the page is told, and the package is checked
    // stem by stem so the report names the faulty one.
    guard.emitter = [&shell = m_shell, accessToken = m_hooks.accessToken, player, trackId](const std::string& event) {
        shell.emitEvent(event);
        auto valid = player->ValidateTrack();
        if (valid)
            return;
        shell.logError(fmt::format("error validating track: {}", valid.error().message()));
        // No deadline of its own: the log client's 10 s limit bounds it.
        (void)paniclog::SendWarningLog(std::nullopt, accessToken(), fmt::format("error validating track: {}", trackId));
    };
    m_playingTask = std::jthread([player = std::move(player), guard = std::move(guard)] {
        paniclog::RunGuarded("stem playback", guard, [&] {
            if (auto played = player->Play(); !played)
                throw paniclog::Panic(played.error().message());
        });
    });
}

void PlaybackControl::retirePlayingTaskLocked()
{
    if (m_playingTask.joinable())
        m_playingTask.join();
    m_playingTask = {};
}

void PlaybackControl::configureDynamicTracker(const TrackerTiming& timing, std::shared_ptr<mtplayer::MTPlayer> player,
    double accelerationSlope, double decelerationSlope)
{
    m_maxLevel.store(timing.maxLevel);
    if (auto dt = tracker()) {
        dt->UpdateConfig(timing.tickDurationMs, timing.ticksPerCycle, timing.maxLevel,
            [player = std::move(player)](std::int64_t level) { player->SetLevel(level); }, accelerationSlope,
            decelerationSlope);
    }
}

void PlaybackControl::startLevelUpdates()
{
    SendLevelUpdate();
    auto guard = m_guards.guard(paniclog::Exit::No, Emitting::Yes);
    m_reporter = std::jthread([this, guard = std::move(guard)](std::stop_token stop) {
        paniclog::RunGuarded("level updates", guard, [&] { reportLevels(stop); });
    });
}

void PlaybackControl::reportLevels(std::stop_token stop)
{
    while (m_isPlaying.load() && !stop.stop_requested()) {
        // A hidden window would only be woken to note a level it cannot
        // show; the first report after it shows again brings it up to date.
        if (m_shell.pageVisibility() == PageVisibility::Shown)
            SendLevelUpdate();
        std::unique_lock lock(m_reporterWakeMutex);
        m_reporterWake.wait_for(lock, stop, kLevelUpdateInterval, [] { return false; });
    }
    // Whoever ended playback asks the reporter to end once the tracker and
    // maxLevel are reset, so the last update shows where playback stopped.
    {
        std::unique_lock lock(m_reporterWakeMutex);
        m_reporterWake.wait(lock, stop, [] { return false; });
    }
    SendLevelUpdate();
}

void PlaybackControl::endLevelUpdatesLocked()
{
    if (!m_reporter.joinable())
        return;
    m_reporter.request_stop();
    m_reporter.join();
    m_reporter = {};
}

void PlaybackControl::Stop()
{
    std::lock_guard serial(m_playStopMutex);
    stopLocked();
}

ErrorOr<void> PlaybackControl::SetPlaybackSettings(std::string levelChanges, std::int64_t crossfadeSeconds)
{
    auto grid = mtplayer::levelGridNamed(levelChanges);
    if (!grid)
        return failf("level changes start \"now\", on the \"beat\", \"bar\" or \"cycle\", not \"{}\"", levelChanges);
    if (crossfadeSeconds < 0 || crossfadeSeconds > kMaxCrossfadeSeconds)
        return failf("a crossfade lasts 0 to {} seconds, not {}", kMaxCrossfadeSeconds, crossfadeSeconds);
    std::lock_guard serial(m_playStopMutex);
    m_levelGrid = *grid;
    m_crossfadeSeconds = crossfadeSeconds;
    if (auto current = player())
        current->SetLevelGrid(*grid);
    return {};
}

void PlaybackControl::endOutgoingLocked()
{
    if (m_outgoing)
        m_outgoing->Close();
    if (m_outgoingTask.joinable())
        m_outgoingTask.join();
    m_outgoing.reset();
    m_outgoingTask = {};
}

void PlaybackControl::stopLocked()
{
    if (auto current = player())
        current->Close();
    endOutgoingLocked();
    m_isPlaying.store(false);
    if (auto dt = tracker())
        dt->Stop();
    m_maxLevel.store(0);
    endLevelUpdatesLocked();
    retirePlayingTaskLocked();
}

Status PlaybackControl::GetStatus() const
{
    return {m_isPlaying.load(), m_currentTrackId.load()};
}

GetLevelResponse PlaybackControl::GetLevel()
{
    SendLevelUpdate();
    auto dt = tracker();
    return {dt ? dt->GetLevel() : 0};
}

void PlaybackControl::sendActivityUpdate(const dynamictracker::TickReport& report)
{
    auto update = activityUpdateFor(report);
    update["heardLevel"] = heardLevelFor(report.level);
    m_shell.emitEvent(kActivityUpdateEvent, update);
}

std::int64_t PlaybackControl::heardLevelFor(std::int64_t requested) const
{
    // A change waiting for its grid point is not heard yet.
    if (m_isPlaying.load())
        if (auto current = player(); current && current->WaitingLevel())
            return current->HeardLevel();
    return requested;
}

void PlaybackControl::SendLevelUpdate()
{
    auto dt = tracker();
    if (!dt)
        return;
    // The tracker's level is the one asked for; the page shows the one heard.
    auto requested = dt->GetLevel();
    m_shell.emitEvent(kLevelUpdateEvent, nlohmann::json{{"currentLevel", heardLevelFor(requested)},
                                             {"requestedLevel", requested}, {"maxLevel", m_maxLevel.load()}});
}

} // namespace sonavell::app
