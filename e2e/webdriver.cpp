#include "e2e/webdriver.h"

#include <httplib.h>
#include <sodium.h>

#include <vector>

namespace sonavell::e2e {

namespace {
// Creating a session starts the application; under load that takes a while.
constexpr int kRequestTimeoutSeconds = 180;
// The W3C name under which an element reference travels.
constexpr std::string_view kElementKey = "element-6066-11e4-a52e-4f735466cecf";

// One UTF-8 character at a time, as the key actions want them.
std::vector<std::string> characters(std::string_view text)
{
    std::vector<std::string> result;
    for (std::size_t index = 0; index < text.size();) {
        auto lead = static_cast<unsigned char>(text[index]);
        std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        result.emplace_back(text.substr(index, length));
        index += length;
    }
    return result;
}
}

WebDriver::WebDriver(std::uint16_t port)
    : m_client(std::make_unique<httplib::Client>("127.0.0.1", port))
{
    m_client->set_connection_timeout(5, 0);
    m_client->set_read_timeout(kRequestTimeoutSeconds, 0);
    m_client->set_write_timeout(kRequestTimeoutSeconds, 0);
}

WebDriver::~WebDriver() = default;

bool WebDriver::ready()
{
    auto answer = request("GET", "/status", nullptr);
    return answer && answer->value("ready", false);
}

ErrorOr<nlohmann::json> WebDriver::request(std::string_view method, const std::string& path, const nlohmann::json* body)
{
    std::string text = body ? body->dump() : std::string();
    httplib::Result result = method == "GET" ? m_client->Get(path)
        : method == "DELETE"                 ? m_client->Delete(path)
                                             : m_client->Post(path, text, "application/json");
    if (!result)
        return failf("webdriver {} {}: {}", method, path, httplib::to_string(result.error()));
    auto parsed = nlohmann::json::parse(result->body, nullptr, false);
    if (parsed.is_discarded())
        return failf("webdriver {} {}: status {}, answer is not JSON: {}", method, path, result->status, result->body);
    auto value = parsed.contains("value") ? parsed["value"] : nlohmann::json();
    if (result->status != 200) {
        std::string error = value.is_object() ? value.value("error", "") + ": " + value.value("message", "") : result->body;
        return failf("webdriver {} {}: status {}: {}", method, path, result->status, error);
    }
    return value;
}

ErrorOr<nlohmann::json> WebDriver::sessionCommand(std::string_view method, std::string_view command, const nlohmann::json* body)
{
    if (m_session.empty())
        return fail("webdriver: no session");
    return request(method, fmt::format("/session/{}{}", m_session, command), body);
}

ErrorOr<void> WebDriver::createSession(const nlohmann::json& capabilities)
{
    nlohmann::json body{{"capabilities", capabilities}};
    auto answer = TRY(request("POST", "/session", &body));
    if (!answer.contains("sessionId"))
        return failf("webdriver: no session id in {}", answer.dump());
    m_session = answer["sessionId"].get<std::string>();
    return {};
}

ErrorOr<void> WebDriver::deleteSession()
{
    if (m_session.empty())
        return {};
    auto answer = sessionCommand("DELETE", "", nullptr);
    m_session.clear();
    if (!answer)
        return fail(answer.error());
    return {};
}

ErrorOr<void> WebDriver::setScriptTimeout(int milliseconds)
{
    nlohmann::json body{{"script", milliseconds}};
    TRY(sessionCommand("POST", "/timeouts", &body));
    return {};
}

ErrorOr<nlohmann::json> WebDriver::execute(std::string_view script, const nlohmann::json& arguments)
{
    nlohmann::json body{{"script", script}, {"args", arguments}};
    return sessionCommand("POST", "/execute/sync", &body);
}

ErrorOr<nlohmann::json> WebDriver::executeAsync(std::string_view script, const nlohmann::json& arguments)
{
    nlohmann::json body{{"script", script}, {"args", arguments}};
    return sessionCommand("POST", "/execute/async", &body);
}

ErrorOr<std::string> WebDriver::elementText(std::string_view cssSelector)
{
    nlohmann::json query{{"using", "css selector"}, {"value", cssSelector}};
    auto element = TRY(sessionCommand("POST", "/element", &query));
    if (!element.is_object() || element.empty())
        return failf("webdriver: no element {}", cssSelector);
    auto id = element.begin().value().get<std::string>();
    auto text = TRY(sessionCommand("GET", fmt::format("/element/{}/text", id), nullptr));
    return text.get<std::string>();
}

std::optional<std::string> WebDriver::elementReference(const nlohmann::json& value)
{
    if (!value.is_object())
        return std::nullopt;
    auto found = value.find(kElementKey);
    if (found == value.end() || !found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

nlohmann::json WebDriver::elementArgument(std::string_view reference) { return nlohmann::json{{kElementKey, reference}}; }

ErrorOr<void> WebDriver::click(std::string_view element)
{
    nlohmann::json body = nlohmann::json::object();
    TRY(sessionCommand("POST", fmt::format("/element/{}/click", element), &body));
    return {};
}

ErrorOr<void> WebDriver::sendKeys(std::string_view element, std::string_view text)
{
    nlohmann::json body{{"text", text}};
    TRY(sessionCommand("POST", fmt::format("/element/{}/value", element), &body));
    return {};
}

ErrorOr<void> WebDriver::clear(std::string_view element)
{
    nlohmann::json body = nlohmann::json::object();
    TRY(sessionCommand("POST", fmt::format("/element/{}/clear", element), &body));
    return {};
}

ErrorOr<bool> WebDriver::enabled(std::string_view element)
{
    auto answer = TRY(sessionCommand("GET", fmt::format("/element/{}/enabled", element), nullptr));
    return answer.is_boolean() && answer.get<bool>();
}

ErrorOr<void> WebDriver::pressKeys(std::string_view keys)
{
    nlohmann::json steps = nlohmann::json::array();
    for (auto const& key : characters(keys)) {
        steps.push_back({{"type", "keyDown"}, {"value", key}});
        steps.push_back({{"type", "keyUp"}, {"value", key}});
    }
    nlohmann::json body{{"actions", nlohmann::json::array({{{"type", "key"}, {"id", "keyboard"}, {"actions", steps}}})}};
    TRY(sessionCommand("POST", "/actions", &body));
    return {};
}

ErrorOr<std::string> WebDriver::screenshot()
{
    auto encoded = TRY(sessionCommand("GET", "/screenshot", nullptr)).get<std::string>();
    if (sodium_init() < 0)
        return fail("libsodium failed to start");
    std::string bytes(encoded.size(), '\0');
    size_t length = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), encoded.data(), encoded.size(), "\r\n",
            &length, nullptr, sodium_base64_VARIANT_ORIGINAL)
        != 0)
        return fail("webdriver: screenshot is not Base64");
    bytes.resize(length);
    return bytes;
}

} // namespace sonavell::e2e
