#pragma once
// The desktop's side of a media player on a D-Bus bus: reads what the player
// shows and sends it commands, as the media keys and the panel's sound menu do.
// Values come back as text: strings and object paths as they are, booleans as
// "true"/"false", string lists joined with ", ", dictionaries flattened into
// "<property>/<key>" entries (Metadata/xesam:title), anything else printed.
//
// Thread contract: one thread at a time.

#include "common/error.h"

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace sonavell::testing {

using PropertyTexts = std::map<std::string, std::string>;

inline constexpr std::string_view kMediaPlayerInterface = "org.mpris.MediaPlayer2";
inline constexpr std::string_view kMediaPlayerPlayerInterface = "org.mpris.MediaPlayer2.Player";

class MediaPlayerClient {
public:
    // Connects to the bus at `busAddress`; the player is the owner of `busName`.
    static ErrorOr<std::unique_ptr<MediaPlayerClient>> connect(const std::string& busAddress, std::string busName);
    ~MediaPlayerClient();
    MediaPlayerClient(const MediaPlayerClient&) = delete;
    MediaPlayerClient& operator=(const MediaPlayerClient&) = delete;

    // Calls a method without arguments (Next, PlayPause, Raise, …).
    ErrorOr<void> call(std::string_view interface, std::string_view method);
    ErrorOr<void> callPlayer(std::string_view method) { return call(kMediaPlayerPlayerInterface, method); }

    // Writes a property of the player's interface holding a number (Volume, Rate).
    ErrorOr<void> setPlayerProperty(std::string_view property, double value);

    // Every property of an interface, as text.
    ErrorOr<PropertyTexts> properties(std::string_view interface);
    ErrorOr<PropertyTexts> playerProperties() { return properties(kMediaPlayerPlayerInterface); }

    // Whether some connection owns the player's bus name now.
    bool present();

    // The next PropertiesChanged the player sent (changed values as text),
    // waiting for it up to `timeout`; an error when none came.
    ErrorOr<PropertyTexts> nextChange(std::chrono::milliseconds timeout);

    struct State;

private:
    explicit MediaPlayerClient(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

} // namespace sonavell::testing
