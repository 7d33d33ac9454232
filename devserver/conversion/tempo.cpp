#include "tempo.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include <aubio/aubio.h>

#include "energy_profile.h"
#include "filters.h"

namespace sonavell::devserver::conversion {
namespace {

constexpr unsigned kAnalysisWindow = 1024;
constexpr unsigned kAnalysisHop = 512;
// Beats further than this share of a beat from the fitted grid are outliers.
constexpr double kMaxBeatResidual = 0.25;
// The kick drum that usually marks the downbeat lives below this frequency.
constexpr double kDownbeatBandHz = 150.0;
constexpr double kOnsetWindowSeconds = 0.06;
// The refined period is searched within this share of the typical interval.
constexpr double kPeriodSearchSpan = 0.04;
constexpr int kPeriodSearchSteps = 200;

const ErrorOr<BeatGrid> kNoTempo = std::unexpected(Error("could not detect a tempo"));

std::vector<double> detectBeats(const StereoPcm& song)
{
    struct TempoDeleter {
        void operator()(aubio_tempo_t* tempo) const { del_aubio_tempo(tempo); }
    };
    struct VectorDeleter {
        void operator()(fvec_t* vector) const { del_fvec(vector); }
    };
    std::unique_ptr<aubio_tempo_t, TempoDeleter> tempo(
        new_aubio_tempo("default", kAnalysisWindow, kAnalysisHop, kSampleRate));
    std::unique_ptr<fvec_t, VectorDeleter> input(new_fvec(kAnalysisHop));
    std::unique_ptr<fvec_t, VectorDeleter> output(new_fvec(1));
    std::vector<double> beats;
    if (!tempo || !input || !output)
        return beats;

    const std::size_t frames = song.frames();
    for (std::size_t start = 0; start + kAnalysisHop <= frames; start += kAnalysisHop) {
        for (unsigned i = 0; i < kAnalysisHop; ++i) {
            const std::size_t frame = start + i;
            input->data[i] = 0.5f * (song.samples[frame * 2] + song.samples[frame * 2 + 1]);
        }
        aubio_tempo_do(tempo.get(), input.get(), output.get());
        if (output->data[0] != 0)
            beats.push_back(aubio_tempo_get_last_s(tempo.get()));
    }
    return beats;
}

double median(std::vector<double> values)
{
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

struct FittedBeats {
    double anchor = 0; // seconds of the beat numbered 0
    double period = 0; // seconds per beat
};

// The beat tracker's period is coarse (whole analysis hops) and it corrects
// its phase in jumps, so its beats are refitted: first the period around the
// typical interval at which the beats line up best in phase, then a straight
// line (time against beat number) through the beats that sit on that grid.
std::optional<FittedBeats> fitGrid(const std::vector<double>& beats)
{
    std::vector<double> intervals;
    for (std::size_t i = 1; i < beats.size(); ++i)
        intervals.push_back(beats[i] - beats[i - 1]);
    const double rough = median(intervals);
    if (!(rough > 0))
        return std::nullopt;

    double bestStrength = -1, bestPeriod = rough, bestPhase = 0;
    for (int step = -kPeriodSearchSteps; step <= kPeriodSearchSteps; ++step) {
        const double period = rough * (1.0 + kPeriodSearchSpan * step / kPeriodSearchSteps);
        double re = 0, im = 0;
        for (double beat : beats) {
            const double angle = 2.0 * std::numbers::pi * beat / period;
            re += std::cos(angle), im += std::sin(angle);
        }
        const double strength = std::hypot(re, im);
        if (strength > bestStrength)
            bestStrength = strength, bestPeriod = period, bestPhase = std::atan2(im, re);
    }
    const double phase = bestPhase / (2.0 * std::numbers::pi) * bestPeriod;

    double sumK = 0, sumT = 0, sumKK = 0, sumKT = 0;
    int count = 0;
    for (double beat : beats) {
        const double position = (beat - phase) / bestPeriod;
        const double k = std::round(position);
        if (std::abs(position - k) > kMaxBeatResidual)
            continue;
        sumK += k, sumT += beat, sumKK += k * k, sumKT += k * beat;
        ++count;
    }
    const double denominator = count * sumKK - sumK * sumK;
    if (count < kMinDetectedBeats || denominator <= 0)
        return std::nullopt;
    FittedBeats fit;
    fit.period = (count * sumKT - sumK * sumT) / denominator;
    fit.anchor = (sumT - fit.period * sumK) / count;
    if (!(fit.period > 0))
        return std::nullopt;
    return fit;
}

EnergyProfile lowBandEnergy(const StereoPcm& song)
{
    std::array<Biquad, 2> filters {Biquad::lowPass(kDownbeatBandHz, kSampleRate, kButterworth4Q[0]),
                                   Biquad::lowPass(kDownbeatBandHz, kSampleRate, kButterworth4Q[1])};
    return EnergyProfile::of(song.frames(), [&](std::size_t frame) {
        double x = 0.5 * (song.samples[frame * 2] + song.samples[frame * 2 + 1]);
        for (auto& filter : filters)
            x = filter.process(x);
        return x;
    });
}

} // namespace

ErrorOr<BeatGrid> detectBeatGrid(const StereoPcm& song, std::optional<double> bpmFactor)
{
    const auto beats = detectBeats(song);
    if (beats.size() < static_cast<std::size_t>(kMinDetectedBeats))
        return kNoTempo;
    const auto fit = fitGrid(beats);
    if (!fit)
        return kNoTempo;
    const double detectedBpm = 60.0 / fit->period;
    if (detectedBpm < kMinDetectableBpm || detectedBpm > kMaxDetectableBpm)
        return kNoTempo;

    BeatGrid grid;
    grid.bpm = detectedBpm * bpmFactor.value_or(1.0);
    grid.beatSeconds = 60.0 / grid.bpm;

    // Every beat of the grid inside the song, then the phase (beat within the
    // bar) whose beats start with the strongest rise of low-band energy.
    const double firstBeat = fit->anchor - std::floor(fit->anchor / grid.beatSeconds) * grid.beatSeconds;
    const auto energy = lowBandEnergy(song);
    const auto frames = static_cast<double>(song.frames());
    const double window = kOnsetWindowSeconds * kSampleRate;
    std::array<double, kBeatsPerBar> onsetByPhase {};
    for (int beatNumber = 0;; ++beatNumber) {
        const double at = (firstBeat + beatNumber * grid.beatSeconds) * kSampleRate;
        if (at >= frames)
            break;
        onsetByPhase[beatNumber % kBeatsPerBar]
            += std::max(0.0, energy.between(at, at + window) - energy.between(at - window, at));
    }
    const auto phase = std::max_element(onsetByPhase.begin(), onsetByPhase.end()) - onsetByPhase.begin();
    grid.firstDownbeat = firstBeat + static_cast<double>(phase) * grid.beatSeconds;
    return grid;
}

} // namespace sonavell::devserver::conversion
