#include "platform/audio/sdl_output.h"

#include <SDL.h>
#include <cstdio>

namespace sonavell::audio {

namespace {

constexpr const char* kSilentDriver = "dummy";

class SdlOutput final : public AudioOutput {
public:
    explicit SdlOutput(SDL_AudioDeviceID device) : m_device(device) {}
    ~SdlOutput() override
    {
        SDL_CloseAudioDevice(m_device);
    }

    // SDL stores its callback's user data at open time, before this object
    // has its device id; the mixer lives apart so it can be handed over first.
    static ErrorOr<std::unique_ptr<AudioOutput>> open(std::unique_ptr<OutputMixer> mixer)
    {
        SDL_AudioSpec want {};
        want.freq = kSampleRate;
        want.format = AUDIO_S16LSB;
        want.channels = kChannels;
        want.samples = kBufferFrames;
        want.callback = &SdlOutput::pull;
        want.userdata = mixer.get();
        SDL_AudioSpec have {};
        // No allowed changes: SDL converts to whatever the device needs.
        SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (device == 0)
            return failf("failed to open audio device: {}", SDL_GetError());
        auto output = std::make_unique<SdlOutput>(device);
        output->m_mixer = std::move(mixer);
        SDL_PauseAudioDevice(device, 0);
        return output;
    }

    void add(std::shared_ptr<AudioSource> source) override
    {
        OutputLock hold(*this);
        m_mixer->add(std::move(source));
    }

    void clear() override
    {
        std::vector<std::shared_ptr<AudioSource>> removed;
        {
            OutputLock hold(*this);
            removed = m_mixer->takeAll();
        }
    }

    void remove(const AudioSource& source) override
    {
        std::shared_ptr<AudioSource> removed;
        {
            OutputLock hold(*this);
            removed = m_mixer->take(source);
        }
    }

    void lock() override { SDL_LockAudioDevice(m_device); }
    void unlock() override { SDL_UnlockAudioDevice(m_device); }
    void setGain(float gain) override { m_mixer->setGain(gain); }

private:
    // SDL calls this on its audio thread holding the device lock.
    static void pull(void* userdata, Uint8* stream, int length)
    {
        auto* mixer = static_cast<OutputMixer*>(userdata);
        mixer->render(std::span(reinterpret_cast<int16_t*>(stream), static_cast<size_t>(length) / sizeof(int16_t)));
    }

    SDL_AudioDeviceID m_device;
    std::unique_ptr<OutputMixer> m_mixer;
};

} // namespace

ErrorOr<std::unique_ptr<AudioOutput>> createSdlOutput()
{
    // Init may succeed with no usable device (ALSA without a card): the open
    // is what fails, so fall back after either step.
    auto mixer = std::make_unique<OutputMixer>();
    std::string failure;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
        auto opened = SdlOutput::open(std::move(mixer));
        if (opened)
            return opened;
        failure = opened.error().message();
        mixer = std::make_unique<OutputMixer>();
    } else {
        failure = fmt::format("failed to start audio: {}", SDL_GetError());
    }

    std::fprintf(stderr, "error: %s; playing silently\n", failure.c_str());
    SDL_AudioQuit();
    if (SDL_AudioInit(kSilentDriver) != 0)
        return failf("failed to start silent audio driver: {}", SDL_GetError());
    return SdlOutput::open(std::move(mixer));
}

} // namespace sonavell::audio
