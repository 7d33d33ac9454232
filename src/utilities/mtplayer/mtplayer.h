#pragma once
// The stem player: decodes every stem of a track package, loops each one on
// its own length, and mixes all of them, each through its gain control, into
// the one audio output. One stem sounds at a time; a level change crossfades
// to a randomly drawn stem of the new level.

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "common/error.h"
#include "platform/audio/audio_output.h"
#include "utilities/mtplayer/fades.h"
#include "utilities/mtplayer/musical_grid.h"
#include "utilities/mtplayer/stem_voice.h"
#include "zevracore/read_seek_closer.h"
#include "zevracore/zevracore.h"

namespace sonavell::mtplayer {

class StemMix;

// The process's one audio output, opened on the first call and shared by
// every player after it. Without a usable sound device it prints one error
// line and returns a silent output instead of failing.
// Thread contract: any thread; the first call opens the device.
ErrorOr<std::shared_ptr<audio::AudioOutput>> InitAudioOutput();

class MTPlayer {
public:
    struct Options {
        // The data folder and the track id; the package is dir/ostName.zevra.
        std::string dir;
        std::string ostName;
        // Where the mix goes (and whose lock guards every gain change).
        std::shared_ptr<audio::AudioOutput> output;
        // Null: fades follow wall time on the player's own task. A render
        // clock: the renderer advances it and calls RunDueFades().
        std::shared_ptr<RenderClock> renderClock;
        // Seed of the stem draw; null draws a random seed.
        std::optional<uint64_t> seed;
        // Decode silent stems too (a reference for tests and benchmarks).
        SilentStems silentStems = SilentStems::Skip;
        // Where level changes of SetLevel start.
        LevelGrid levelGrid = LevelGrid::AtOnce;
        // The player this one takes over from, and over how many frames.
        // With both set and that player sounding, this one enters silent,
        // starts on that track's next bar line (at once when either track
        // has no tempo) and fades in while that one fades out, both on
        // equal-power curves; that one then ends itself.
        std::weak_ptr<MTPlayer> crossfadeFrom;
        int64_t crossfadeFrames = 0;
    };

    // Thread contract: any thread.
    static ErrorOr<std::unique_ptr<MTPlayer>> create(Options options);
    // Stops playback first (like Close) and waits for the playing task.
    ~MTPlayer();
    MTPlayer(const MTPlayer&) = delete;
    MTPlayer& operator=(const MTPlayer&) = delete;

    // Takes the track to play. Takes the mix of a track loaded before out of
    // the output and closes its readers.
    // Thread contract: the owner, before Play/Stream or after they ended.
    void SetTrack(const zevracore::Config& config);

    // Loads the stems, adds their mix to the output and blocks until Close.
    // Loading failures come back as errors (the package read error, "file
    // not found", or the decoder's error); then nothing was added.
    // Thread contract: one playing task per player, once; it blocks that task.
    ErrorOr<void> Play();

    // Loads the stems and returns their mix without adding it to the output,
    // for a caller that pulls samples itself (offline rendering).
    // Thread contract: the owner, once, instead of Play.
    ErrorOr<std::shared_ptr<audio::AudioSource>> Stream();

    // Adds the mix Stream loaded to the output the way Play does, crossfading
    // from Options::crossfadeFrom when it is set.
    // Thread contract: the owner, once, after Stream.
    void EnterOutput();

    // Whether the mix has gone into the output (it may still wait there for
    // its bar line). A player that never entered was never heard.
    // Thread contract: any thread but the audio callback.
    bool Entered() const;

    // Stops the playing task and returns once it has removed the mix from the
    // output and closed the readers. A mix that faded out for the player
    // taking over ends the task the same way. A task still loading stops as soon as
    // loading ends. Returns at once when no task plays (never started, failed,
    // or already ended); a Close before Play makes that Play return at once.
    // Thread contract: any thread but the playing task; never blocks for good.
    void Close();

    // Starts the crossfade to `level` and returns at once: a randomly drawn
    // stem of the level fades to full, every other stem to silence. An
    // out-of-range or empty level is ignored. During loading the latest
    // request is kept and started once every stem is loaded.
    // With a level grid the crossfade starts on the first grid point at or
    // after the request instead; until then the change waits, and a newer
    // request replaces it (one back to the level heard drops it).
    // Thread contract: any thread but the audio callback.
    void SetLevel(int64_t level);

