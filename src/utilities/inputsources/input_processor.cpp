#include "utilities/inputsources/input_processor.h"

namespace sonavell::inputsources {

InputProcessor::InputProcessor(
    ActivityQueue& klog, ActivityQueue& signalChan, dynamictracker::ActivityAccumulator& accumulator)
    : m_klog(klog)
    , m_signalChan(signalChan)
    , m_accumulator(accumulator)
{
    m_klog.setReceiverWakeup(&m_wakeup);
    m_signalChan.setReceiverWakeup(&m_wakeup);
}

InputProcessor::~InputProcessor()
{
    Stop();
    m_klog.setReceiverWakeup(nullptr);
    m_signalChan.setReceiverWakeup(nullptr);
}

void InputProcessor::Run(std::stop_token stop)
{
    // Which queue is tried first alternates, so neither source can starve the
    // other when both always have a sender waiting.
    bool listenerFirst = true;
    while (!stop.stop_requested()) {
        const auto seen = m_wakeup.generation();
        listenerFirst = !listenerFirst;
        bool handled = false;
        for (int attempt = 0; attempt < 2 && !handled; ++attempt) {
            const bool fromListener = (attempt == 0) == listenerFirst;
            auto& queue = fromListener ? m_klog : m_signalChan;
            if (auto value = queue.TryReceive()) {
                fromListener ? handleListenerCount(*value) : handleSdkAmount(*value);
                handled = true;
            }
        }
        if (!handled)
            m_wakeup.waitPast(seen, stop);
    }
}

void InputProcessor::Start()
{
    Stop();
    m_task = std::jthread([this](std::stop_token stop) { Run(std::move(stop)); });
}

void InputProcessor::Stop()
{
    if (!m_task.joinable())
        return;
    m_task.request_stop();
    m_task.join();
    m_task = {};
}

void InputProcessor::handleListenerCount(std::int64_t count)
{
    // Keyboard and mouse share one queue and cannot be told apart here.
    if (m_keyboardInputEnabled.load() || m_mouseInputEnabled.load())
        m_accumulator.add(count);
}

void InputProcessor::handleSdkAmount(std::int64_t amount)
{
    if (m_sdkInputEnabled.load())
        m_accumulator.add(amount);
}

nlohmann::json InputProcessor::GetInputSourcesStatus() const
{
    return {
        {"keyboard", m_keyboardInputEnabled.load()},
        {"mouse", m_mouseInputEnabled.load()},
        {"sdk", m_sdkInputEnabled.load()},
    };
}

} // namespace sonavell::inputsources
