#include "stem_encoder.h"

#include "demogen/vorbis_encoder.h"

namespace sonavell::devserver::conversion {

ErrorOr<std::vector<std::uint8_t>> encodeStem(const StereoPcm& stem)
{
    auto ogg = demogen::encodeVorbis(stem.samples, {.sampleRate = kSampleRate, .channels = kChannels});
    if (!ogg)
        return fail("could not encode the audio");
    return std::move(*ogg);
}

} // namespace sonavell::devserver::conversion
