#include "e2e/sdk_ticks.h"

#include <chrono>

#include <fmt/format.h>
#include <httplib.h>

namespace sonavell::e2e {

TickSender::TickSender(int port, std::function<bool()> risen)
    : m_thread([this, port, risen = std::move(risen)](std::stop_token stop) {
        httplib::Client client("127.0.0.1", port);
        // Shared, slow machines: an answer may take a while, but it must come.
        client.set_read_timeout(30, 0);
        for (int amount = 1; !stop.stop_requested();) {
            auto reply = client.Get(fmt::format("/sdk/tick/{}", amount));
            if (!reply || reply->status != 200)
                ++m_failures;
            if (!risen())
                ++amount;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    })
{
}

} // namespace sonavell::e2e
