// The page as a keyboard or screen-reader user meets it, in the real app
// against a development server with two catalogue tracks: axe-core finds no
// serious or critical violation on any screen or dialog a listener reaches,
// and the keyboard alone signs in, plays a track, switches an input source
// off in Settings and closes every dialog it opened.

#include "e2e/accessibility_check.h"
#include "e2e/eventually.h"
#include "e2e/seeded_catalogue.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace sonavell::e2e {
namespace {

using nlohmann::json;

// More than any screen's controls before the one a walk looks for.
constexpr int kMostTabPresses = 60;

// What the focused element is called (its label, else its text) and whether
// the keyboard's place shows on it: a ring drawn as an outline or a shadow.
constexpr std::string_view kFocusScript = R"JS(
const element = document.activeElement;
if (!element || element === document.body) return { name: '', ring: false };
const norm = (text) => (text || '').replace(/\s+/g, ' ').trim();
const name = norm(element.getAttribute('aria-label'))
  || (element.labels && element.labels.length ? norm(element.labels[0].textContent) : '')
  || norm(element.getAttribute('placeholder')) || norm(element.innerText);
const style = getComputedStyle(element);
const ring = (style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) > 0) || style.boxShadow !== 'none';
return { name, ring, tag: element.tagName };
)JS";

class Accessibility : public SeededCatalogueTest {
protected:
    std::vector<CatalogueEntry> catalogue() const override
    {
        return {{"alpha-tune", "Alpha Tune"}, {"beta-tune", "Beta Tune"}};
    }

    // Checks what the page shows now with axe-core and saves a screenshot of it.
    void expectNoSeriousViolations(const std::string& screen)
    {
        auto violations = seriousAccessibilityViolations(page());
        ASSERT_TRUE(succeeded(violations)) << screen;
        EXPECT_TRUE(violations->empty()) << screen << ":" << describe(*violations);
        screenshot("axe-" + screen);
    }

    // Opens a dialog with a top-bar or panel button and waits until it shows.
    void open(const Locator& button, const Locator& dialog)
    {
        ASSERT_TRUE(succeeded(page().clickUntil(button, [&] { return page().isShown(dialog).value_or(false); })));
    }

    json focused()
    {
        auto answer = page().evaluate(kFocusScript);
        EXPECT_TRUE(succeeded(answer));
        return answer ? *answer : json::object();
    }

    // Presses Tab until the focused control's name passes `wanted`, as a
    // keyboard user moves through the page; answers whether it got there.
    ::testing::AssertionResult tabTo(const std::string& description, const std::function<bool(const std::string&)>& wanted)
    {
        std::vector<std::string> passed;
        for (int press = 0; press <= kMostTabPresses; ++press) {
            auto now = focused();
            auto name = now.value("name", "");
            if (wanted(name)) {
                if (!now.value("ring", false))
                    return ::testing::AssertionFailure() << description << " has focus but shows no focus ring";
                return ::testing::AssertionSuccess();
            }
            passed.push_back(name);
            if (auto pressed = page().pressKey(Key::Tab); !pressed)
                return ::testing::AssertionFailure() << pressed.error().message();
        }
        return ::testing::AssertionFailure() << "Tab never reached " << description << "; it passed: "
                                             << fmt::format("{}", fmt::join(passed, " | "));
    }
    ::testing::AssertionResult tabTo(const std::string& name)
    {
        return tabTo(name, [&](const std::string& focusedName) { return focusedName == name; });
    }

    void closeWithEscape(const Locator& dialog)
    {
        ASSERT_TRUE(succeeded(page().pressKey(Key::Escape)));
        ASSERT_TRUE(succeeded(page().waitUntilGone(dialog)));
    }
};

