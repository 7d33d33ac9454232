#pragma once
// The input processor adds activity from the keyboard, the mouse and the SDK
// service to the tracker's accumulator, each source governed by its own
// switch. A value is added or dropped on the sender's own task before Add
// returns, so a sender knows its value was taken as soon as the call returns:
// no queue and no task of its own are needed for that.

#include <array>
#include <atomic>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "utilities/dynamictracker/activity_accumulator.h"

namespace sonavell::inputsources {

enum class ActivitySource { Keyboard, Mouse, Sdk };

// Thread contract: every member, any thread. The switches are read and written
// whole (atomics); the addition is atomic with the tracker's take-and-reset.
class InputProcessor {
public:
    // Keyboard and mouse on, SDK off; nothing is counted before Start.
    InputProcessor() = default;
    InputProcessor(const InputProcessor&) = delete;
    InputProcessor& operator=(const InputProcessor&) = delete;

    // From now on values go to `accumulator`, which must outlive the processor.
    void Start(dynamictracker::ActivityAccumulator& accumulator) { m_accumulator.store(&accumulator); }
    bool Started() const { return m_accumulator.load() != nullptr; }

    // Adds `amount` when `source`'s switch is on and drops it otherwise; either
    // way the value is taken. False, and nothing added, before Start.
    bool Add(ActivitySource source, std::int64_t amount);

    void SetEnabled(ActivitySource source, bool on) { m_enabled[index(source)].store(on); }
    bool Enabled(ActivitySource source) const { return m_enabled[index(source)].load(); }

    void SetKeyboardInputEnabled(bool on) { SetEnabled(ActivitySource::Keyboard, on); }
    void SetMouseInputEnabled(bool on) { SetEnabled(ActivitySource::Mouse, on); }
    void SetSDKInputEnabled(bool on) { SetEnabled(ActivitySource::Sdk, on); }

    // {"keyboard": bool, "mouse": bool, "sdk": bool}
    nlohmann::json GetInputSourcesStatus() const;

private:
    static std::size_t index(ActivitySource source) { return static_cast<std::size_t>(source); }

    std::atomic<dynamictracker::ActivityAccumulator*> m_accumulator{nullptr};
    std::array<std::atomic<bool>, 3> m_enabled{true, true, false};
};

} // namespace sonavell::inputsources
