#include "e2e/page.h"

#include <thread>

#include <fmt/format.h>

namespace sonavell::e2e {

namespace {

using namespace std::chrono_literals;

// Polling interval while waiting for the page (never a fixed settle time).
constexpr auto kPollInterval = 50ms;
// How much of the shown text a failure message quotes.
constexpr std::size_t kQuotedTextLength = 600;

// Finds elements the way a person reads the page. Answers {element, count}:
// the first shown match (or null) and how many there are.
constexpr std::string_view kFindScript = R"JS(
const [steps] = arguments;
const norm = (text) => (text || '').replace(/\s+/g, ' ').trim();
const shown = (element) => {
  if (!element.isConnected) return false;
  if (getComputedStyle(element).visibility !== 'visible') return false;
  const box = element.getBoundingClientRect();
  return box.width > 0 && box.height > 0;
};
// The text a screen reader reads: without the parts hidden from it (icons).
const spokenText = (element) => {
  let text = '';
  for (const child of element.childNodes) {
    if (child.nodeType === Node.TEXT_NODE) text += child.data;
    else if (child.nodeType === Node.ELEMENT_NODE && child.getAttribute('aria-hidden') !== 'true') text += spokenText(child);
  }
  return text;
};
const textsOf = (element) => {
  const texts = [norm(element.textContent), norm(spokenText(element))];
  if (element.innerText !== undefined) texts.push(norm(element.innerText));
  if (element instanceof HTMLInputElement && ['button', 'submit', 'reset'].includes(element.type)) texts.push(norm(element.value));
  return texts;
};
const byIds = (ids) => norm((ids || '').split(/\s+/).map((id) => {
  const found = id && document.getElementById(id);
  return found ? found.textContent : '';
}).join(' '));
const nameOf = (element) => {
  const names = [];
  const aria = element.getAttribute('aria-label');
  if (aria) names.push(norm(aria));
  if (element.hasAttribute('aria-labelledby')) names.push(byIds(element.getAttribute('aria-labelledby')));
  if (element.labels) for (const label of element.labels) names.push(norm(label.textContent).replace(/\s*[*:]$/, ''));
  names.push(...textsOf(element));
  if (element.title) names.push(norm(element.title));
  return names;
};
const roleSelectors = {
  button: 'button, [role=button], input[type=button], input[type=submit], input[type=reset]',
  link: 'a[href], [role=link]',
  checkbox: 'input[type=checkbox], [role=checkbox], [role=switch]',
  textbox: 'input:not([type]), input[type=text], input[type=email], input[type=password], input[type=tel], input[type=search], input[type=number], input[type=url], textarea, [role=textbox]',
  dialog: 'dialog, [role=dialog], [role=alertdialog]',
  heading: 'h1, h2, h3, h4, h5, h6, [role=heading]',
  img: 'img, [role=img]',
};
const all = (root, selector) => [...root.querySelectorAll(selector)];
const innermost = (matches) => matches.filter((element) => !matches.some((other) => other !== element && element.contains(other)));
const find = (root, step) => {
  const { kind, text, role } = step;
  switch (kind) {
  case 'text':
    return innermost(all(root, '*').filter((element) => textsOf(element).includes(text)));
  case 'textContaining':
    return innermost(all(root, '*').filter((element) => textsOf(element).some((shownText) => shownText.includes(text))));
  case 'placeholder':
    return all(root, '[placeholder]').filter((element) => norm(element.getAttribute('placeholder')) === text);
  case 'ariaLabel':
    return all(root, '[aria-label]').filter((element) => norm(element.getAttribute('aria-label')) === text);
  case 'label': {
    const controls = [];
    for (const label of all(root, 'label')) {
      if (norm(label.textContent).replace(/\s*[*:]$/, '') !== text) continue;
      const control = label.control || label.querySelector('input, select, textarea, button');
      if (control) controls.push(control);
    }
    for (const element of all(root, '[aria-labelledby]'))
      if (byIds(element.getAttribute('aria-labelledby')) === text) controls.push(element);
    for (const element of all(root, '[aria-label]'))
      if (norm(element.getAttribute('aria-label')) === text) controls.push(element);
    return [...new Set(controls)];
  }
  case 'role': {
    const candidates = all(root, roleSelectors[role] || `[role="${role}"]`);
    return text === '' ? candidates : candidates.filter((element) => nameOf(element).includes(text));
  }
  }
  throw new Error('unknown look-up ' + kind);
};
let roots = [document.body];
let matches = [];
for (const [index, step] of steps.entries()) {
  matches = roots.flatMap((root) => find(root, step)).filter(shown);
  if (index < steps.length - 1) roots = matches.slice(0, 1);
}
return { element: matches[0] || null, count: matches.length };
)JS";

constexpr std::string_view kShownTextScript = "return document.body ? document.body.innerText : '';";
constexpr std::string_view kLocalStorageScript = R"JS(
const items = {};
for (let index = 0; index < window.localStorage.length; ++index) {
  const key = window.localStorage.key(index);
  items[key] = window.localStorage.getItem(key);
}
return items;
)JS";

