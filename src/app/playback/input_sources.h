#pragma once
// The App's input sources: the keyboard/mouse listener and the input
// processor on guarded tasks, the three switches and the hand-over of SDK
// ticks to the processor.
//
// Thread contract: startKeyMouseListener and startInputProcessor once each, on
// the start-up task. The switches, GetInputSourcesStatus and sendTick from any
// thread at any time. The destructor ends both tasks and waits for them.

#include "common/error.h"
#include "utilities/dynamictracker/activity_accumulator.h"
#include "utilities/inputsources/input_processor.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

#include <nlohmann/json.hpp>

namespace sonavell::app {

class App;

class InputSources {
public:
    explicit InputSources(App& app);
    ~InputSources();
    InputSources(const InputSources&) = delete;
    InputSources& operator=(const InputSources&) = delete;

    // Guarded, exit = yes, no emitter: a listener that fails ends the process.
    void startKeyMouseListener();
    // Guarded, exit = yes, the App emitter. `accumulator` must outlive this.
    void startInputProcessor(dynamictracker::ActivityAccumulator& accumulator);

    // Hands an SDK tick amount to the processor and returns once it took it.
    // Errors at once when no processor runs (the reduced state), so a tick
    // request never waits for ever.
    ErrorOr<void> sendTick(std::int64_t amount);

    // Bound methods.
    void SetKeyboardInputEnabled(bool on);
    void SetMouseInputEnabled(bool on);
    void SetSDKInputEnabled(bool on);
    nlohmann::json GetInputSourcesStatus() const;

private:
    std::shared_ptr<inputsources::InputProcessor> processor() const;
    void copySwitchesInto(inputsources::InputProcessor& processor) const;

    App& m_app;
    // Ends senders that wait on a processor which is going away.
    std::stop_source m_shutdown;
    mutable std::mutex m_mutex;
    std::shared_ptr<inputsources::InputProcessor> m_processor;
    std::jthread m_processorTask;
    std::jthread m_listenerTask;
};

} // namespace sonavell::app
