#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/audio/audio_output.h"

namespace sonavell::audio {

namespace {
constexpr size_t kScratchFrames = kBufferFrames;
constexpr float kGainStepPerFrame = 1.0f / kGainRampFrames;
static_assert(kChannels == 2, "the gain glides frame by frame over stereo pairs");
}

OutputMixer::OutputMixer() : m_scratch(kScratchFrames * kChannels)
{
    m_sources.reserve(kMaxSources);
}

void OutputMixer::add(std::shared_ptr<AudioSource> source)
{
    m_sources.push_back(std::move(source));
}

std::vector<std::shared_ptr<AudioSource>> OutputMixer::takeAll()
{
    std::vector<std::shared_ptr<AudioSource>> taken;
    taken.swap(m_sources);
    m_sources.reserve(kMaxSources);
    return taken;
}

std::shared_ptr<AudioSource> OutputMixer::take(const AudioSource& source)
{
    auto found = std::find_if(m_sources.begin(), m_sources.end(), [&](const auto& s) { return s.get() == &source; });
    if (found == m_sources.end())
        return nullptr;
    auto taken = std::move(*found);
    m_sources.erase(found);
    return taken;
}

void OutputMixer::render(std::span<int16_t> out)
{
    // A device may ask for any length; mix it in scratch-sized pieces so the
    // scratch buffer, sized once, is never grown here.
    while (!out.empty()) {
        size_t samples = std::min(out.size(), m_scratch.size());
        std::span<float> mix(m_scratch.data(), samples);
        std::fill(mix.begin(), mix.end(), 0.0f);
        for (auto& source : m_sources)
            source->mixInto(mix);
        applyGain(mix);
        for (size_t i = 0; i < samples; ++i) {
            float clamped = std::clamp(mix[i], -1.0f, 1.0f);
            out[i] = static_cast<int16_t>(clamped * 32767.0f);
        }
        out = out.subspan(samples);
    }
}

void OutputMixer::setGain(float gain)
{
    m_targetGain.store(std::isnan(gain) ? 1.0f : std::clamp(gain, 0.0f, 1.0f), std::memory_order_relaxed);
}

void OutputMixer::applyGain(std::span<float> mix)
{
    const float target = m_targetGain.load(std::memory_order_relaxed);
    size_t at = 0;
    // Frame by frame while gliding, so both channels of a frame share one gain.
    for (; at + 1 < mix.size() && m_appliedGain != target; at += kChannels) {
        if (m_appliedGain < target)
            m_appliedGain = std::min(target, m_appliedGain + kGainStepPerFrame);
        else
            m_appliedGain = std::max(target, m_appliedGain - kGainStepPerFrame);
        mix[at] *= m_appliedGain;
        mix[at + 1] *= m_appliedGain;
    }
    if (m_appliedGain == 1.0f)
        return;
    for (; at < mix.size(); ++at)
        mix[at] *= m_appliedGain;
}

void OfflineOutput::add(std::shared_ptr<AudioSource> source)
{
    OutputLock hold(*this);
    m_mixer.add(std::move(source));
}

void OfflineOutput::clear()
{
    std::vector<std::shared_ptr<AudioSource>> removed;
    {
        OutputLock hold(*this);
        removed = m_mixer.takeAll();
    }
}

void OfflineOutput::remove(const AudioSource& source)
{
    std::shared_ptr<AudioSource> removed;
    {
        OutputLock hold(*this);
        removed = m_mixer.take(source);
    }
}

void OfflineOutput::render(std::span<int16_t> out)
{
    OutputLock hold(*this);
    m_mixer.render(out);
}

} // namespace sonavell::audio