template<typename Check>
bool pollUntil(Check&& check, std::chrono::steady_clock::duration timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        if (check())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(kPollInterval);
    }
}

// Click failures that go away by themselves: the element is covered for a
// moment, moved, or was just redrawn.
bool passing(const Error& error)
{
    auto const& text = error.message();
    for (auto transient : {"element click intercepted", "stale element", "not interactable", "no such element"}) {
        if (text.find(transient) != std::string::npos)
            return true;
    }
    return false;
}

std::string quoted(std::string text)
{
    if (text.size() > kQuotedTextLength)
        text = text.substr(0, kQuotedTextLength) + "...";
    return text;
}

} // namespace

Locator::Locator(std::string kind, std::string text, std::string role)
{
    m_steps.push_back({std::move(kind), std::move(text), std::move(role)});
}

Locator Locator::text(std::string text) { return Locator("text", std::move(text)); }
Locator Locator::textContaining(std::string text) { return Locator("textContaining", std::move(text)); }
Locator Locator::label(std::string text) { return Locator("label", std::move(text)); }
Locator Locator::placeholder(std::string text) { return Locator("placeholder", std::move(text)); }
Locator Locator::ariaLabel(std::string text) { return Locator("ariaLabel", std::move(text)); }
Locator Locator::role(std::string role, std::string name) { return Locator("role", std::move(name), std::move(role)); }

Locator Locator::inside(const Locator& container) const
{
    Locator nested = container;
    nested.m_steps.insert(nested.m_steps.end(), m_steps.begin(), m_steps.end());
    return nested;
}

std::string Locator::describe() const
{
    std::string description;
    for (auto step = m_steps.rbegin(); step != m_steps.rend(); ++step) {
        if (!description.empty())
            description += " inside ";
        if (step->kind == "role")
            description += fmt::format("{} \"{}\"", step->role, step->text);
        else
            description += fmt::format("{} \"{}\"", step->kind, step->text);
    }
    return description;
}

nlohmann::json Locator::toJson() const
{
    auto steps = nlohmann::json::array();
    for (auto const& step : m_steps)
        steps.push_back({{"kind", step.kind}, {"text", step.text}, {"role", step.role}});
    return steps;
}

ErrorOr<nlohmann::json> Page::lookUp(const Locator& locator)
{
    return m_driver.execute(kFindScript, nlohmann::json::array({locator.toJson()}));
}

ErrorOr<std::string> Page::find(const Locator& locator, std::chrono::seconds timeout)
{
    std::optional<std::string> element;
    Error lastError("nothing matched");
    pollUntil([&] {
        auto answer = lookUp(locator);
        if (!answer) {
            lastError = answer.error();
            return false;
        }
        element = WebDriver::elementReference(answer->value("element", nlohmann::json()));
        return element.has_value();
    }, timeout);
    if (!element) {
        auto text = shownText();
        return failf("{} was not shown ({}); the page shows: {}", locator.describe(), lastError.message(),
            text ? quoted(*text) : text.error().message());
    }
    return *element;
}

