#pragma once
// A small W3C WebDriver client: just the commands the end-to-end tests use.
//
// Thread contract: one thread per client.

#include "common/error.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace httplib {
class Client;
}

namespace sonavell::e2e {

class WebDriver {
public:
    explicit WebDriver(std::uint16_t port);
    ~WebDriver();
    WebDriver(const WebDriver&) = delete;
    WebDriver& operator=(const WebDriver&) = delete;

    // The driver's /status "ready" flag; false while it cannot be reached.
    bool ready();

    // POST /session; remembers the session id.
    ErrorOr<void> createSession(const nlohmann::json& capabilities);
    ErrorOr<void> deleteSession();
    bool hasSession() const { return !m_session.empty(); }

    ErrorOr<void> setScriptTimeout(int milliseconds);
    // Runs a script in the page; its "return" value is the answer.
    ErrorOr<nlohmann::json> execute(std::string_view script, const nlohmann::json& arguments = nlohmann::json::array());
    // Runs a script that calls its last argument with the answer.
    ErrorOr<nlohmann::json> executeAsync(std::string_view script, const nlohmann::json& arguments = nlohmann::json::array());
    // The text of the first element matching a CSS selector.
    ErrorOr<std::string> elementText(std::string_view cssSelector);
    // PNG bytes of the view.
    ErrorOr<std::string> screenshot();

private:
    ErrorOr<nlohmann::json> request(std::string_view method, const std::string& path, const nlohmann::json* body);
    ErrorOr<nlohmann::json> sessionCommand(std::string_view method, std::string_view command, const nlohmann::json* body);

    std::unique_ptr<httplib::Client> m_client;
    std::string m_session;
};

} // namespace sonavell::e2e
