#pragma once
// The desktop's media controls as the page sees them. The page's panel
// controller decides what plays, so every play, stop, next or previous from
// the desktop goes to the page as an event ("media:next", …), and the page
// reports what its panel shows through SetNowPlaying. Raising the window and
// quitting need no page and are done here.
//
// Thread contract: start() once, on the start-up task. SetNowPlaying and
// showVolume from any thread (bound-call workers). The callbacks run on the
// controls' own thread.

#include "common/error.h"
#include "platform/mediacontrols/media_controls.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace sonavell::app {

// What the NOW PLAYING panel shows, as the page reports it. trackId is empty
// while no track is shown; canPlay tells whether the page has a list to play,
// step forward or back in.
struct NowPlayingRecord {
    std::string trackId;
    std::string name;
    std::string author;
    std::string coverURL;
    bool isPlaying = false;
    bool canPlay = false;
};
void from_json(const nlohmann::json& json, NowPlayingRecord& record);

// The page event a desktop command becomes; none for the commands handled
// here (Raise, Quit). Adaptive tracks do not pause: Pause stops.
std::optional<std::string_view> pageEventFor(mediacontrols::Command command);

inline constexpr std::string_view kMediaControlsIdentity = "Sonavell";
inline constexpr std::string_view kMediaControlsName = "sonavell";

class DesktopMediaControls {
public:
    struct Callbacks {
        std::function<void(std::string_view event)> emitEvent;  // an event with no value
        std::function<void()> raiseWindow;
        std::function<void()> quit;
        std::function<void(std::string_view line)> logInfo;
        // The desktop set the volume (0 to 1).
        std::function<void(double volume)> setVolume;
    };
    using Factory = std::function<ErrorOr<std::unique_ptr<mediacontrols::MediaControls>>(mediacontrols::Setup)>;

    // `create` makes the platform's controls (tests hand in their own).
    explicit DesktopMediaControls(Callbacks callbacks, Factory create = &mediacontrols::create);

    // Puts the player on the desktop and shows what the page reported so
    // far. Without desktop controls (no session bus) it logs one line and
    // the program goes on without them.
    void start();

    // Bound method.
    void SetNowPlaying(NowPlayingRecord record);

    // Shows the listener's volume (0 to 1, 0 while muted) on the desktop.
    // Thread contract: any thread.
    void showVolume(double volume);

private:
    void onCommand(mediacontrols::Command command);

    const Callbacks m_callbacks;
    const Factory m_create;

    std::mutex m_mutex;
    std::unique_ptr<mediacontrols::MediaControls> m_controls;
    mediacontrols::NowPlaying m_shown;
};

} // namespace sonavell::app
