#include "platform/mediacontrols/media_controls.h"

#if defined(__linux__)
#include "platform/mediacontrols/mpris_media_controls.h"
#endif

namespace sonavell::mediacontrols {

ErrorOr<std::unique_ptr<MediaControls>> create(Setup setup)
{
#if defined(__linux__)
    return createMprisMediaControls(std::move(setup));
#else
    return fail("no desktop media controls on this platform");
#endif
}

} // namespace sonavell::mediacontrols