TEST_F(Accessibility, EveryScreenAndDialogHasNoSeriousViolation)
{
    ASSERT_TRUE(succeeded(page().click(Locator::button("Register"))));
    ASSERT_TRUE(succeeded(page().find(Locator::placeholder("Repeat Password"))));
    expectNoSeriousViolations("registration");
    ASSERT_TRUE(succeeded(page().click(Locator::button("Back to Login"))));
    ASSERT_TRUE(succeeded(page().find(Locator::button("Login"))));
    expectNoSeriousViolations("sign-in");

    signIn();
    ASSERT_TRUE(succeeded(page().click(Locator::text("Alpha Tune"))));
    ASSERT_TRUE(eventually([&] { return status() == json{{"isPlaying", true}, {"currentTrackId", "alpha-tune"}}; }))
        << status().dump();
    ASSERT_TRUE(succeeded(page().find(Locator::button("Stop"))));
    expectNoSeriousViolations("main-screen-playing");

    auto settings = Locator::role("dialog", "Settings");
    open(Locator::button("Settings"), settings);
    for (std::string tab : {"Account Settings", "Input Sensitivity", "Input Sources"}) {
        auto heading = Locator::role("heading", tab).inside(settings);
        ASSERT_TRUE(succeeded(page().clickUntil(
            Locator::role("tab", tab).inside(settings), [&] { return page().isShown(heading).value_or(false); })));
        expectNoSeriousViolations("settings-" + tab);
        if (tab != "Account Settings")
            continue;
        for (std::string accountTab : {"Email", "Password"}) {
            auto trigger = Locator::role("tab", accountTab).inside(settings);
            ASSERT_TRUE(succeeded(page().clickUntil(
                trigger, [&] { return page().property(trigger, "ariaSelected").value_or(json()) == "true"; })));
            expectNoSeriousViolations("settings-account-" + accountTab);
        }
    }
    closeWithEscape(settings);

    auto conversions = Locator::role("dialog", "Conversions");
    open(Locator::button("Conversions"), conversions);
    ASSERT_TRUE(succeeded(page().find(Locator::text("No conversions found").inside(conversions))));
    expectNoSeriousViolations("conversions");
    auto form = Locator::role("dialog", "Create New Conversion");
    open(Locator::button("+ Create New Conversion").inside(conversions), form);
    expectNoSeriousViolations("conversions-create-form");
    closeWithEscape(form);
    closeWithEscape(conversions);

    auto create = Locator::role("dialog", "Create New Playlist");
    open(Locator::button("New Playlist"), create);
    expectNoSeriousViolations("playlists-create");
    ASSERT_TRUE(succeeded(page().fill(Locator::placeholder("Playlist name"), "Road Trip")));
    ASSERT_TRUE(succeeded(page().click(Locator::button("Create").inside(create))));
    ASSERT_TRUE(succeeded(page().waitUntilGone(create)));
    ASSERT_TRUE(succeeded(page().find(Locator::text("Road Trip"))));
    expectNoSeriousViolations("main-screen-with-playlist");

    auto addTo = Locator::role("dialog", "Add to Playlist");
    open(Locator::button("Add to playlist"), addTo);
    expectNoSeriousViolations("playlists-add-track");
    closeWithEscape(addTo);

    auto options = Locator::button("Playlist options for Road Trip");
    auto menu = Locator::role("menu");
    open(options, menu);
    expectNoSeriousViolations("playlists-options-menu");
    ASSERT_TRUE(succeeded(page().click(Locator::role("menuitem", "Rename Playlist"))));
    ASSERT_TRUE(succeeded(page().find(Locator::label("Playlist name"))));
    expectNoSeriousViolations("playlists-rename");
    ASSERT_TRUE(succeeded(page().pressKey(Key::Escape)));

    auto confirm = Locator::role("dialog", "Delete Playlist");
    open(options, menu);
    ASSERT_TRUE(succeeded(page().click(Locator::role("menuitem", "Delete Playlist"))));
    ASSERT_TRUE(succeeded(page().find(confirm)));
    expectNoSeriousViolations("playlists-confirm-delete");
    closeWithEscape(confirm);
}

