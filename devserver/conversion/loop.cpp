#include "loop.h"

#include <algorithm>
#include <cmath>

#include "energy_profile.h"

namespace sonavell::devserver::conversion {

std::size_t loopFrames(const BeatGrid& grid, int bars)
{
    return static_cast<std::size_t>(std::llround(bars * kBeatsPerBar * grid.beatSeconds * kSampleRate));
}

ErrorOr<std::vector<std::size_t>> chooseLoopStarts(const StereoPcm& song, const BeatGrid& grid, int bars,
                                                   std::size_t preRollFrames)
{
    const std::size_t frames = loopFrames(grid, bars);
    const auto energy = EnergyProfile::of(song.frames(), [&](std::size_t frame) {
        return 0.5 * (song.samples[frame * 2] + song.samples[frame * 2 + 1]);
    });

    struct Candidate {
        std::size_t start;
        double energy;
    };
    std::vector<Candidate> candidates;
    const double barSeconds = kBeatsPerBar * grid.beatSeconds;
    for (int bar = 0;; ++bar) {
        const double start = (grid.firstDownbeat + bar * barSeconds - kLoopLeadSeconds) * kSampleRate;
        if (start < 0 || static_cast<std::size_t>(start) < preRollFrames)
            continue;
        const auto first = static_cast<std::size_t>(start);
        if (first + frames > song.frames())
            break;
        candidates.push_back({first, energy.between(static_cast<double>(first), static_cast<double>(first + frames))});
    }
    if (candidates.empty())
        return failf("the song is too short for a loop of {} bars", bars);

    // The loudest passage, or, when the song holds two passages apart, the
    // loudest such pair: a second passage gives every level an alternative.
    auto apart = [&](const Candidate& a, const Candidate& b) {
        return (a.start > b.start ? a.start - b.start : b.start - a.start) >= frames;
    };
    const Candidate* best = &candidates.front();
    for (const auto& candidate : candidates)
        if (candidate.energy > best->energy)
            best = &candidate;
    std::vector<std::size_t> starts {best->start};
    static_assert(kMaxAlternatives == 2, "the search below pairs passages");
    const Candidate* pairFirst = nullptr;
    const Candidate* pairSecond = nullptr;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        for (std::size_t j = i + 1; j < candidates.size(); ++j) {
            if (!apart(candidates[i], candidates[j]))
                continue;
            if (!pairFirst || candidates[i].energy + candidates[j].energy > pairFirst->energy + pairSecond->energy)
                pairFirst = &candidates[i], pairSecond = &candidates[j];
        }
    }
    if (pairFirst) {
        if (pairSecond->energy > pairFirst->energy)
            std::swap(pairFirst, pairSecond);
        starts = {pairFirst->start, pairSecond->start};
    }
    return starts;
}

StereoPcm cutLoop(const StereoPcm& source, std::size_t start, std::size_t frames, std::size_t crossfadeFrames)
{
    StereoPcm loop;
    const auto first = source.samples.begin() + static_cast<std::ptrdiff_t>(start * kChannels);
    loop.samples.assign(first, first + static_cast<std::ptrdiff_t>(frames * kChannels));
    crossfadeFrames = std::min(crossfadeFrames, frames);
    // The tail fades from the loop's own audio into the audio that preceded
    // its start; its last frame thus sits right before the first one.
    for (std::size_t i = 0; i < crossfadeFrames; ++i) {
        const double into = static_cast<double>(i + 1) / static_cast<double>(crossfadeFrames);
        const std::size_t tail = frames - crossfadeFrames + i;
        const std::size_t before = start - crossfadeFrames + i;
        for (int channel = 0; channel < kChannels; ++channel) {
            float& out = loop.samples[tail * kChannels + channel];
            out = static_cast<float>((1.0 - into) * out + into * source.samples[before * kChannels + channel]);
        }
    }
    return loop;
}

} // namespace sonavell::devserver::conversion
