#pragma once
#include "platform/audio/audio_output.h"

namespace sonavell::audio {

// The SDL2 device output; create() decides when to use it.
ErrorOr<std::unique_ptr<AudioOutput>> createSdlOutput();

} // namespace sonavell::audio
