#include "utilities/inputsources/input_processor.h"

namespace sonavell::inputsources {

bool InputProcessor::Add(ActivitySource source, std::int64_t amount)
{
    auto* accumulator = m_accumulator.load();
    if (!accumulator)
        return false;
    // Read at the moment of adding: turning a switch off affects the next value.
    if (Enabled(source))
        accumulator->add(amount);
    return true;
}

nlohmann::json InputProcessor::GetInputSourcesStatus() const
{
    return {
        {"keyboard", Enabled(ActivitySource::Keyboard)},
        {"mouse", Enabled(ActivitySource::Mouse)},
        {"sdk", Enabled(ActivitySource::Sdk)},
    };
}

} // namespace sonavell::inputsources
