#include "utilities/mtplayer/mtplayer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>
#include <thread>

namespace sonavell::mtplayer {

namespace {

constexpr const char* kFileNotFound = "file not found";
constexpr const char* kNoStemsAtLevelZero = "track has no stems at level 0";
// Decoders are opened on up to this many threads while a track loads.
constexpr size_t kMaxLoadingThreads = 4;
// Frames ValidateTrack asks of each stem.
constexpr int kValidationFrames = 100;
// Interruptions in the data tolerated before a stem counts as unreadable.
constexpr int kValidationHoles = 8;
// The playing task looks again at least this far apart while a level change
// waits, should the mix not have moved as far as the clock did.
constexpr Micros kMinGridWait { 2'000 };

} // namespace

// The mix of every stem, level by level. It owns what the decoders read:
// the unpacked package and the voices over it.
//
// Between tracks the mix also fades as a whole: an incoming mix waits silent
// (held) until the outgoing track's bar line, then both move on equal-power
// curves counted in their own frames, so the crossfade is sample-exact
// whatever the device's timing. Entry and track fade change only under the
// output's lock.
class StemMix final : public audio::AudioSource {
public:
    explicit StemMix(zevracore::ZevraCore package) : m_package(std::move(package)) {}

    const zevracore::ZevraCore& package() const { return m_package; }
    void add(std::unique_ptr<StemVoice> voice) { m_voices.push_back(std::move(voice)); }

    void mixInto(std::span<float> mix) override
    {
        size_t frames = mix.size() / audio::kChannels;
        if (m_entry == Entry::Held)
            return;
        if (m_entry == Entry::Delayed) {
            // Silent up to the frame it was told to start on, then sounding
            // from that very frame.
            if (m_delayFrames >= static_cast<int64_t>(frames)) {
                m_delayFrames -= static_cast<int64_t>(frames);
                return;
            }
            mix = mix.subspan(static_cast<size_t>(m_delayFrames) * audio::kChannels);
            frames = mix.size() / audio::kChannels;
            m_delayFrames = 0;
            m_entry = Entry::Sounding;
        }
        int64_t position = m_position.load(std::memory_order_relaxed);
        if (!m_fade) {
            for (auto& voice : m_voices)
                voice->mixInto(mix);
        } else if (m_fade->direction == FadeDirection::Out && position >= m_fade->start + m_fade->length) {
            // Faded out: nothing to decode until the player takes the mix away.
        } else {
            mixFading(mix, position);
        }
        m_position.store(position + static_cast<int64_t>(frames), std::memory_order_relaxed);
    }

    // Frames mixed so far. Written only by the mixing thread.
    int64_t position() const { return m_position.load(std::memory_order_relaxed); }

    // Output frames still to go before a delayed mix sounds.
    // Thread contract: under the output's lock.
    int64_t delayFrames() const { return m_entry == Entry::Delayed ? m_delayFrames : 0; }

    // Added to the output but silent until start() or startAfter().
    // Thread contract: before the mix is added to the output.
    void hold() { m_entry = Entry::Held; }
    // Sounds after `frames` more frames, fading in over `fadeFrames` (none: at once, full).
    // Thread contract: under the output's lock.
    void startAfter(int64_t frames, int64_t fadeFrames)
    {
        m_entry = frames > 0 ? Entry::Delayed : Entry::Sounding;
        m_delayFrames = frames;
        m_fade.reset();
        if (fadeFrames > 0)
            m_fade = TrackFade { FadeDirection::In, 0, fadeFrames, 1.0 };
    }
    // Fades out from its own frame `start` over `fadeFrames`, from wherever
    // a fade in had got to by then.
    // Thread contract: under the output's lock.
    void fadeOutFrom(int64_t start, int64_t fadeFrames)
    {
        double from = m_fade ? m_fade->factorAt(start) : 1.0;
        m_fade = TrackFade { FadeDirection::Out, start, std::max<int64_t>(fadeFrames, 1), from };
        m_silentFrom.store(start + m_fade->length, std::memory_order_relaxed);
    }
    // The frame from which a fade out leaves the mix silent, if one is set.
    // Thread contract: any thread.
    std::optional<int64_t> silentFrom() const
    {
        int64_t frame = m_silentFrom.load(std::memory_order_relaxed);
        return frame == kNever ? std::nullopt : std::optional(frame);
    }

