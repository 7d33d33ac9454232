#pragma once
// The page as a person uses it: find a control by what it says or what it is
// called (its text, label, placeholder, aria-label or role and name), click
// it, type into it, press keys, and wait until something shows. Every look-up
// waits for its element instead of the test sleeping.
//
//     auto& page = app->page();
//     ASSERT_TRUE(succeeded(page.fill(Locator::placeholder("Email"), "ann@example.test")));
//     ASSERT_TRUE(succeeded(page.click(Locator::button("Login"))));
//     ASSERT_TRUE(succeeded(page.waitForText("Login failed, please check credentials")));
//     auto terms = Locator::role("dialog", "Terms and Privacy Policy");
//     ASSERT_TRUE(succeeded(page.click(Locator::button("Close").inside(terms))));
//
// Thread contract: the test thread of the session that owns the page.

#include "common/error.h"
#include "e2e/webdriver.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace sonavell::e2e {

// For ASSERT_TRUE/EXPECT_TRUE on a harness step, so a failure prints why:
//     ASSERT_TRUE(succeeded(page.click(Locator::button("Login"))));
template<typename T>
::testing::AssertionResult succeeded(const ErrorOr<T>& result)
{
    if (result)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << result.error().message();
}

// Generous: the machines running these tests are shared and slow.
inline constexpr std::chrono::seconds kConditionTimeout{60};

// Keys for Page::pressKey, as WebDriver names them.
namespace Key {
inline constexpr std::string_view Enter = "\xEE\x80\x87";     // U+E007
inline constexpr std::string_view Escape = "\xEE\x80\x8C";    // U+E00C
inline constexpr std::string_view Tab = "\xEE\x80\x84";       // U+E004
inline constexpr std::string_view Backspace = "\xEE\x80\x83"; // U+E003
inline constexpr std::string_view End = "\xEE\x80\x90";       // U+E010
inline constexpr std::string_view ArrowDown = "\xEE\x80\x95"; // U+E015
}

// How a person picks out one element. Only shown elements count (not
// display:none, not visibility:hidden, not of zero size); of several, the
// first in document order. Texts are compared whole, with runs of white space
// made one space, as written in the page or as shown (upper-case styling
// included).
class Locator {
public:
    // The innermost element whose text is exactly `text`.
    static Locator text(std::string text);
    // The innermost element whose text contains `text`.
    static Locator textContaining(std::string text);
    // The form control labelled `text`: by a <label> (a trailing "*" or ":"
    // ignored), aria-labelledby or aria-label.
    static Locator label(std::string text);
    static Locator placeholder(std::string text);
    static Locator ariaLabel(std::string text);
    // An element of an ARIA role ("button", "link", "checkbox", "textbox",
    // "dialog", "heading", "tab", "alert", ...) whose accessible name (aria-label,
    // aria-labelledby, its label or its text) is `name`; an empty name matches any.
    static Locator role(std::string role, std::string name = {});
    static Locator button(std::string name) { return role("button", std::move(name)); }

    // The same look-up, only inside the first shown match of `container`.
    Locator inside(const Locator& container) const;

    std::string describe() const;
    nlohmann::json toJson() const;

private:
    struct Step {
        std::string kind;
        std::string text;
        std::string role;
    };
    Locator(std::string kind, std::string text, std::string role = {});
    std::vector<Step> m_steps; // outermost container first
};

class Page {
public:
    explicit Page(WebDriver& driver) : m_driver(driver) {}

    // Waits until the element is shown; answers its WebDriver reference.
    ErrorOr<std::string> find(const Locator& locator, std::chrono::seconds timeout = kConditionTimeout);
    // Whether it is shown right now (no waiting).
    ErrorOr<bool> isShown(const Locator& locator);
    // Waits until no element matches.
    ErrorOr<void> waitUntilGone(const Locator& locator, std::chrono::seconds timeout = kConditionTimeout);
    // Waits until some shown element's text contains `text`.
    ErrorOr<void> waitForText(std::string_view text, std::chrono::seconds timeout = kConditionTimeout);

    // A pointer click at the element's centre, retried while the element is
    // still covered (by an animation, say) until the time-out; a control that
    // stays covered fails.
    ErrorOr<void> click(const Locator& locator, std::chrono::seconds timeout = kConditionTimeout);
    // Waits until no animation that ends by itself is running (a dialog
    // popping in), so a click lands where its control comes to rest.
    ErrorOr<void> waitUntilStill(std::chrono::seconds timeout = kConditionTimeout);
    // For a control that may safely be clicked again: clicks it once the page
    // is still and waits for `effect`; when nothing shows, clicks again, as a
    // person would (on a busy machine a click on a dialog that has just
    // opened is now and then not taken).
    ErrorOr<void> clickUntil(const Locator& locator, const std::function<bool()>& effect);
    // Clicks into the control and types `text` after what it holds.
    ErrorOr<void> type(const Locator& locator, std::string_view text);
    // Empties the control, then types `text`.
    ErrorOr<void> fill(const Locator& locator, std::string_view text);
    // Presses a key (Key::Enter, ...) or types characters on whatever has the focus.
    ErrorOr<void> pressKey(std::string_view key);
    ErrorOr<bool> isEnabled(const Locator& locator);
    // A property of the element as the page sees it ("value", "checked", ...).
    ErrorOr<nlohmann::json> property(const Locator& locator, std::string_view name);

    // Everything the page shows as text (document.body.innerText).
    ErrorOr<std::string> shownText();
    // The page's local storage as an object of its keys and values.
    ErrorOr<nlohmann::json> localStorage();
    // Runs a script in the page (for reading state, never for driving it).
    ErrorOr<nlohmann::json> evaluate(std::string_view script, const nlohmann::json& arguments = nlohmann::json::array());

    WebDriver& driver() { return m_driver; }

private:
    ErrorOr<nlohmann::json> lookUp(const Locator& locator);
    WebDriver& m_driver;
};

} // namespace sonavell::e2e
