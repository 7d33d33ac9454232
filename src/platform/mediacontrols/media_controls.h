#pragma once
// The desktop's media controls: the keyboard's media keys, the sound menu of
// the panel, a headset's button. They send the player commands and show what
// is playing.
//
// Implementations: MPRIS 2 on the D-Bus session bus (mpris_media_controls.cpp).
// A Windows one would sit on the system media transport controls: their
// ButtonPressed event gives the commands, the display updater takes title,
// artist and thumbnail, and PlaybackStatus with IsPlayEnabled, IsPauseEnabled,
// IsNextEnabled and IsPreviousEnabled take the rest of NowPlaying.
//
// Thread contract: create() and the destructor from any thread but the
// controls' own; show() from any thread. The command and volume handlers
// run on the controls' own thread, one call at a time: they must return
// promptly and must not destroy the controls.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/error.h"

namespace sonavell::mediacontrols {

// What the desktop asks of the player. Kinds keep their numbers on every platform.
enum class Command : std::uint8_t {
    Play = 1,
    Pause = 2,
    PlayPause = 3,
    Stop = 4,
    Next = 5,
    Previous = 6,
    Raise = 7,  // bring the window to the front
    Quit = 8,
};

// Adaptive tracks have no paused state: they play or they are stopped.
enum class PlaybackState : std::uint8_t { Stopped, Playing };

// What the desktop shows.
struct NowPlaying {
    std::string trackId;  // empty: no track
    std::string title;
    std::string artist;
    std::string coverURL;  // an address the desktop can fetch the artwork from; may be empty
    PlaybackState state = PlaybackState::Stopped;
    bool canPlay = false;
    bool canGoNext = false;
    bool canGoPrevious = false;
    // The listener's volume as the desktop's sound menu shows it: 0 silent
    // (muted included) to 1 full.
    double volume = 1.0;
    bool operator==(const NowPlaying&) const = default;
};

using CommandHandler = std::function<void(Command)>;
// The desktop set the volume, already within 0 to 1.
using VolumeHandler = std::function<void(double volume)>;

struct Setup {
    std::string identity;  // the player's name as people read it ("Sonavell")
    // A short lower-case name for system registrations ("sonavell"), also the
    // name of the installed desktop entry (sonavell.desktop) without ".desktop".
    std::string name;
    CommandHandler onCommand;
    // Runs like onCommand, after the new volume already reads back.
    VolumeHandler onVolume;
};

class MediaControls {
public:
    virtual ~MediaControls() = default;

    // Shows what is playing now; the desktop hears only of what changed.
    virtual void show(const NowPlaying& nowPlaying) = 0;
};

// The controls of this platform, already reachable by the desktop when this
// returns. Fails when the desktop offers none (no session bus, for one).
ErrorOr<std::unique_ptr<MediaControls>> create(Setup setup);

} // namespace sonavell::mediacontrols
