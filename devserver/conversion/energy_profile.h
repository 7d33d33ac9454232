#pragma once
// Running energy of a signal in short blocks, so the energy of any stretch is
// one subtraction without keeping a sum per sample (a long song would need
// hundreds of megabytes for that).
//
// Thread contract: a value; const use from any thread.

#include <algorithm>
#include <cstddef>
#include <vector>

namespace sonavell::devserver::conversion {

class EnergyProfile {
public:
    static constexpr std::size_t kBlockFrames = 64;

    // sampleAt(frame) gives the value whose square is summed.
    template<typename SampleAt>
    static EnergyProfile of(std::size_t frames, SampleAt&& sampleAt)
    {
        EnergyProfile profile;
        profile.m_prefix.assign(frames / kBlockFrames + 2, 0.0);
        double sum = 0;
        for (std::size_t frame = 0; frame < frames; ++frame) {
            const double x = sampleAt(frame);
            sum += x * x;
            if ((frame + 1) % kBlockFrames == 0)
                profile.m_prefix[(frame + 1) / kBlockFrames] = sum;
        }
        profile.m_prefix.back() = sum;
        profile.m_frames = frames;
        return profile;
    }

    // Energy from frame `from` to frame `to`, to block precision; frames
    // outside the signal count as silence.
    double between(double from, double to) const
    {
        return at(to) - at(from);
    }

private:
    double at(double frame) const
    {
        const double clamped = std::clamp(frame, 0.0, static_cast<double>(m_frames));
        if (clamped >= static_cast<double>(m_frames))
            return m_prefix.back();
        return m_prefix[static_cast<std::size_t>(clamped) / kBlockFrames];
    }

    std::vector<double> m_prefix;
    std::size_t m_frames = 0;
};

} // namespace sonavell::devserver::conversion
