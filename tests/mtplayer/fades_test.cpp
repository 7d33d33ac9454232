#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <limits>

#include "platform/audio/audio_output.h"
#include "utilities/mtplayer/fades.h"

namespace sonavell::mtplayer {
namespace {

class ManualClock final : public Clock {
public:
    Micros now() const override { return m_now; }
    void set(Micros now) { m_now = now; }

private:
    Micros m_now {};
};

struct FadeFixture : ::testing::Test {
    audio::OfflineOutput output;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    // The engine still points at the controls that fade when it stops, so
    // they outlive it, as a player's stems outlive its fades.
    std::deque<GainControl> controls;
    FadeEngine fades { output, clock, FadeEngine::Driver::Caller };

    GainControl& makeControl(double gain) { return controls.emplace_back(gain); }

    void setTarget(GainControl& control, double target)
    {
        FadeEngine::Target fade { &control, target };
        fades.setTargets(std::span(&fade, 1));
    }
    // Runs the engine at every step time from `from`, `steps` times, and
    // returns the gain seen after each run.
    std::vector<double> stepThrough(GainControl& control, Micros from, int steps)
    {
        std::vector<double> seen;
        for (int n = 0; n < steps; ++n) {
            clock->set(from + n * kFadeStepInterval);
            fades.runDue();
            seen.push_back(control.gain());
        }
        return seen;
    }
};

TEST(RoundToDecimals, RoundsHalvesAwayFromZero)
{
    struct Case {
        double value;
        int decimals;
        double expected;
    };
    for (const auto& c : std::vector<Case> {
             { 0.125, 2, 0.13 }, { -0.125, 2, -0.13 }, { -0.375, 2, -0.38 }, { 2.5, 0, 3.0 },
             { -2.5, 0, -3.0 }, { -0.99 + 0.01, 2, -0.98 }, { -0.01 - 0.01, 2, -0.02 }, { 0.1 + 0.2, 2, 0.3 } })
        EXPECT_EQ(roundToDecimals(c.value, c.decimals), c.expected) << c.value << " to " << c.decimals;
}

TEST_F(FadeFixture, FadeInPassesEveryHundredthAndEndsAtExactlyZeroAfterHundredSteps)
{
    GainControl& control = makeControl(kSilentGain);
    setTarget(control, kFullGain);
    auto seen = stepThrough(control, Micros(0), 100);
    ASSERT_EQ(seen.size(), 100u);
    for (int n = 0; n < 99; ++n)
        EXPECT_EQ(seen[n], roundToDecimals(-1.0 + (n + 1) / 100.0, 2)) << "step " << n + 1;
    EXPECT_EQ(seen[98], -0.01);
    EXPECT_EQ(seen[99], 0.0);
    EXPECT_TRUE(fades.isFading(control)); // the fade notices the target one interval later

    clock->set(100 * kFadeStepInterval);
    fades.runDue();
    EXPECT_FALSE(fades.isFading(control));
    EXPECT_EQ(control.gain(), 0.0);
}

TEST_F(FadeFixture, StepsWaitForTheClockAndCatchUpAfterALateRun)
{
    GainControl& control = makeControl(kSilentGain);
    setTarget(control, kFullGain);
    clock->set(Micros(9'999)); // only the immediate first step is due
    fades.runDue();
    EXPECT_EQ(control.gain(), -0.99);
    clock->set(Micros(55'000)); // steps due at 10..50 ms
    fades.runDue();
    EXPECT_EQ(control.gain(), -0.94);
}

TEST_F(FadeFixture, NewerTargetReplacesTheOlderOneWithoutFightingIt)
{
    GainControl& control = makeControl(kSilentGain);
    setTarget(control, kFullGain);
    auto up = stepThrough(control, Micros(0), 30);
    EXPECT_EQ(up.back(), -0.7);

    setTarget(control, kSilentGain);
    auto down = stepThrough(control, Micros(300'000), 40);
    // Every step after the change moves down by exactly one hundredth, until silence.
    double previous = -0.7;
    for (double gain : down) {
        if (previous == kSilentGain) {
            EXPECT_EQ(gain, kSilentGain);
            continue;
        }
        EXPECT_EQ(gain, roundToDecimals(previous - 0.01, 2));
        previous = gain;
    }
    EXPECT_EQ(control.gain(), kSilentGain);
}

TEST_F(FadeFixture, CustomStepNeverPassesTheTarget)
{
    GainControl& control = makeControl(-0.5);
    FadeEngine::Target fade { &control, kSilentGain };
    fades.setTargets(std::span(&fade, 1), 0.3, Micros(5'000));
    std::vector<double> seen;
    for (int n = 0; n < 4; ++n) {
        clock->set(Micros(n * 5'000));
        fades.runDue();
        seen.push_back(control.gain());
    }
    EXPECT_EQ(seen, (std::vector<double> { -0.8, -1.0, -1.0, -1.0 }));
    EXPECT_FALSE(fades.isFading(control));
}

struct Constant final : audio::AudioSource {
    explicit Constant(float value) : value(value) {}
    void mixInto(std::span<float> mix) override
    {
        for (float& sample : mix)
            sample += value;
    }
    float value;
};

TEST(OfflineOutput, ClampsTheSumAndDropsTheFraction)
{
    struct Case {
        std::vector<float> sources;
        int16_t expected;
    };
    for (const auto& c : std::vector<Case> {
             { { 0.5f }, 16383 },          // 16383.5 truncated
             { { -0.5f }, -16383 },        // toward zero, not down
             { { 0.75f, 0.75f }, 32767 },  // clamped at 1
             { { -0.75f, -0.75f }, -32767 }, // clamped at -1
             { { 0.25f, -0.25f }, 0 },
             { {}, 0 } }) {
        audio::OfflineOutput output;
        for (float value : c.sources)
            output.add(std::make_shared<Constant>(value));
        std::vector<int16_t> samples(2 * audio::kBufferFrames + 10); // longer than one scratch buffer
        output.render(samples);
        for (int16_t sample : samples)
            ASSERT_EQ(sample, c.expected);
    }
}

// Renders `frames` frames and checks that both channels of every frame agree.
std::vector<int16_t> renderLeft(audio::OfflineOutput& output, size_t frames)
{
    std::vector<int16_t> samples(frames * audio::kChannels);
    output.render(samples);
    std::vector<int16_t> left;
    for (size_t at = 0; at < samples.size(); at += audio::kChannels) {
        EXPECT_EQ(samples[at], samples[at + 1]) << "frame " << at / audio::kChannels;
        left.push_back(samples[at]);
    }
    return left;
}

// Frames after the glide's end that all equal `expected`, and a glide that
// moves monotonically by no more than one step a frame.
void expectGlideThenSteady(const std::vector<int16_t>& left, int16_t from, int16_t expected, float sumOfSources)
{
    const double step = sumOfSources * 32767.0 / audio::kGainRampFrames + 1.0;
    int16_t previous = from;
    for (size_t frame = 0; frame < left.size(); ++frame) {
        if (frame >= static_cast<size_t>(audio::kGainRampFrames)) {
            ASSERT_EQ(left[frame], expected) << "frame " << frame << " after the glide";
            continue;
        }
        ASSERT_LE(std::abs(left[frame] - previous), step) << "a jump at frame " << frame;
        ASSERT_TRUE(expected <= from ? left[frame] <= previous : left[frame] >= previous) << "frame " << frame;
        previous = left[frame];
    }
}

TEST(OfflineOutput, ScalesTheSumByItsGainBeforeTheClampGlidingThereWithoutAJump)
{
    // 1.5 clips at full gain; at half gain the sum, not each source, is
    // halved and no longer clips.
    audio::OfflineOutput output;
    output.add(std::make_shared<Constant>(0.75f));
    output.add(std::make_shared<Constant>(0.75f));
    auto full = renderLeft(output, audio::kBufferFrames);
    ASSERT_EQ(full.back(), 32767);

    output.setGain(0.5f);
    expectGlideThenSteady(renderLeft(output, 2 * audio::kBufferFrames + 10), 32767, 24575, 1.5f);

    // Silence, then back to where it was.
    output.setGain(0.0f);
    expectGlideThenSteady(renderLeft(output, audio::kBufferFrames), 24575, 0, 1.5f);
    output.setGain(1.0f);
    expectGlideThenSteady(renderLeft(output, audio::kBufferFrames), 0, 32767, 1.5f);
}

TEST(OfflineOutput, TakesGainsOutsideTheRangeAsItsEnds)
{
    struct Case {
        float gain;
        int16_t expected;
    };
    for (const auto& c : std::vector<Case> {
             { -0.5f, 0 }, { 4.0f, 16383 }, { std::numeric_limits<float>::quiet_NaN(), 16383 }, { 0.25f, 4095 } }) {
        SCOPED_TRACE(c.gain);
        audio::OfflineOutput output;
        output.add(std::make_shared<Constant>(0.5f));
        output.setGain(c.gain);
        auto left = renderLeft(output, audio::kGainRampFrames + 1);
        EXPECT_EQ(left.back(), c.expected);
    }
}

} // namespace
} // namespace sonavell::mtplayer
