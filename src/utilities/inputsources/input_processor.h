#pragma once
// The input processor takes activity from the keyboard/mouse listener's queue
// and the SDK service's queue and adds what its switches let through to the
// tracker's accumulator. It takes every value whatever the switches, so a
// sender never waits longer than one turn of the loop.

#include <atomic>
#include <stop_token>
#include <thread>

#include <nlohmann/json.hpp>

#include "utilities/dynamictracker/activity_accumulator.h"
#include "utilities/inputsources/unbuffered_queue.h"

namespace sonavell::inputsources {

// Thread contract:
// - Run: the one task that processes input (App's guarded task), or Start/Stop
//   from the owner, never both.
// - The switches and GetInputSourcesStatus: any thread.
// The queues and the accumulator must outlive the processor.
class InputProcessor {
public:
    InputProcessor(ActivityQueue& klog, ActivityQueue& signalChan, dynamictracker::ActivityAccumulator& accumulator);
    ~InputProcessor();
    InputProcessor(const InputProcessor&) = delete;
    InputProcessor& operator=(const InputProcessor&) = delete;

    // Processes values on the calling task until `stop` is requested.
    void Run(std::stop_token stop);

    // Runs the loop on a task of its own until Stop or destruction.
    void Start();
    void Stop();

    void SetKeyboardInputEnabled(bool on) { m_keyboardInputEnabled.store(on); }
    void SetMouseInputEnabled(bool on) { m_mouseInputEnabled.store(on); }
    void SetSDKInputEnabled(bool on) { m_sdkInputEnabled.store(on); }
    bool KeyboardInputEnabled() const { return m_keyboardInputEnabled.load(); }
    bool MouseInputEnabled() const { return m_mouseInputEnabled.load(); }
    bool SDKInputEnabled() const { return m_sdkInputEnabled.load(); }

    // {"keyboard": bool, "mouse": bool, "sdk": bool}
    nlohmann::json GetInputSourcesStatus() const;

private:
    void handleListenerCount(std::int64_t count);
    void handleSdkAmount(std::int64_t amount);

    ActivityQueue& m_klog;
    ActivityQueue& m_signalChan;
    dynamictracker::ActivityAccumulator& m_accumulator;
    ReceiverWakeup m_wakeup;

    std::atomic<bool> m_keyboardInputEnabled{true};
    std::atomic<bool> m_mouseInputEnabled{true};
    std::atomic<bool> m_sdkInputEnabled{false};

    std::jthread m_task;
};

} // namespace sonavell::inputsources