    size_t decodingVoices(audio::AudioOutput& output) const
    {
        audio::OutputLock hold(output);
        return static_cast<size_t>(std::count_if(m_voices.begin(), m_voices.end(),
            [](const auto& voice) { return !voice->resting(); }));
    }

    StemVoice* voiceOf(const GainControl* control) const
    {
        for (const auto& voice : m_voices)
            if (voice->gainControl() == control)
                return voice.get();
        return nullptr;
    }

private:
    enum class Entry { Sounding, Held, Delayed };
    enum class FadeDirection { In, Out };
    struct TrackFade {
        FadeDirection direction;
        int64_t start;  // in the mix's own frames
        int64_t length;
        double from;    // the factor a fade out starts from
        // Equal power: the two tracks' squared factors always sum to one.
        double factorAt(int64_t frame) const
        {
            double t = std::clamp(static_cast<double>(frame - start) / static_cast<double>(length), 0.0, 1.0);
            return direction == FadeDirection::In ? std::sin(t * std::numbers::pi / 2)
                                                  : from * std::cos(t * std::numbers::pi / 2);
        }
    };
    static constexpr int64_t kNever = INT64_MAX;

    // The track's factor exactly at either end of the buffer and straight in
    // between: a buffer spans a small arc of even the shortest crossfade, so
    // the error stays far below hearing, and no sine is taken per frame.
    void mixFading(std::span<float> mix, int64_t position)
    {
        auto frames = static_cast<int64_t>(mix.size() / audio::kChannels);
        TrackRamp ramp { static_cast<float>(m_fade->factorAt(position)),
            static_cast<float>(m_fade->factorAt(position + frames)) };
        for (auto& voice : m_voices)
            voice->mixInto(mix, ramp);
        if (m_fade->direction == FadeDirection::In && position + frames >= m_fade->start + m_fade->length)
            m_fade.reset(); // full from here: the plain path again
    }

