#include "platform/shell/shell.h"

#include "common/secrets.h"

#include <array>
#include <utility>

namespace sonavell::platform {

namespace {

// Kept free of page frameworks: it runs before any page script. Rejections
// carry an Error whose message is the back end's error text. The key is
// filled in where the placeholder stands; it lives only in this closure.
constexpr std::string_view kKeyPlaceholder = "@BRIDGE_KEY@";
constexpr std::string_view kBridgeScript = R"JS((() => {
  if (window.sonavell) return;
  const key = "@BRIDGE_KEY@";
  const handlers = new Map();
  const bridge = window.webkit.messageHandlers.sonavell;
  const drag = window.webkit.messageHandlers.sonavellDrag;
  const post = (text) => bridge.postMessage(text);
  const asError = (reason) =>
    reason instanceof Error ? reason : new Error(typeof reason === 'string' ? reason : String(reason));
  window.addEventListener('mousedown', (event) => {
    if (event.button !== 0 || !(event.target instanceof Element)) return;
    const style = getComputedStyle(event.target).getPropertyValue('--sonavell-drag').trim();
    if (style !== 'drag') return;
    event.preventDefault();
    drag.postMessage(key);
  }, true);
  Object.defineProperty(window, 'sonavell', {
    value: Object.freeze({
      call(method, ...args) {
        let message;
        try {
          message = JSON.stringify({ key, method: String(method), args });
        } catch (error) {
          return Promise.reject(asError(error));
        }
        return post(message).then((text) => JSON.parse(text), (reason) => { throw asError(reason); });
      },
      on(name, handler) {
        let set = handlers.get(name);
        if (!set) handlers.set(name, (set = new Set()));
        const entry = (value) => handler(value);
        set.add(entry);
        return () => { set.delete(entry); };
      },
      deliver(name, ...values) {
        const set = handlers.get(name);
        if (!set) return;
        for (const entry of [...set]) {
          try { entry(...values); } catch (error) { console.error(error); }
        }
      },
    }),
  });
})();)JS";

} // namespace

std::string makeBridgeKey() { return randomSecretHex(kBridgeKeyBytes); }

std::string bridgeScript(std::string_view key)
{
    std::string script(kBridgeScript);
    script.replace(script.find(kKeyPlaceholder), kKeyPlaceholder.size(), key);
    return script;
}

std::string eventDeliveryScript(std::string_view name, const nlohmann::json* value)
{
    auto quotedName = nlohmann::json(std::string(name)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (!value)
        return fmt::format("window.sonavell && window.sonavell.deliver({});", quotedName);
    auto payload = value->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return fmt::format("window.sonavell && window.sonavell.deliver({}, {});", quotedName, payload);
}

ErrorOr<BridgeCall> parseBridgeCall(std::string_view message, std::string_view key)
{
    auto parsed = nlohmann::json::parse(message, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object())
        return fail("bridge message is not a JSON object");
    auto given = parsed.find("key");
    if (given == parsed.end() || !given->is_string() || !secretsMatch(key, given->get_ref<const std::string&>()))
        return fail(std::string(kForeignCallerText));
    auto method = parsed.find("method");
    if (method == parsed.end() || !method->is_string())
        return fail("bridge message names no method");
    auto arguments = parsed.find("args");
    BridgeCall call{method->get<std::string>(), nlohmann::json::array()};
    if (arguments != parsed.end()) {
        if (!arguments->is_array())
            return fail("bridge message arguments are not a list");
        call.arguments = std::move(*arguments);
    }
    return call;
}

std::string_view contentTypeFor(std::string_view path)
{
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kTypes{{
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".webp", "image/webp"},
        {".ico", "image/x-icon"},
        {".woff", "font/woff"},
        {".woff2", "font/woff2"},
        {".ttf", "font/ttf"},
        {".txt", "text/plain; charset=utf-8"},
    }};
    for (auto const& [extension, type] : kTypes) {
        if (path.size() >= extension.size() && path.substr(path.size() - extension.size()) == extension)
            return type;
    }
    return "application/octet-stream";
}

} // namespace sonavell::platform
