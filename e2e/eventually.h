#pragma once
// Waiting in a test for something the app does on its own time: the
// condition is polled until it holds or the time-out passes.
//
//     ASSERT_TRUE(eventually([&] { return loadedTracks() == 50; }));
//
// Thread contract: the calling thread only; the condition runs on it.

#include "e2e/page.h"

#include <chrono>
#include <functional>
#include <thread>

namespace sonavell::e2e {

// Short enough that a test sees a change within a frame or two.
inline constexpr std::chrono::milliseconds kPollInterval{20};

inline bool eventually(const std::function<bool()>& condition, std::chrono::seconds timeout = kConditionTimeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(kPollInterval);
    }
    return true;
}

} // namespace sonavell::e2e
