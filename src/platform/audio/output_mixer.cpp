#include <algorithm>
#include <cstring>

#include "platform/audio/audio_output.h"

namespace sonavell::audio {

namespace {
constexpr size_t kScratchFrames = kBufferFrames;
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
        for (size_t i = 0; i < samples; ++i) {
            float clamped = std::clamp(mix[i], -1.0f, 1.0f);
            out[i] = static_cast<int16_t>(clamped * 32767.0f);
        }
        out = out.subspan(samples);
    }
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