    // Where the level changes requested from now on start.
    // Thread contract: any thread but the audio callback.
    void SetLevelGrid(LevelGrid grid);

    // The level whose crossfade started last (0 once loaded), and the level
    // waiting for its grid point, if any.
    // Thread contract: any thread but the audio callback.
    int64_t HeardLevel() const;
    std::optional<int64_t> WaitingLevel() const;

    // Frames the mix has played since it started: the stems' lockstep
    // position, which the grid counts in. 0 when nothing is loaded.
    // Thread contract: any thread.
    int64_t Position() const;

    // Fades one stem to `target` in 0.01 steps every 10 ms and returns when
    // the target is reached, or when a newer target for the stem replaced it.
    // Thread contract: any thread but the audio callback; with a render clock,
    // not the rendering thread (it would wait for itself).
    void SetVolume(int64_t level, int64_t stem, double target);

    // Fades every stem to silence one after another, `step` per
    // `delayMs` milliseconds.
    // Thread contract: as SetVolume.
    void FadeOutAll(int64_t delayMs, double step);

    // Checks every stem: found, decodable, yields at least one frame. The
    // error names the first stem that fails.
    // Thread contract: any thread; changes nothing in the player.
    ErrorOr<void> ValidateTrack() const;

    // Starts a waiting level change whose grid point the mix has reached,
    // then runs the fade steps due at the render clock's time.
    // Thread contract: the rendering thread (render clock only).
    void RunDueFades();

    // Every stem's gain, level by level (an empty list for a stem not loaded).
    // Thread contract: any thread.
    std::vector<std::vector<double>> Gains() const;
    // The decoder's format of the last stem loaded.
    AudioFormat Format() const;
    // Whether any stem is still fading.
    bool Fading() const;
    // How many stems decode now: the audible, the fading and the about to
    // sound; the others rest. 0 when nothing is loaded.
    // Thread contract: any thread but the audio callback; not under the output lock.
    size_t DecodingStems() const;

private:
    explicit MTPlayer(Options options);
    ErrorOr<void> loadTracks();
    void startLevelLocked(int64_t level);
    void enterOutput(const std::shared_ptr<StemMix>& mix);
    // Called by the player taking over: sets the incoming mix to start on
    // this track's next bar line and this mix to fade out from there.
    void crossfadeInto(StemMix& incoming, const zevracore::Config& incomingTrack, int64_t fadeFrames);
    // Starts the waiting level change once the mix reached its grid point;
    // returns the frames still to go (none when nothing waits).
    std::optional<int64_t> startDueLevel();
    std::vector<uint64_t> retarget(StemMix* mix, std::span<const FadeEngine::Target> targets,
        double step = kFadeStep, Micros interval = kFadeStepInterval);
    void releaseStemsLocked();
    std::filesystem::path packagePath() const;

    enum class Task { Idle, Loading, Playing, Stopped };

    Options m_options;
    std::shared_ptr<const Clock> m_clock;
    FadeEngine m_fades;

    // Guards the track, the stem tables, the draw and the pending level.
    mutable std::mutex m_stemsMutex;
    zevracore::Config m_track;
    AudioFormat m_format;
    std::vector<std::vector<std::shared_ptr<GainControl>>> m_volumes;
    std::vector<std::vector<std::shared_ptr<zevracore::ReadSeekCloser>>> m_files;
    std::shared_ptr<StemMix> m_mix;
    std::mt19937_64 m_random;
    bool m_loading = false;
    std::optional<int64_t> m_pendingLevel;
    struct WaitingChange {
        int64_t level;
        int64_t frame; // the grid point, in lockstep frames
    };
    std::optional<WaitingChange> m_waiting;
    int64_t m_heardLevel = 0;
    LevelGrid m_levelGrid;
    bool m_entered = false;

    // Serialises new fade targets with the waking and releasing of their
    // stems, so no gain ever rises on a resting stem.
    std::mutex m_targetsMutex;

    // The playing task's state and the stop signal.
    std::mutex m_taskMutex;
    std::condition_variable m_taskChanged;
    Task m_task = Task::Idle;
    bool m_stopRequested = false;
    // Bumped when a level change starts waiting, so the playing task
    // measures its wait again.
    uint64_t m_waitEpoch = 0;
};

} // namespace sonavell::mtplayer