ErrorOr<bool> Page::isShown(const Locator& locator)
{
    auto answer = TRY(lookUp(locator));
    return WebDriver::elementReference(answer.value("element", nlohmann::json())).has_value();
}

ErrorOr<void> Page::waitUntilGone(const Locator& locator, std::chrono::seconds timeout)
{
    bool gone = pollUntil([&] {
        auto shown = isShown(locator);
        return shown && !*shown;
    }, timeout);
    if (!gone)
        return failf("{} is still shown", locator.describe());
    return {};
}

ErrorOr<void> Page::waitForText(std::string_view text, std::chrono::seconds timeout)
{
    TRY(find(Locator::textContaining(std::string(text)), timeout));
    return {};
}

ErrorOr<void> Page::click(const Locator& locator, std::chrono::seconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        auto element = TRY(find(locator, timeout));
        auto clicked = m_driver.click(element);
        if (clicked)
            return {};
        if (!passing(clicked.error()) || std::chrono::steady_clock::now() >= deadline)
            return failf("clicking {}: {}", locator.describe(), clicked.error().message());
        std::this_thread::sleep_for(kPollInterval);
    }
}

ErrorOr<void> Page::waitUntilStill(std::chrono::seconds timeout)
{
    constexpr std::string_view kStillScript = "return document.getAnimations().every((animation) =>"
                                              " animation.playState !== 'running'"
                                              " || animation.effect.getComputedTiming().iterations === Infinity);";
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        auto still = TRY(evaluate(kStillScript));
        if (still == true)
            return {};
        if (std::chrono::steady_clock::now() >= deadline)
            return fail("the page kept animating");
        std::this_thread::sleep_for(kPollInterval);
    }
}

ErrorOr<void> Page::clickUntil(const Locator& locator, const std::function<bool()>& effect)
{
    constexpr int kAttempts = 3;
    constexpr auto kEffectTimeout = 10s;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        TRY(waitUntilStill());
        TRY(click(locator));
        auto deadline = std::chrono::steady_clock::now() + kEffectTimeout;
        while (std::chrono::steady_clock::now() < deadline) {
            if (effect())
                return {};
            std::this_thread::sleep_for(kPollInterval);
        }
    }
    return failf("clicking {} {} times showed nothing", locator.describe(), kAttempts);
}

ErrorOr<void> Page::type(const Locator& locator, std::string_view text)
{
    auto element = TRY(find(locator));
    if (auto typed = m_driver.sendKeys(element, text); !typed)
        return failf("typing into {}: {}", locator.describe(), typed.error().message());
    return {};
}

ErrorOr<void> Page::fill(const Locator& locator, std::string_view text)
{
    auto element = TRY(find(locator));
    if (auto cleared = m_driver.clear(element); !cleared)
        return failf("emptying {}: {}", locator.describe(), cleared.error().message());
    // WebDriver refuses to type nothing; emptied is filled with "".
    if (text.empty())
        return {};
    if (auto typed = m_driver.sendKeys(element, text); !typed)
        return failf("typing into {}: {}", locator.describe(), typed.error().message());
    return {};
}

ErrorOr<void> Page::pressKey(std::string_view key) { return m_driver.pressKeys(key); }

ErrorOr<bool> Page::isEnabled(const Locator& locator)
{
    auto element = TRY(find(locator));
    return m_driver.enabled(element);
}

ErrorOr<nlohmann::json> Page::property(const Locator& locator, std::string_view name)
{
    auto element = TRY(find(locator));
    return m_driver.execute("return arguments[0][arguments[1]];",
        nlohmann::json::array({WebDriver::elementArgument(element), name}));
}

ErrorOr<std::string> Page::shownText()
{
    auto text = TRY(m_driver.execute(kShownTextScript));
    return text.is_string() ? text.get<std::string>() : std::string();
}

ErrorOr<nlohmann::json> Page::localStorage() { return m_driver.execute(kLocalStorageScript); }

ErrorOr<nlohmann::json> Page::evaluate(std::string_view script, const nlohmann::json& arguments)
{
    return m_driver.execute(script, arguments);
}

} // namespace sonavell::e2e
