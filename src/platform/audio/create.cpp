#include "platform/audio/audio_output.h"

#if defined(__linux__) || defined(_WIN32)
#include "platform/audio/sdl_output.h"
#endif

namespace sonavell::audio {

ErrorOr<std::unique_ptr<AudioOutput>> create()
{
#if defined(__linux__) || defined(_WIN32)
    return createSdlOutput();
#else
    return fail("no audio output on this platform");
#endif
}

} // namespace sonavell::audio
