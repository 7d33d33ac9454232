#pragma once
// SDK activity as a game would send it: a tick on the app's SDK route every
// 10 ms, with an amount that rises by one each tick until `risen` answers
// true and then stays. Sending stops when the sender is destroyed.
//
//     TickSender ramp(port, [&] { return pageLevel() > 0; });
//     ASSERT_TRUE(eventually([&] { return pageLevel() == 1; }));
//     EXPECT_EQ(ramp.failures(), 0);
//
// Thread contract: made and destroyed on the test thread; `risen` is called
// on the sender's own thread, so it must be safe to call from there.

#include <atomic>
#include <functional>
#include <thread>

namespace sonavell::e2e {

class TickSender {
public:
    TickSender(int port, std::function<bool()> risen);
    // Ticks that got no answer or an answer other than 200 so far.
    int failures() const { return m_failures.load(); }

private:
    std::atomic<int> m_failures{0};
    std::jthread m_thread; // last: it stops and joins before the counter goes
};

} // namespace sonavell::e2e
