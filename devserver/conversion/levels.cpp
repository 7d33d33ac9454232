#include "levels.h"

#include <array>

#include "filters.h"

namespace sonavell::devserver::conversion {

StereoPcm shapeLevel(const StereoPcm& mix, const LevelShape& shape)
{
    StereoPcm out;
    out.samples.resize(mix.samples.size());
    if (shape.cutoffHz <= 0) {
        for (std::size_t i = 0; i < mix.samples.size(); ++i)
            out.samples[i] = static_cast<float>(mix.samples[i] * shape.gain);
        return out;
    }
    for (int channel = 0; channel < kChannels; ++channel) {
        std::array<Biquad, 2> filters {Biquad::lowPass(shape.cutoffHz, kSampleRate, kButterworth4Q[0]),
                                       Biquad::lowPass(shape.cutoffHz, kSampleRate, kButterworth4Q[1])};
        for (std::size_t frame = 0; frame < mix.frames(); ++frame) {
            double x = mix.samples[frame * kChannels + channel];
            for (auto& filter : filters)
                x = filter.process(x);
            out.samples[frame * kChannels + channel] = static_cast<float>(x * shape.gain);
        }
    }
    return out;
}

} // namespace sonavell::devserver::conversion
