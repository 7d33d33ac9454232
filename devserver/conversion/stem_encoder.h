#pragma once
// Stems as the package stores them: Ogg Vorbis, 44.1 kHz stereo.

#include <cstdint>
#include <vector>

#include "common/error.h"
#include "pcm.h"

namespace sonavell::devserver::conversion {

// Thread contract: pure function, any thread.
ErrorOr<std::vector<std::uint8_t>> encodeStem(const StereoPcm& stem);

} // namespace sonavell::devserver::conversion
