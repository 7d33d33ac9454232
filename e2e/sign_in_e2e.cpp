// Signing in and out of the real program as a person does it, against a
// development server: the sign-in and registration pages, the main screen's
// frame, sign-out, a refused password, a form checked before it is sent, a
// session that ended on the server while a downloaded track played, sign-in
// through a provider, and the crash dialog.

#include "e2e/api_server.h"
#include "e2e/app_session.h"
#include "e2e/eventually.h"
#include "e2e/seeded_catalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>

namespace sonavell::e2e {
namespace {

namespace fs = std::filesystem;
using L = Locator;

constexpr std::string_view kEmail = "ann.listener@example.test";
constexpr std::string_view kPassword = "correct-horse";

bool called(const AppSession& app, std::string_view method)
{
    auto calls = app.boundCalls();
    return std::ranges::find(calls, method) != calls.end();
}

// The sign-in page is up: its fields and both buttons are shown.
::testing::AssertionResult showsSignIn(Page& page)
{
    for (auto const& control : {L::placeholder("Email"), L::placeholder("Password"), L::button("Login"), L::button("Register")}) {
        if (auto found = page.find(control); !found)
            return ::testing::AssertionFailure() << found.error().message();
    }
    return ::testing::AssertionSuccess();
}

// The main screen's frame for the signed-in user.
::testing::AssertionResult showsMainScreen(Page& page, std::string_view email)
{
    for (auto const& shown : {L::text(std::string(email)), L::button("Log Out"), L::button("Settings"),
             L::button("Conversions"), L::text("MY PLAYLISTS"), L::text("NOW PLAYING")}) {
        if (auto found = page.find(shown); !found)
            return ::testing::AssertionFailure() << found.error().message();
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult signIn(Page& page, std::string_view email, std::string_view password)
{
    if (auto typed = page.fill(L::placeholder("Email"), email); !typed)
        return succeeded(typed);
    if (auto typed = page.fill(L::placeholder("Password"), password); !typed)
        return succeeded(typed);
    return succeeded(page.click(L::button("Login")));
}

bool isEmptyFolder(const fs::path& folder)
{
    std::error_code error;
    return fs::is_directory(folder, error) && fs::is_empty(folder, error);
}

// Whether the server has answered each of `wanted` (method, path) among the
// requests after the first `from`.
bool answeredSince(const ApiServer& api, std::size_t from,
    std::initializer_list<std::pair<std::string_view, std::string_view>> wanted)
{
    auto seen = api.requests();
    auto later = std::ranges::subrange(seen.begin() + static_cast<std::ptrdiff_t>(std::min(from, seen.size())), seen.end());
    return std::ranges::all_of(wanted, [&](auto const& request) {
        return std::ranges::any_of(later, [&](auto const& s) { return s.method == request.first && s.path == request.second; });
    });
}

std::string seenRequests(const ApiServer& api, std::size_t from)
{
    std::string listed;
    auto seen = api.requests();
    for (std::size_t i = from; i < seen.size(); ++i)
        listed += fmt::format("{} {} -> {}\n", seen[i].method, seen[i].path, seen[i].status);
    return listed;
}

void saveScreenshot(AppSession& app, std::string_view name)
{
    auto saved = app.screenshot(name);
    EXPECT_TRUE(saved) << saved.error().message();
}

TEST(SignIn, RegisterSignOutSignInAndLoseTheTokenAsAPersonWould)
{
    auto api = ApiServer::start();
    ASSERT_TRUE(api) << api.error().message();
    auto started = AppSession::start({.serverURL = (*api)->baseUrl()});
    ASSERT_TRUE(started) << started.error().message();
    auto& app = **started;
    auto& page = app.page();

    // No token: the sign-in page, the configuration asked for, the server left alone.
    ASSERT_TRUE(showsSignIn(page));
    EXPECT_TRUE(called(app, "GetAppConfig"));
    EXPECT_TRUE((*api)->requests().empty()) << (*api)->requests().front().path;
    saveScreenshot(app, "sign-in");

    ASSERT_TRUE(succeeded(page.click(L::button("Register"))));
    ASSERT_TRUE(succeeded(page.find(L::text("Create Account"))));
    saveScreenshot(app, "registration");
    for (auto const& [field, value] : std::initializer_list<std::pair<std::string_view, std::string_view>>{
             {"First Name", "Ann"}, {"Last Name", "Listener"}, {"Email", kEmail}, {"Password", kPassword},
             {"Repeat Password", kPassword}, {"Phone", "+1 555 0100"}}) {
        ASSERT_TRUE(succeeded(page.fill(L::placeholder(std::string(field)), value)));
    }
    ASSERT_TRUE(succeeded(page.click(L::role("checkbox"))));
    ASSERT_TRUE(succeeded(page.click(L::button("Register"))));

    ASSERT_TRUE(showsMainScreen(page, kEmail));
    EXPECT_EQ((*api)->countRequests("POST", "/api/user"), 1u);
    saveScreenshot(app, "main-screen");
    auto store = app.readStore();
    ASSERT_TRUE(store) << store.error().message();
    for (auto key : {"accessToken", "email", "firstName", "lastName"})
        EXPECT_TRUE(store->contains(key)) << key << " missing from " << store->dump();
    EXPECT_EQ(store->value("email", ""), kEmail);
    EXPECT_EQ(store->value("firstName", ""), "Ann");

    // Sign-out asks first; its default forgets everything this machine held
    // for the account, downloads included.
    fs::create_directories(app.dataFolder());
    std::ofstream(app.dataFolder() / "kept-track.zevra") << "package";
    ASSERT_TRUE(succeeded(page.click(L::button("Log Out"))));
    auto askToLogOut = L::role("dialog", "Log out?");
    ASSERT_TRUE(succeeded(page.waitUntilStill()));
    ASSERT_TRUE(succeeded(page.click(L::button("Log out and remove downloads").inside(askToLogOut))));
    ASSERT_TRUE(showsSignIn(page));
    auto storage = page.localStorage();
    ASSERT_TRUE(storage) << storage.error().message();
    EXPECT_EQ(*storage, nlohmann::json::object());
    EXPECT_TRUE(isEmptyFolder(app.dataFolder()));

    ASSERT_TRUE(signIn(page, kEmail, "not-the-password"));
    ASSERT_TRUE(succeeded(page.waitForText("Login failed, please check credentials")));
    ASSERT_TRUE(succeeded(page.find(L::button("Login"))));

    auto seenBeforeSignIn = (*api)->requests().size();
    ASSERT_TRUE(signIn(page, kEmail, kPassword));
    ASSERT_TRUE(showsMainScreen(page, kEmail));
    auto token = page.localStorage();
    ASSERT_TRUE(succeeded(token));
    ASSERT_TRUE(token->contains("accessToken")) << token->dump();
    // The frame shows before the main screen has loaded the profile, the
    // catalogue and the playlists; a token revoked while one of those is on
    // its way signs the user out before Settings can be opened. A person
    // would have waited for the screen to fill, so the test waits until the
    // server has answered them.
    ASSERT_TRUE(eventually([&] {
        return answeredSince(**api, seenBeforeSignIn, {{"GET", "/api/user"}, {"POST", "/api/tracks"}, {"GET", "/api/playlists"}});
    })) << seenRequests(**api, seenBeforeSignIn);

    // The server forgets the token; the next request the page makes for the
    // account (saving the profile) signs the user out.
    ASSERT_TRUE(succeeded((*api)->revokeToken(token->at("accessToken").get<std::string>())));
    ASSERT_TRUE(succeeded(page.click(L::button("Settings"))));
    ASSERT_TRUE(succeeded(page.click(L::button("Update Profile"))));
    ASSERT_TRUE(showsSignIn(page));
    auto afterRevoke = page.localStorage();
    ASSERT_TRUE(afterRevoke) << afterRevoke.error().message();
    EXPECT_FALSE(afterRevoke->contains("accessToken")) << afterRevoke->dump();
    EXPECT_EQ((*api)->countRequests("PUT", "/api/user"), 1u);
    // Only saving the profile met the refusal.
    auto sinceSignIn = (*api)->requests();
    sinceSignIn.erase(sinceSignIn.begin(), sinceSignIn.begin() + static_cast<std::ptrdiff_t>(seenBeforeSignIn));
    auto refused = std::ranges::count_if(sinceSignIn, [](auto const& seen) { return seen.status == 401; });
    EXPECT_EQ(refused, 1) << seenRequests(**api, seenBeforeSignIn);
}

class SessionEnded : public SeededCatalogueTest {
protected:
    std::vector<CatalogueEntry> catalogue() const override { return {{"alpha-tune", "Alpha Tune"}}; }
};

TEST_F(SessionEnded, AnEmptyFormIsExplainedByTheFieldAndASessionEndedElsewhereKeepsTheDownloads)
{
    // Sent empty: the page says what is missing right below the email field
    // (the web view draws no prompt of its own) and asks the server nothing.
    ASSERT_TRUE(showsSignIn(page()));
    auto setUpRequests = server->requests().size(); // the account made through the API
    ASSERT_TRUE(succeeded(page().click(L::button("Login"))));
    auto emailField = page().find(L::placeholder("Email"));
    ASSERT_TRUE(succeeded(emailField));
    ASSERT_TRUE(succeeded(page().waitForText("Please enter your email address")));
    auto explained = page().evaluate(R"JS(
const field = arguments[0];
const message = document.getElementById(field.getAttribute('aria-describedby') ?? '');
if (!message) return { described: false };
const a = field.getBoundingClientRect();
const b = message.getBoundingClientRect();
return {
  described: true,
  text: message.textContent,
  invalid: field.getAttribute('aria-invalid'),
  focused: document.activeElement === field,
  gapBelowField: b.top - a.bottom,
  overlapsHorizontally: b.left < a.right && b.right > a.left,
  shown: b.width > 0 && b.height > 0,
};
)JS", nlohmann::json::array({WebDriver::elementArgument(*emailField)}));
    ASSERT_TRUE(succeeded(explained));
    EXPECT_EQ(explained->value("text", ""), "Please enter your email address") << explained->dump();
    EXPECT_EQ(explained->value("invalid", ""), "true") << explained->dump();
    EXPECT_TRUE(explained->value("focused", false)) << explained->dump();
    EXPECT_TRUE(explained->value("shown", false)) << explained->dump();
    EXPECT_TRUE(explained->value("overlapsHorizontally", false)) << explained->dump();
    // Right below the field: nearer than the next field would be.
    auto gap = explained->value("gapBelowField", -1.0);
    EXPECT_GE(gap, -1.0) << explained->dump();
    EXPECT_LE(gap, 12.0) << explained->dump();
    EXPECT_EQ(server->requests().size(), setUpRequests) << seenRequests(*server, setUpRequests);
    screenshot("sign-in-empty-email-explained");

    // Signed in, a track downloaded and playing, the screen loaded.
    ASSERT_NO_FATAL_FAILURE(signIn());
    ASSERT_TRUE(succeeded(page().click(L::text("Alpha Tune"))));
    ASSERT_TRUE(succeeded(page().find(L::button("Stop"))));
    auto package = app->dataFolder() / "alpha-tune.zevra";
    ASSERT_TRUE(fs::exists(package));
    ASSERT_TRUE(eventually([&] {
        return answeredSince(*server, 0, {{"GET", "/api/user"}, {"GET", "/api/playlists"}});
    })) << seenRequests(*server, 0);

    // The session ends on the server, as a sign-out on another device ends
    // it; the next thing the listener does that needs the account meets it.
    auto storage = page().localStorage();
    ASSERT_TRUE(succeeded(storage));
    ASSERT_TRUE(storage->contains("accessToken")) << storage->dump();
    ASSERT_TRUE(succeeded(server->revokeToken(storage->at("accessToken").get<std::string>())));
    ASSERT_TRUE(succeeded(page().click(L::button("Settings"))));
    ASSERT_TRUE(succeeded(page().click(L::button("Update Profile"))));

    // The sign-in page says why it is shown; the downloaded package stays.
    ASSERT_TRUE(showsSignIn(page()));
    ASSERT_TRUE(succeeded(page().find(L::text("Your session ended — please sign in again"))));
    EXPECT_TRUE(fs::exists(package));
    auto afterwards = page().localStorage();
    ASSERT_TRUE(succeeded(afterwards));
    EXPECT_FALSE(afterwards->contains("accessToken")) << afterwards->dump();
    EXPECT_FALSE(app->readStore()) << "the store still holds the account";
    auto playing = app->call("GetStatus");
    ASSERT_TRUE(succeeded(playing));
    EXPECT_EQ(playing->value("isPlaying", true), false) << playing->dump();
    ASSERT_TRUE(succeeded(page().waitUntilStill()));
    screenshot("sign-in-session-ended");

    // Signing in again finds the track on this computer, and the notice goes.
    ASSERT_NO_FATAL_FAILURE(signIn());
    EXPECT_EQ(page().isShown(L::text("Your session ended — please sign in again")).value_or(true), false);
    constexpr std::string_view kDownloadAddress = "/api/zevravault/alpha-tune.zevra";
    auto downloadsBefore = server->countRequests("POST", kDownloadAddress);
    EXPECT_EQ(downloadsBefore, 1u) << seenRequests(*server, 0);
    ASSERT_TRUE(succeeded(page().click(L::text("Alpha Tune"))));
    ASSERT_TRUE(succeeded(page().find(L::button("Stop"))));
    EXPECT_EQ(server->countRequests("POST", kDownloadAddress), downloadsBefore) << seenRequests(*server, 0);
}

// The stand-in's sign-in page, as a browser would submit it: its form's
// redirect address and the e-mail address it suggests.
struct StandInForm {
    std::string redirectUrl;
    std::string email;
    std::string state;
};

std::string htmlUnescape(std::string text)
{
    for (auto [entity, character] : {std::pair{"&amp;", "&"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&lt;", "<"}, {"&gt;", ">"}}) {
        for (auto at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1))
            text.replace(at, std::string_view(entity).size(), character);
    }
    return text;
}

std::optional<StandInForm> readStandInForm(const std::string& html)
{
    std::smatch redirect;
    std::smatch email;
    std::smatch state;
    if (!std::regex_search(html, redirect, std::regex(R"re(name="redirectUrl" value="([^"]*)")re"))
        || !std::regex_search(html, email, std::regex(R"re(name="email"[^>]* value="([^"]*)")re")))
        return std::nullopt;
    std::regex_search(html, state, std::regex(R"re(name="state" value="([^"]*)")re"));
    return StandInForm{htmlUnescape(redirect[1]), htmlUnescape(email[1]), state.empty() ? std::string() : htmlUnescape(state[1])};
}

std::string queryEscape(std::string_view text)
{
    std::string escaped;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~')
            escaped += static_cast<char>(c);
        else
            escaped += fmt::format("%{:02X}", c);
    }
    return escaped;
}

TEST(SignIn, ThroughAProviderAndTheCrashDialogAboveSettings)
{
    auto api = ApiServer::start();
    ASSERT_TRUE(api) << api.error().message();
    auto started = AppSession::start({.serverURL = (*api)->baseUrl()});
    ASSERT_TRUE(started) << started.error().message();
    auto& app = **started;
    auto& page = app.page();
    ASSERT_TRUE(showsSignIn(page));

    auto port = app.call("GetAuthServerPort");
    ASSERT_TRUE(port) << port.error().message();
    auto expected = fmt::format("{}/auth/desktop/google?redirectUrl=http://localhost:{}/auth/google/callback",
        (*api)->baseUrl(), port->get<std::string>());
    ASSERT_TRUE(succeeded(page.click(L::button("Login with Google"))));
    auto opened = app.waitForOpenedURL((*api)->baseUrl() + "/auth/desktop/google");
    ASSERT_TRUE(opened) << opened.error().message();
    // The program adds the sign-in's state to the page's address.
    ASSERT_TRUE(opened->starts_with(expected + "&state=")) << *opened;
    auto state = opened->substr(expected.size() + std::string_view("&state=").size());
    EXPECT_TRUE(std::regex_match(state, std::regex("[0-9a-f]{64}"))) << state;

    // Meanwhile a web site fires the callback with a code of an account of
    // its own (the stand-in hands one to anyone): without the state it is
    // refused, and the user's own sign-in stays pending.
    auto attackers = httpRequest("GET", fmt::format("{}/auth/desktop/google/authorize?email=mallory%40example.test&redirectUrl={}",
        (*api)->baseUrl(), queryEscape(fmt::format("http://localhost:{}/auth/google/callback", port->get<std::string>()))));
    ASSERT_TRUE(attackers) << attackers.error().message();
    ASSERT_EQ(attackers->status, 302) << attackers->body;
    for (auto const& forged : {attackers->location, attackers->location + "&state=" + std::string(state.size(), 'f')}) {
        auto refused = httpRequest("GET", forged);
        ASSERT_TRUE(refused) << refused.error().message();
        EXPECT_EQ(refused->status, 403) << forged;
    }

    // The browser's part: the stand-in's page, its button, and the redirect
    // back to the program's callback service.
    auto standIn = httpRequest("GET", *opened);
    ASSERT_TRUE(standIn) << standIn.error().message();
    ASSERT_EQ(standIn->status, 200) << standIn->body;
    auto form = readStandInForm(standIn->body);
    ASSERT_TRUE(form) << standIn->body;
    EXPECT_EQ(form->state, state);
    auto authorized = httpRequest("GET", fmt::format("{}/auth/desktop/google/authorize?email={}&redirectUrl={}&state={}",
        (*api)->baseUrl(), queryEscape(form->email), queryEscape(form->redirectUrl), queryEscape(form->state)));
    ASSERT_TRUE(authorized) << authorized.error().message();
    ASSERT_EQ(authorized->status, 302) << authorized->body;
    ASSERT_TRUE(authorized->location.starts_with(form->redirectUrl + "?code=")) << authorized->location;
    EXPECT_TRUE(authorized->location.ends_with("&state=" + state)) << authorized->location;
    auto callback = httpRequest("GET", authorized->location);
    ASSERT_TRUE(callback) << callback.error().message();
    EXPECT_EQ(callback->status, 200) << callback->body;

    ASSERT_TRUE(showsMainScreen(page, form->email));
    auto storage = page.localStorage();
    ASSERT_TRUE(succeeded(storage));
    EXPECT_TRUE(storage->contains("accessToken")) << storage->dump();

    // A failure while the Settings dialog is open: the crash dialog comes up
    // above it, and its button is the way out.
    ASSERT_TRUE(succeeded(page.click(L::button("Settings"))));
    ASSERT_TRUE(succeeded(page.find(L::text("Account Settings"))));
    ASSERT_TRUE(succeeded(app.call("TestPanic")));
    ASSERT_TRUE(succeeded(page.find(L::text("Something went wrong"))));
    auto closeButton = L::button("Close Application");
    auto topmost = page.evaluate(R"JS(
const button = arguments[0];
const box = button.getBoundingClientRect();
return document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2) === button
  || button.contains(document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2));
)JS", nlohmann::json::array({WebDriver::elementArgument(page.find(closeButton).value_or(""))}));
    ASSERT_TRUE(topmost) << topmost.error().message();
    EXPECT_EQ(*topmost, true) << "something covers the crash dialog's button";
    ASSERT_TRUE(page.isShown(L::text("Account Settings")).value_or(false)) << "the Settings dialog went away";
    // The app may be gone before the driver has finished the click.
    auto clicked = page.click(closeButton);
    auto status = app.waitForExit();
    ASSERT_TRUE(status) << status.error().message() << "; the click: " << (clicked ? "done" : clicked.error().message());
    EXPECT_EQ(*status, 0);
}

} // namespace
} // namespace sonavell::e2e
