#include "app/playback/input_sources.h"

#include "app/app.h"
#include "keymouse/event_listener.h"
#include "utilities/paniclog/task_guard.h"

namespace sonavell::app {

InputSources::InputSources(App& app)
    : m_app(app)
{
}

InputSources::~InputSources()
{
    m_shutdown.request_stop();
    // jthreads ask their tasks to stop and join them; the listener and the
    // processor both watch their stop tokens.
    m_listenerTask = {};
    m_processorTask = {};
}

void InputSources::startKeyMouseListener()
{
    auto guard = m_app.guard(paniclog::Exit::Yes, Emitting::No);
    m_listenerTask = std::jthread([this, guard = std::move(guard)](std::stop_token stop) {
        paniclog::RunGuarded("keyboard/mouse listener", guard, [&] {
            if (auto listened = keymouse::StartEventListener(m_app.klog, stop); !listened)
                throw paniclog::Panic(listened.error().message());
        });
    });
}

void InputSources::startInputProcessor(dynamictracker::ActivityAccumulator& accumulator)
{
    auto processor = std::make_shared<inputsources::InputProcessor>(m_app.klog, m_app.signalChan, accumulator);
    copySwitchesInto(*processor);
    {
        std::lock_guard lock(m_mutex);
        m_processor = processor;
    }
    // A switch set while the processor was being made is not lost.
    copySwitchesInto(*processor);
    auto guard = m_app.guard(paniclog::Exit::Yes, Emitting::Yes);
    m_processorTask = std::jthread([processor, guard = std::move(guard)](std::stop_token stop) {
        paniclog::RunGuarded("input processor", guard, [&] { processor->Run(stop); });
    });
}

std::shared_ptr<inputsources::InputProcessor> InputSources::processor() const
{
    std::lock_guard lock(m_mutex);
    return m_processor;
}

void InputSources::copySwitchesInto(inputsources::InputProcessor& processor) const
{
    processor.SetKeyboardInputEnabled(m_app.keyboardInputEnabled.load());
    processor.SetMouseInputEnabled(m_app.mouseInputEnabled.load());
    processor.SetSDKInputEnabled(m_app.sdkInputEnabled.load());
}

ErrorOr<void> InputSources::sendTick(std::int64_t amount)
{
    if (!processor())
        return fail("no input processor is running");
    if (!m_app.signalChan.Send(amount, m_shutdown.get_token()))
        return fail("the input processor stopped");
    return {};
}

void InputSources::SetKeyboardInputEnabled(bool on)
{
    m_app.keyboardInputEnabled.store(on);
    if (auto current = processor())
        current->SetKeyboardInputEnabled(on);
}

void InputSources::SetMouseInputEnabled(bool on)
{
    m_app.mouseInputEnabled.store(on);
    if (auto current = processor())
        current->SetMouseInputEnabled(on);
}

void InputSources::SetSDKInputEnabled(bool on)
{
    m_app.sdkInputEnabled.store(on);
    if (auto current = processor())
        current->SetSDKInputEnabled(on);
}

nlohmann::json InputSources::GetInputSourcesStatus() const
{
    return {
        {"keyboard", m_app.keyboardInputEnabled.load()},
        {"mouse", m_app.mouseInputEnabled.load()},
        {"sdk", m_app.sdkInputEnabled.load()},
    };
}

} // namespace sonavell::app
