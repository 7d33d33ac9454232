#pragma once
// The App's input sources: the keyboard/mouse listener on a guarded task, the
// input processor with its three switches, and the hand-over of SDK ticks.
//
// Thread contract: startKeyMouseListener and startInputProcessor once each, on
// the start-up task. The switches, GetInputSourcesStatus and sendTick from any
// thread at any time. The destructor ends the listener's task and waits for it.

#include "common/error.h"
#include "utilities/dynamictracker/activity_accumulator.h"
#include "utilities/inputsources/input_processor.h"
#include "utilities/paniclog/task_guard.h"

#include <cstdint>
#include <thread>

#include <nlohmann/json.hpp>

namespace sonavell::app {

class InputSources {
public:
    InputSources() = default;
    ~InputSources();
    InputSources(const InputSources&) = delete;
    InputSources& operator=(const InputSources&) = delete;

    // Runs the listener under `guard`: a listener that fails ends the process
    // when the guard says so.
    void startKeyMouseListener(paniclog::Guard guard);
    // From now on counts and ticks go to `accumulator`, which must outlive this.
    void startInputProcessor(dynamictracker::ActivityAccumulator& accumulator);

    // Hands an SDK tick amount to the processor; returns once it was taken.
    // Errors at once when no processor runs (the reduced state), so a tick
    // request never waits for ever.
    ErrorOr<void> sendTick(std::int64_t amount);

    // Every start begins with keyboard and mouse on and the SDK off.
    void resetSwitches();

    // Bound methods.
    void SetKeyboardInputEnabled(bool on) { m_processor.SetKeyboardInputEnabled(on); }
    void SetMouseInputEnabled(bool on) { m_processor.SetMouseInputEnabled(on); }
    void SetSDKInputEnabled(bool on) { m_processor.SetSDKInputEnabled(on); }
    nlohmann::json GetInputSourcesStatus() const { return m_processor.GetInputSourcesStatus(); }

private:
    // Before the listener's task: the task feeds the processor until joined.
    inputsources::InputProcessor m_processor;
    std::jthread m_listenerTask;
};

} // namespace sonavell::app
