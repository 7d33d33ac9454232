#include "app/playback/input_sources.h"

#include "keymouse/event_listener.h"

namespace sonavell::app {

InputSources::~InputSources()
{
    // The jthread asks the listener to stop and joins it; the listener watches
    // its stop token.
    m_listenerTask = {};
}

void InputSources::startKeyMouseListener(paniclog::Guard guard)
{
    m_listenerTask = std::jthread([this, guard = std::move(guard)](std::stop_token stop) {
        paniclog::RunGuarded("keyboard/mouse listener", guard, [&] {
            // Counts that come before the processor starts find no tracker and are dropped.
            auto count = [this](inputsources::ActivitySource source) { (void)m_processor.Add(source, 1); };
            if (auto listened = keymouse::StartEventListener(count, stop); !listened)
                throw paniclog::Panic(listened.error().message());
        });
    });
}

void InputSources::startInputProcessor(dynamictracker::ActivityAccumulator& accumulator)
{
    m_processor.Start(accumulator);
}

ErrorOr<void> InputSources::sendTick(std::int64_t amount)
{
    if (!m_processor.Add(inputsources::ActivitySource::Sdk, amount))
        return fail("no input processor is running");
    return {};
}

void InputSources::resetSwitches()
{
    m_processor.SetKeyboardInputEnabled(true);
    m_processor.SetMouseInputEnabled(true);
    m_processor.SetSDKInputEnabled(false);
}

} // namespace sonavell::app