    zevracore::ZevraCore m_package;
    std::vector<std::unique_ptr<StemVoice>> m_voices;
    std::atomic<int64_t> m_position { 0 };
    Entry m_entry = Entry::Sounding;
    int64_t m_delayFrames = 0;
    std::optional<TrackFade> m_fade;
    std::atomic<int64_t> m_silentFrom { kNever };
};

ErrorOr<std::shared_ptr<audio::AudioOutput>> InitAudioOutput()
{
    static std::mutex mutex;
    static std::shared_ptr<audio::AudioOutput> output;
    std::lock_guard lock(mutex);
    if (!output)
        output = std::shared_ptr<audio::AudioOutput>(TRY(audio::create()));
    return output;
}

MTPlayer::MTPlayer(Options options)
    : m_options(std::move(options))
    , m_clock(m_options.renderClock ? std::shared_ptr<const Clock>(m_options.renderClock)
                                    : std::make_shared<SteadyClock>())
    , m_fades(*m_options.output, m_clock,
          m_options.renderClock ? FadeEngine::Driver::Caller : FadeEngine::Driver::OwnTask)
    , m_random(m_options.seed ? *m_options.seed : std::random_device {}())
    , m_levelGrid(m_options.levelGrid)
{
}

ErrorOr<std::unique_ptr<MTPlayer>> MTPlayer::create(Options options)
{
    if (!options.output)
        return fail("a player needs an audio output");
    return std::unique_ptr<MTPlayer>(new MTPlayer(std::move(options)));
}

MTPlayer::~MTPlayer()
{
    Close();
    m_fades.stop();
    std::lock_guard lock(m_stemsMutex);
    releaseStemsLocked();
}

std::filesystem::path MTPlayer::packagePath() const
{
    return std::filesystem::path(m_options.dir) / (m_options.ostName + std::string(zevracore::kPackageExtension));
}

void MTPlayer::releaseStemsLocked()
{
    for (auto& level : m_files)
        for (auto& reader : level)
            if (reader)
                (void)reader->Close();
    m_files.clear();
    m_mix.reset();
}

void MTPlayer::SetTrack(const zevracore::Config& config)
{
    std::unique_lock lock(m_stemsMutex);
    if (!m_files.empty()) {
        std::shared_ptr<StemMix> mix = m_mix;
        lock.unlock();
        if (mix)
            m_options.output->remove(*mix);
        lock.lock();
        releaseStemsLocked();
    }
    m_files.clear();
    m_volumes.clear();
    m_track = config;
    m_waiting.reset();
    m_heardLevel = 0;
    m_entered = false;
}

ErrorOr<void> MTPlayer::loadTracks()
{
    std::vector<std::vector<std::string>> levels;
    {
        std::lock_guard lock(m_stemsMutex);
        levels = m_track.FileNamesSorted;
        m_loading = true;
        m_files.assign(levels.size(), {});
        m_volumes.assign(levels.size(), {});
    }
    auto failLoading = [&](Error error) -> ErrorOr<void> {
        std::lock_guard lock(m_stemsMutex);
        releaseStemsLocked();
        m_volumes.clear();
        m_loading = false;
        m_pendingLevel.reset();
        return fail(std::move(error));
    };

    auto package = zevracore::UnpackFromFile(packagePath());
    if (!package)
        return failLoading(package.error());
    auto mix = std::make_shared<StemMix>(std::move(*package));

    // First every stem's reader, in order, up to the first name that is not
    // in the package.
    struct PendingStem {
        size_t level, stem;
        std::shared_ptr<zevracore::ReadSeekCloser> reader;
        std::shared_ptr<GainControl> gain;
        ErrorOr<std::unique_ptr<StemVoice>> voice = fail(Error());
    };
    std::vector<PendingStem> pending;
    bool missingStem = false;
    for (size_t k = 0; k < levels.size() && !missingStem; ++k) {
        {
            std::lock_guard lock(m_stemsMutex);
            m_files[k].resize(levels[k].size());
            m_volumes[k].resize(levels[k].size());
        }
        for (size_t i = 0; i < levels[k].size(); ++i) {
            const zevracore::OggFile* file = zevracore::findOggFile(mix->package(), levels[k][i]);
            auto reader = std::make_shared<zevracore::ReadSeekCloser>(
                file ? std::span<const uint8_t>(file->Content) : std::span<const uint8_t>());
            {
                std::lock_guard lock(m_stemsMutex);
                m_files[k][i] = reader;
            }
            if (!file) {
                missingStem = true;
                break;
            }
            pending.push_back({k, i, std::move(reader), std::make_shared<GainControl>(kSilentGain)});
        }
    }

    // Opening a decoder parses its setup headers and primes it: independent
    // work per stem, spread over the cores so the first sound comes sooner.
    std::atomic<size_t> next{0};
    auto openStems = [&] {
        for (size_t index = next++; index < pending.size(); index = next++)
            pending[index].voice = StemVoice::open(pending[index].reader, pending[index].gain, m_options.silentStems);
    };
    size_t workers = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, kMaxLoadingThreads);
    workers = std::min(workers, std::max<size_t>(pending.size(), 1));
    {
        std::vector<std::jthread> helpers;
        for (size_t w = 1; w < workers; ++w)
            helpers.emplace_back(openStems);
        openStems();
    }

    // Then in order, so the first failing stem is the one reported.
    for (auto& stem : pending) {
        if (!stem.voice)
            return failLoading(stem.voice.error());
        {
            std::lock_guard lock(m_stemsMutex);
            m_format = (*stem.voice)->format();
            m_volumes[stem.level][stem.stem] = stem.gain;
        }
        mix->add(std::move(*stem.voice));
    }
    if (missingStem)
        return failLoading(Error(kFileNotFound));

    if (levels.empty() || levels[0].empty())
        return failLoading(Error(kNoStemsAtLevelZero));