TEST_F(Accessibility, TheKeyboardAloneSignsInPlaysSwitchesASourceOffAndClosesEveryDialog)
{
    // Sign in: the fields, then Enter in the password field sends the form.
    ASSERT_TRUE(tabTo("Email"));
    ASSERT_TRUE(succeeded(page().pressKey(kEmail)));
    ASSERT_TRUE(tabTo("Password"));
    ASSERT_TRUE(succeeded(page().pressKey(kPassword)));
    screenshot("keyboard-sign-in");
    ASSERT_TRUE(succeeded(page().pressKey(Key::Enter)));
    ASSERT_TRUE(succeeded(page().waitForText("Alpha Tune")));

    // A track row, then Enter: it downloads and plays.
    ASSERT_TRUE(tabTo("the first track's row", [](const std::string& name) { return name.starts_with("Alpha Tune"); }));
    screenshot("keyboard-main-screen");
    ASSERT_TRUE(succeeded(page().pressKey(Key::Enter)));
    const json alphaPlaying{{"isPlaying", true}, {"currentTrackId", "alpha-tune"}};
    ASSERT_TRUE(eventually([&] { return status() == alphaPlaying; })) << status().dump();
    ASSERT_TRUE(succeeded(page().find(Locator::button("Stop"))));
    screenshot("keyboard-main-screen-playing");

    // Settings: the arrow keys move down its tabs to Input Sources, Space
    // switches the keyboard source off, Escape closes it.
    auto settings = Locator::role("dialog", "Settings");
    ASSERT_TRUE(tabTo("Settings"));
    ASSERT_TRUE(succeeded(page().pressKey(Key::Enter)));
    ASSERT_TRUE(succeeded(page().find(settings)));
    ASSERT_TRUE(tabTo("Account Settings"));
    for (auto const* tab : {"Input Sensitivity", "Input Sources"}) {
        ASSERT_TRUE(succeeded(page().pressKey(Key::ArrowDown)));
        ASSERT_TRUE(succeeded(page().find(Locator::role("heading", tab).inside(settings))));
        EXPECT_EQ(page().property(Locator::role("tab", tab).inside(settings), "ariaSelected").value_or(json()), "true");
    }
    auto keyboard = Locator::role("switch", "Keyboard");
    ASSERT_TRUE(eventually([&] { return page().property(keyboard, "ariaChecked").value_or(json()) == "true"; }));
    ASSERT_TRUE(tabTo("Keyboard"));
    ASSERT_TRUE(succeeded(page().pressKey(" ")));
    ASSERT_TRUE(eventually([&] {
        auto sources = app->call("GetInputSourcesStatus");
        return sources && sources->value("keyboard", true) == false;
    }));
    EXPECT_EQ(page().property(keyboard, "ariaChecked").value_or(json()), "false");
    EXPECT_EQ(status(), alphaPlaying) << "Space on the switch also reached the player";
    screenshot("keyboard-settings-source-off");
    closeWithEscape(settings);

    // Conversions and its form, opened with Enter and Space, closed with Escape.
    auto conversions = Locator::role("dialog", "Conversions");
    ASSERT_TRUE(tabTo("Conversions"));
    ASSERT_TRUE(succeeded(page().pressKey(" ")));
    ASSERT_TRUE(succeeded(page().find(Locator::text("No conversions found").inside(conversions))));
    auto form = Locator::role("dialog", "Create New Conversion");
    ASSERT_TRUE(tabTo("+ Create New Conversion"));
    ASSERT_TRUE(succeeded(page().pressKey(Key::Enter)));
    ASSERT_TRUE(succeeded(page().find(form)));
    ASSERT_TRUE(tabTo("the audio file's drop zone",
        [](const std::string& name) { return name.starts_with("Click to select MP3 file"); }));
    screenshot("keyboard-conversions-form");
    closeWithEscape(form);
    ASSERT_TRUE(succeeded(page().find(conversions)));
    closeWithEscape(conversions);

    // A new playlist named and made from the keyboard; its options menu and
    // the Add to Playlist dialog open and close the same way.
    auto create = Locator::role("dialog", "Create New Playlist");
    ASSERT_TRUE(tabTo("New Playlist", [](const std::string& name) { return name.ends_with("New Playlist"); }));
    ASSERT_TRUE(succeeded(page().pressKey(Key::Enter)));
    ASSERT_TRUE(succeeded(page().find(create)));
    ASSERT_TRUE(succeeded(page().pressKey("Road Trip")));
    ASSERT_TRUE(succeeded(page().pressKey(Key::Enter)));
    ASSERT_TRUE(succeeded(page().waitUntilGone(create)));
    ASSERT_TRUE(succeeded(page().find(Locator::text("Road Trip"))));

    auto addTo = Locator::role("dialog", "Add to Playlist");
    ASSERT_TRUE(tabTo("Add to playlist"));
    ASSERT_TRUE(succeeded(page().pressKey(Key::Enter)));
    ASSERT_TRUE(succeeded(page().find(Locator::text("Road Trip").inside(addTo))));
    screenshot("keyboard-add-to-playlist");
    closeWithEscape(addTo);

    ASSERT_TRUE(tabTo("Playlist options for Road Trip"));
    ASSERT_TRUE(succeeded(page().pressKey(Key::Enter)));
    auto rename = Locator::role("menuitem", "Rename Playlist");
    ASSERT_TRUE(succeeded(page().find(rename)));
    screenshot("keyboard-playlist-options");
    ASSERT_TRUE(succeeded(page().pressKey(Key::Escape)));
    ASSERT_TRUE(succeeded(page().waitUntilGone(rename)));

    // Nothing opened is left open, and the track still plays.
    EXPECT_FALSE(page().isShown(Locator::role("dialog")).value_or(true));
    EXPECT_EQ(status(), alphaPlaying);
    screenshot("keyboard-all-closed");
}

} // namespace
} // namespace sonavell::e2e
