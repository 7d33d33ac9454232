#include "utilities/mtplayer/fades.h"

#include <algorithm>
#include <cmath>

namespace sonavell::mtplayer {

double roundToDecimals(double value, int decimals)
{
    double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale; // std::round: halves away from zero
}

Micros SteadyClock::now() const
{
    return std::chrono::duration_cast<Micros>(std::chrono::steady_clock::now().time_since_epoch());
}

Micros RenderClock::now() const
{
    return Micros(frames() * 1'000'000 / audio::kSampleRate);
}

FadeEngine::FadeEngine(audio::AudioOutput& output, std::shared_ptr<const Clock> clock, Driver driver)
    : m_output(output)
    , m_clock(std::move(clock))
{
    if (driver == Driver::OwnTask)
        m_driver = std::jthread([this](std::stop_token stop) { driverLoop(stop); });
}

FadeEngine::~FadeEngine()
{
    stop();
    if (m_driver.joinable()) {
        m_driver.request_stop();
        m_changed.notify_all();
        m_driver.join();
    }
}

std::vector<uint64_t> FadeEngine::setTargets(std::span<const Target> targets, double step, Micros interval)
{
    std::vector<uint64_t> generations;
    generations.reserve(targets.size());
    {
        std::lock_guard lock(m_mutex);
        Micros now = m_clock->now();
        ++m_epoch;
        for (const auto& [control, target] : targets) {
            control->m_target = target;
            control->m_step = step;
            control->m_interval = interval;
            generations.push_back(++control->m_generation);
            if (m_stopped)
                continue;
            if (!control->m_fading) {
                control->m_fading = true;
                control->m_nextStep = now;
                m_active.push_back(control);
            }
        }
    }
    m_changed.notify_all();
    return generations;
}

void FadeEngine::waitSettled(const GainControl& control, uint64_t generation)
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] {
        return m_stopped || control.m_generation != generation || !control.m_fading;
    });
}

bool FadeEngine::isFading(const GainControl& control) const
{
    std::lock_guard lock(m_mutex);
    return control.m_fading;
}

std::optional<Micros> FadeEngine::nextDueLocked() const
{
    std::optional<Micros> next;
    for (const GainControl* control : m_active)
        if (!next || control->m_nextStep < *next)
            next = control->m_nextStep;
    return next;
}

void FadeEngine::runDue()
{
    bool settled = false;
    {
        std::lock_guard lock(m_mutex);
        if (m_active.empty())
            return;
        Micros now = m_clock->now();
        audio::OutputLock hold(m_output);
        for (GainControl* control : m_active) {
            // Catch up every step that came due, so a late wake-up (or a
            // long rendered buffer) keeps the fade's overall length.
            while (control->m_fading && control->m_nextStep <= now) {
                double gain = control->gain();
                if (gain == control->m_target) {
                    control->m_fading = false;
                    settled = true;
                    break;
                }
                double next = gain < control->m_target
                    ? std::min(roundToDecimals(gain + control->m_step, kGainDecimals), control->m_target)
                    : std::max(roundToDecimals(gain - control->m_step, kGainDecimals), control->m_target);
                control->set(next);
                control->m_nextStep += control->m_interval;
            }
        }
        std::erase_if(m_active, [](const GainControl* control) { return !control->m_fading; });
    }
    if (settled)
        m_changed.notify_all();
}

void FadeEngine::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
        for (GainControl* control : m_active)
            control->m_fading = false;
        m_active.clear();
    }
    m_changed.notify_all();
}

void FadeEngine::driverLoop(std::stop_token stop)
{
    while (!stop.stop_requested()) {
        {
            std::unique_lock lock(m_mutex);
            auto next = nextDueLocked();
            if (!next) {
                m_changed.wait(lock, stop, [&] { return !m_active.empty(); });
                continue;
            }
            Micros wait = *next - m_clock->now();
            if (wait > Micros::zero()) {
                // Woken early by a new target: recompute what is due.
                uint64_t epoch = m_epoch;
                m_changed.wait_for(lock, stop, wait, [&] { return m_epoch != epoch; });
                continue;
            }
        }
        runDue();
    }
}

} // namespace sonavell::mtplayer
