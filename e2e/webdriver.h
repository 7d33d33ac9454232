#pragma once
// A small W3C WebDriver client: just the commands the end-to-end tests use.
//
// Thread contract: one thread per client.

#include "common/error.h"

#include <cstdint>
#include <memory>
#include <optional>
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

    // Element commands take the reference a script answered with (an element
    // returned from execute()); elementReference() reads it.
    static std::optional<std::string> elementReference(const nlohmann::json& value);
    static nlohmann::json elementArgument(std::string_view reference);
    // A click as the pointer makes it, at the element's centre; fails when
    // another element covers that point.
    ErrorOr<void> click(std::string_view element);
    // Focuses the element and types the text key by key.
    ErrorOr<void> sendKeys(std::string_view element, std::string_view text);
    ErrorOr<void> clear(std::string_view element);
    ErrorOr<bool> enabled(std::string_view element);
    // Presses and releases each key in turn on whatever has the focus (keys
    // are characters or the WebDriver key codes, e.g. "\uE007" for Enter).
    ErrorOr<void> pressKeys(std::string_view keys);
    // PNG bytes of the view.
    ErrorOr<std::string> screenshot();

private:
    ErrorOr<nlohmann::json> request(std::string_view method, const std::string& path, const nlohmann::json* body);
    ErrorOr<nlohmann::json> sessionCommand(std::string_view method, std::string_view command, const nlohmann::json* body);

    std::unique_ptr<httplib::Client> m_client;
    std::string m_session;
};

} // namespace sonavell::e2e