    std::lock_guard lock(m_stemsMutex);
    {
        std::lock_guard targets(m_targetsMutex);
        mix->voiceOf(m_volumes[0][0].get())->wake(*m_options.output);
        audio::OutputLock hold(*m_options.output);
        m_volumes[0][0]->set(kFullGain);
    }
    m_mix = std::move(mix);
    m_loading = false;
    if (m_pendingLevel) {
        startLevelLocked(*m_pendingLevel);
        m_pendingLevel.reset();
    }
    return {};
}

ErrorOr<void> MTPlayer::Play()
{
    {
        std::lock_guard lock(m_taskMutex);
        if (m_task != Task::Idle)
            return fail("the player has already played");
        if (m_stopRequested) {
            m_task = Task::Stopped;
            return {};
        }
        m_task = Task::Loading;
    }
    auto finish = [&] {
        {
            std::lock_guard lock(m_taskMutex);
            m_task = Task::Stopped;
        }
        m_taskChanged.notify_all();
    };

    if (auto loaded = loadTracks(); !loaded) {
        m_fades.stop();
        finish();
        return loaded;
    }

    std::shared_ptr<StemMix> mix;
    {
        std::lock_guard lock(m_stemsMutex);
        mix = m_mix;
    }
    bool stopAtOnce = false;
    {
        std::lock_guard lock(m_taskMutex);
        stopAtOnce = m_stopRequested;
        m_task = Task::Playing;
    }
    if (!stopAtOnce) {
        enterOutput(mix);
        // The playing task starts waiting level changes, and ends playback
        // once a crossfade to the next track left this mix silent: it sleeps
        // until the mix should have got there, then looks again.
        std::unique_lock lock(m_taskMutex);
        while (!m_stopRequested) {
            uint64_t epoch = m_waitEpoch;
            lock.unlock();
            std::optional<int64_t> framesToGo = startDueLevel();
            std::optional<int64_t> toSilence;
            if (auto silent = mix->silentFrom())
                toSilence = *silent - mix->position();
            lock.lock();
            if (toSilence && *toSilence <= 0)
                break;
            if (toSilence)
                framesToGo = std::min(framesToGo.value_or(*toSilence), *toSilence);
            auto woken = [&] { return m_stopRequested || m_waitEpoch != epoch; };
            if (!framesToGo) {
                m_taskChanged.wait(lock, woken);
                continue;
            }
            auto wait = std::max(kMinGridWait, Micros(*framesToGo * 1'000'000 / audio::kSampleRate));
            m_taskChanged.wait_for(lock, wait, woken);
        }
    }

    // The mix leaves the output before its decoders close, so the mixing
    // thread never reads a closed stream.
    m_options.output->remove(*mix);
    mix.reset();
    m_fades.stop();
    {
        std::lock_guard lock(m_stemsMutex);
        releaseStemsLocked();
    }
    finish();
    return {};
}

ErrorOr<std::shared_ptr<audio::AudioSource>> MTPlayer::Stream()
{
    {
        std::lock_guard lock(m_taskMutex);
        if (m_task != Task::Idle)
            return fail("the player has already played");
        // No task plays a stream: Close has nothing to wait for.
        m_task = Task::Stopped;
    }
    TRY(loadTracks());
    std::lock_guard lock(m_stemsMutex);
    return std::shared_ptr<audio::AudioSource>(m_mix);
}

void MTPlayer::EnterOutput()
{
    std::shared_ptr<StemMix> mix;
    {
        std::lock_guard lock(m_stemsMutex);
        mix = m_mix;
    }
    if (mix)
        enterOutput(mix);
}

bool MTPlayer::Entered() const
{
    std::lock_guard lock(m_stemsMutex);
    return m_entered;
}

void MTPlayer::enterOutput(const std::shared_ptr<StemMix>& mix)
{
    auto from = m_options.crossfadeFrom.lock();
    bool crossfades = from && m_options.crossfadeFrames > 0;
    if (crossfades)
        mix->hold();
    m_options.output->add(mix);
    zevracore::Config track;
    {
        std::lock_guard lock(m_stemsMutex);
        m_entered = true;
        track = m_track;
    }
    if (crossfades)
        from->crossfadeInto(*mix, track, m_options.crossfadeFrames);
}

void MTPlayer::crossfadeInto(StemMix& incoming, const zevracore::Config& incomingTrack, int64_t fadeFrames)
{
    {
        std::lock_guard lock(m_stemsMutex);
        audio::OutputLock hold(*m_options.output);
        if (!m_mix) {
            // Nothing sounds here any more (stopped, or it never loaded).
            incoming.startAfter(0, 0);
            return;
        }
        // Counted while the mixing thread is held off, so both mixes turn on
        // the same frame.
        int64_t position = m_mix->position();
        int64_t toBar = 0;
        if (nextGridFrame(incomingTrack, LevelGrid::Bar, 0))
            if (auto bar = nextGridFrame(m_track, LevelGrid::Bar, position))
                toBar = *bar - position;
        m_mix->fadeOutFrom(position + toBar, fadeFrames);
        incoming.startAfter(m_mix->delayFrames() + toBar, fadeFrames);
    }
    {
        std::lock_guard task(m_taskMutex);
        ++m_waitEpoch;
    }
    m_taskChanged.notify_all();
}

void MTPlayer::Close()
{
    {
        std::lock_guard stems(m_stemsMutex);
        m_waiting.reset();
    }
    std::unique_lock lock(m_taskMutex);
    m_stopRequested = true;
    m_taskChanged.notify_all();
    m_taskChanged.wait(lock, [&] { return m_task == Task::Idle || m_task == Task::Stopped; });
}

void MTPlayer::startLevelLocked(int64_t level)
{
    auto& stems = m_volumes[static_cast<size_t>(level)];
    std::uniform_int_distribution<size_t> draw(0, stems.size() - 1);
    size_t chosen = draw(m_random);
    std::vector<FadeEngine::Target> targets;
    for (size_t k = 0; k < m_volumes.size(); ++k)
        for (size_t i = 0; i < m_volumes[k].size(); ++i)
            targets.push_back({ m_volumes[k][i].get(),
                static_cast<int64_t>(k) == level && i == chosen ? kFullGain : kSilentGain });
    retarget(m_mix.get(), targets);
    m_heardLevel = level;
    m_waiting.reset();
}

std::optional<int64_t> MTPlayer::startDueLevel()
{
    std::lock_guard lock(m_stemsMutex);
    if (!m_waiting || !m_mix)
        return std::nullopt;
    int64_t framesToGo = m_waiting->frame - m_mix->position();
    if (framesToGo > 0)
        return framesToGo;
    startLevelLocked(m_waiting->level);
    return std::nullopt;
}

std::vector<uint64_t> MTPlayer::retarget(StemMix* mix, std::span<const FadeEngine::Target> targets, double step,
    Micros interval)
{
    std::lock_guard lock(m_targetsMutex);
    auto voiceOf = [&](const FadeEngine::Target& target) { return mix ? mix->voiceOf(target.control) : nullptr; };
    // Stems that will sound are sought to their place before any gain rises;
    // stems fading to silence may rest only once that is their target.
    for (const auto& target : targets)
        if (StemVoice* voice = voiceOf(target); voice && target.target != kSilentGain)
            voice->wake(*m_options.output);
    auto generations = m_fades.setTargets(targets, step, interval);
    for (const auto& target : targets)
        if (StemVoice* voice = voiceOf(target); voice && target.target == kSilentGain)
            voice->release(*m_options.output);
    return generations;
}

void MTPlayer::SetLevel(int64_t level)
{
    std::lock_guard lock(m_stemsMutex);
    const auto& levels = m_track.FileNamesSorted;
    if (level < 0 || level >= static_cast<int64_t>(levels.size()) || levels[static_cast<size_t>(level)].empty())
        return;
    if (m_loading) {
        // Stems still loading are never touched; the newest request starts
        // once all of them are in.
        m_pendingLevel = level;
        return;
    }
    if (m_volumes.size() != levels.size() || !m_mix)
        return; // not loaded, or loading failed
    int64_t position = m_mix->position();
    auto gridPoint = nextGridFrame(m_track, m_levelGrid, position);
    if (!gridPoint || *gridPoint <= position) {
        startLevelLocked(level);
        return;
    }
    if (level == m_heardLevel) {
        // Back to what sounds: nothing is left to change.
        m_waiting.reset();
        return;
    }
    m_waiting = WaitingChange { level, *gridPoint };
    {
        std::lock_guard task(m_taskMutex);
        ++m_waitEpoch;
    }
    m_taskChanged.notify_all();
}

void MTPlayer::SetLevelGrid(LevelGrid grid)
{
    std::lock_guard lock(m_stemsMutex);
    m_levelGrid = grid;
}

int64_t MTPlayer::HeardLevel() const
{
    std::lock_guard lock(m_stemsMutex);
    return m_heardLevel;
}

std::optional<int64_t> MTPlayer::WaitingLevel() const
{
    std::lock_guard lock(m_stemsMutex);
    return m_waiting ? std::optional(m_waiting->level) : std::nullopt;
}

int64_t MTPlayer::Position() const
{
    std::lock_guard lock(m_stemsMutex);
    return m_mix ? m_mix->position() : 0;
}

void MTPlayer::SetVolume(int64_t level, int64_t stem, double target)
{
    std::shared_ptr<GainControl> control;
    std::shared_ptr<StemMix> mix;
    {
        std::lock_guard lock(m_stemsMutex);
        if (m_loading || level < 0 || level >= static_cast<int64_t>(m_volumes.size()))
            return;
        auto& stems = m_volumes[static_cast<size_t>(level)];
        if (stem < 0 || stem >= static_cast<int64_t>(stems.size()) || !stems[static_cast<size_t>(stem)])
            return;
        control = stems[static_cast<size_t>(stem)];
        mix = m_mix;
    }
    FadeEngine::Target fade { control.get(), target };
    auto generations = retarget(mix.get(), std::span(&fade, 1));
    m_fades.waitSettled(*control, generations.front());
}

void MTPlayer::FadeOutAll(int64_t delayMs, double step)
{
    std::vector<std::shared_ptr<GainControl>> controls;
    std::shared_ptr<StemMix> mix;
    {
        std::lock_guard lock(m_stemsMutex);
        if (m_loading)
            return;
        for (auto& level : m_volumes)
            for (auto& control : level)
                if (control)
                    controls.push_back(control);
        mix = m_mix;
    }
    for (auto& control : controls) {
        FadeEngine::Target fade { control.get(), kSilentGain };
        auto generations = retarget(mix.get(), std::span(&fade, 1), step, Micros(delayMs * 1000));
        m_fades.waitSettled(*control, generations.front());
    }
}

ErrorOr<void> MTPlayer::ValidateTrack() const
{
    std::vector<std::vector<std::string>> levels;
    {
        std::lock_guard lock(m_stemsMutex);
        levels = m_track.FileNamesSorted;
    }
    auto package = zevracore::UnpackFromFile(packagePath());
    if (!package)
        return fail(Error::wrap("failed to unpack zevra file: {}", package.error()));

    for (size_t k = 0; k < levels.size(); ++k) {
        for (size_t i = 0; i < levels[k].size(); ++i) {
            const std::string& name = levels[k][i];
            const zevracore::OggFile* file = zevracore::findOggFile(*package, name);
            if (!file)
                return failf("failed to get file {} (level {}, stem {}): {}", name, k, i, kFileNotFound);
            zevracore::ReadSeekCloser reader(file->Content);
            auto stream = VorbisStream::open(reader);
            if (!stream) {
                (void)reader.Close(); // a failed open leaves the reader to us
                return failf("failed to decode audio file {} (level {}, stem {}): {}", name, k, i,
                    stream.error().message());
            }
            float** pcm = nullptr;
            int section = 0;
            long got = OV_HOLE;
            for (int holes = 0; got == OV_HOLE && holes < kValidationHoles; ++holes)
                got = ov_read_float((*stream)->file(), &pcm, kValidationFrames, &section);
            if (got <= 0)
                return failf("audio stream {} appears to be empty or unreadable (level {}, stem {})", name, k, i);
            // The stream's destructor closes the reader through the decoder.
        }
    }
    return {};
}

void MTPlayer::RunDueFades()
{
    (void)startDueLevel();
    m_fades.runDue();
}

std::vector<std::vector<double>> MTPlayer::Gains() const
{
    std::lock_guard lock(m_stemsMutex);
    std::vector<std::vector<double>> gains;
    for (const auto& level : m_volumes) {
        auto& out = gains.emplace_back();
        for (const auto& control : level)
            if (control)
                out.push_back(control->gain());
    }
    return gains;
}

AudioFormat MTPlayer::Format() const
{
    std::lock_guard lock(m_stemsMutex);
    return m_format;
}

bool MTPlayer::Fading() const
{
    std::lock_guard lock(m_stemsMutex);
    for (const auto& level : m_volumes)
        for (const auto& control : level)
            if (control && m_fades.isFading(*control))
                return true;
    return false;
}

size_t MTPlayer::DecodingStems() const
{
    std::lock_guard lock(m_stemsMutex);
    return m_mix ? m_mix->decodingVoices(*m_options.output) : 0;
}

} // namespace sonavell::mtplayer
