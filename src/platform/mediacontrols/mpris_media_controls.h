#pragma once
#include <memory>
#include <string>
#include <string_view>

#include "platform/mediacontrols/media_controls.h"

namespace sonavell::mediacontrols {

// Publishes the player on the D-Bus session bus as
// org.mpris.MediaPlayer2.<setup.name> (or, when another process holds that
// name, org.mpris.MediaPlayer2.<setup.name>.instance<pid>). `busAddress`
// empty: the session bus of this desktop. Fails when the bus cannot be
// reached or the name cannot be taken.
ErrorOr<std::unique_ptr<MediaControls>> createMprisMediaControls(Setup setup, const std::string& busAddress = {});

// The D-Bus object path that names a track: every byte outside [A-Za-z0-9]
// written as "_" and two hex digits, so different ids never share a path.
// An empty id gives the path meaning "no track".
std::string trackObjectPath(std::string_view trackId);

} // namespace sonavell::mediacontrols
