#include "fixture.h"

namespace sonavell::devserver::testing {
namespace {

using Accounts = ServerFixture;

std::string queryEscape(const std::string& text)
{
    std::string escaped;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_')
            escaped += static_cast<char>(c);
        else
            escaped += fmt::format("%{:02X}", c);
    }
    return escaped;
}

TEST_F(Accounts, RegistrationAnswersTheSignInResultAndRefusesATakenEmailWith209)
{
    auto reply = post("/api/user",
        { { "email", "ann@example.com" }, { "password", kPassword }, { "firstName", "Ann" }, { "lastName", "Lee" },
            { "phoneNumber", "555" } });
    ASSERT_EQ(reply.status, 201) << reply.body;
    auto user = reply.json();
    for (auto key : { "accessToken", "id", "email", "firstName", "lastName", "phoneNumber" })
        EXPECT_TRUE(user.contains(key)) << key;
    EXPECT_EQ(user["email"], "ann@example.com");
    EXPECT_FALSE(user["accessToken"].get<std::string>().empty());

    // The same address in other letter case is the same account.
    auto again = post("/api/user", { { "email", "ANN@example.com" }, { "password", kPassword } });
    EXPECT_EQ(again.status, 209);
    EXPECT_EQ(again.json()["Code"], "internal.conflict");
    EXPECT_TRUE(again.json()["Msg"].is_string());

    auto profile = get("/api/user", user["accessToken"]);
    ASSERT_EQ(profile.status, 200);
    EXPECT_EQ(profile.json()["id"], user["id"]);
    EXPECT_FALSE(profile.json().contains("passwordHash"));
}

TEST_F(Accounts, RegistrationRefusesBadEmailsAndPasswordLengths)
{
    struct Case {
        const char* email;
        const char* password;
    };
    for (auto [email, password] : { Case { "no-at-sign", kPassword }, Case { "a@b", kPassword },
             Case { "x@example.com", "short7c" }, Case { "y@example.com", "twenty-one-characters" } }) {
        auto reply = post("/api/user", { { "email", email }, { "password", password } });
        EXPECT_EQ(reply.status, 400) << email << " / " << password;
        EXPECT_TRUE(reply.json()["message"].is_string());
    }
}

TEST_F(Accounts, EmailChecksBoundTheLengthAndRefuseControlCharacters)
{
    auto token = registerUser("long@example.com");
    const std::string domain = "@example.com";
    struct Case {
        std::string email;
        bool valid;
    };
    const Case cases[] = {
        // Once enough to overflow the stack of a recursive pattern matcher.
        { std::string(30000, 'a') + domain, false },
        { std::string(255 - domain.size(), 'b') + domain, false },
        { std::string(254 - domain.size(), 'c') + domain, true },
        { std::string("nul\0x", 5) + domain, false },
        { "tab\tx" + domain, false },
        { "two@at@example.com", false },
        { "a@.b.c", true },
        { "a@b.", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.email.substr(0, 40));
        auto registered = post("/api/user", { { "email", c.email }, { "password", kPassword } });
        EXPECT_EQ(registered.status, c.valid ? 201 : 400) << registered.body;
        // The change of address runs the same check; a valid one is taken by now.
        auto changed = put("/api/user/email", { { "email", c.email }, { "password", kPassword } }, token);
        EXPECT_EQ(changed.status, c.valid ? 409 : 400) << changed.body;
    }
    EXPECT_EQ(get("/api/user", token).status, 200) << "the server still answers";
}

TEST_F(Accounts, SignInChecksThePassword)
{
    registerUser("bob@example.com");
    auto good = post("/api/user/login", { { "email", "bob@example.com" }, { "password", kPassword } });
    ASSERT_EQ(good.status, 200);
    EXPECT_EQ(good.json()["firstName"], "Ann");
    auto token = good.json()["accessToken"].get<std::string>();
    EXPECT_EQ(get("/api/user", token).status, 200);

    EXPECT_EQ(post("/api/user/login", { { "email", "bob@example.com" }, { "password", "wrong-password" } }).status, 401);
    EXPECT_EQ(post("/api/user/login", { { "email", "nobody@example.com" }, { "password", kPassword } }).status, 401);
}

TEST_F(Accounts, ProfileAndEmailChanges)
{
    auto token = registerUser("cat@example.com");
    auto profile = put("/api/user", { { "firstName", "Cat" }, { "lastName", "Stevens" }, { "phoneNumber", "1" } }, token);
    ASSERT_EQ(profile.status, 200);
    EXPECT_EQ(profile.json()["lastName"], "Stevens");
    EXPECT_EQ(get("/api/user", token).json()["firstName"], "Cat");

    // A wrong current password must not be 401: the page would sign the user out.
    auto refused = put("/api/user/email", { { "email", "new@example.com" }, { "password", "not-my-password" } }, token);
    EXPECT_EQ(refused.status, 403);
    registerUser("taken@example.com");
    EXPECT_EQ(put("/api/user/email", { { "email", "taken@example.com" }, { "password", kPassword } }, token).status, 409);

    auto changed = put("/api/user/email", { { "email", "new@example.com" }, { "password", kPassword } }, token);
    ASSERT_EQ(changed.status, 200);
    EXPECT_EQ(changed.json()["email"], "new@example.com");
    EXPECT_EQ(post("/api/user/login", { { "email", "new@example.com" }, { "password", kPassword } }).status, 200);
}

TEST_F(Accounts, PasswordChangeChecksItsInputAndRevokesOtherSessions)
{
    auto token = registerUser("dan@example.com");
    auto other = post("/api/user/login", { { "email", "dan@example.com" }, { "password", kPassword } })
                     .json()["accessToken"]
                     .get<std::string>();

    struct Case {
        const char* oldPassword;
        const char* newPassword;
        const char* confirmation;
        int status;
    };
    for (auto c : { Case { kPassword, "brand-new-pass", "brand-new-pazz", 400 },
             Case { kPassword, "short", "short", 400 },
             Case { "wrong-old-pass", "brand-new-pass", "brand-new-pass", 403 } }) {
        auto reply = put("/api/user/password",
            { { "oldPassword", c.oldPassword }, { "newPassword", c.newPassword },
                { "newPasswordConfirm", c.confirmation } },
            token);
        EXPECT_EQ(reply.status, c.status) << c.newPassword << " " << reply.body;
    }

    auto changed = put("/api/user/password",
        { { "oldPassword", kPassword }, { "newPassword", "brand-new-pass" }, { "newPasswordConfirm", "brand-new-pass" } },
        token);
    ASSERT_EQ(changed.status, 200) << changed.body;
    EXPECT_EQ(get("/api/user", token).status, 200);
    EXPECT_EQ(get("/api/user", other).status, 401) << "the other session's token must be revoked";
    EXPECT_EQ(post("/api/user/login", { { "email", "dan@example.com" }, { "password", "brand-new-pass" } }).status, 200);

    // Signing out revokes the token itself.
    EXPECT_EQ(post("/api/user/logout", nlohmann::json::object(), token).status, 204);
    EXPECT_EQ(get("/api/user", token).status, 401);
}

// A provider hands the sign-in's state back untouched, so the program can
// tell its own sign-in's answer from one a web site fired at it.
TEST_F(Accounts, ProviderStandInHandsTheStateBack)
{
    std::string redirect = "http://localhost:47679/auth/facebook/callback";
    // Whatever a state holds comes back as the same text, and never as
    // markup in the page.
    for (std::string state : { "0f3a9c", "a\"><b>&c d" }) {
        SCOPED_TRACE(state);
        auto page = get("/auth/desktop/facebook?state=" + queryEscape(state));
        ASSERT_EQ(page.status, 200);
        EXPECT_NE(page.body.find(R"(name="state" value=")"), std::string::npos) << page.body;
        EXPECT_EQ(page.body.find("<b>"), std::string::npos);
        auto authorize = get("/auth/desktop/facebook/authorize?email=sam%40example.com&redirectUrl=" + queryEscape(redirect)
            + "&state=" + queryEscape(state));
        ASSERT_EQ(authorize.status, 302);
        std::string location = authorize.headers.find("Location")->second;
        ASSERT_EQ(location.rfind(redirect + "?code=", 0), 0u) << location;
        // The client reads the Location header percent-decoded.
        EXPECT_TRUE(location.ends_with("&state=" + state)) << location;
    }
    // Without a state none is made up.
    auto authorize = get("/auth/desktop/facebook/authorize?email=sam%40example.com");
    ASSERT_EQ(authorize.status, 302);
    EXPECT_EQ(authorize.headers.find("Location")->second.find("state"), std::string::npos);
}

TEST_F(Accounts, ProviderStandInHandsOutOneTimeCodes)
{
    std::string redirect = "http://localhost:47679/auth/google/callback";
    auto page = get("/auth/desktop/google?redirectUrl=" + queryEscape(redirect));
    ASSERT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("Development stand-in"), std::string::npos);
    EXPECT_NE(page.body.find(redirect), std::string::npos);

    // The page's button: the browser comes back to the program with a code.
    auto authorize = get("/auth/desktop/google/authorize?email=gina%40example.com&redirectUrl="
        + queryEscape(redirect));
    ASSERT_EQ(authorize.status, 302);
    std::string location = authorize.headers.find("Location")->second;
    ASSERT_EQ(location.rfind(redirect + "?code=", 0), 0u) << location;
    std::string code = location.substr(location.find("code=") + 5);

    // The program forwards the code together with its own redirectUrl.
    std::string callback = "/auth/desktop/google/callback?code=" + code + "&redirectUrl="
        + queryEscape(redirect);
    EXPECT_EQ(get("/auth/desktop/facebook/callback?code=" + code).status, 400) << "a code belongs to its provider";
    auto result = get(callback);
    ASSERT_EQ(result.status, 200) << result.body;
    EXPECT_EQ(result.json()["email"], "gina@example.com");
    EXPECT_EQ(get("/api/user", result.json()["accessToken"]).status, 200);

    auto reused = get(callback);
    EXPECT_EQ(reused.status, 400);
    EXPECT_EQ(reused.json()["Code"], "internal.invalid_code");
    EXPECT_EQ(get("/auth/desktop/google/callback?code=made-up").status, 400);

    // The stand-in checks no identity, so password accounts stay out of its reach.
    registerUser("has-password@example.com");
    EXPECT_EQ(get("/auth/desktop/google/authorize?email=has-password%40example.com").status, 409);

    // Codes only ever go back to this machine.
    EXPECT_EQ(get("/auth/desktop/google?redirectUrl=https%3A%2F%2Fevil.example%2Fx").status, 400);
    const std::pair<const char*, int> redirects[] = {
        { "https://evil.example/x", 400 },
        { "http://localhost.evil.example", 400 },
        // Browsers read the text before "@" as a user name: the host is evil.example.
        { "http://localhost:@evil.example/", 400 },
        { "http://localhost:47679@evil.example/", 400 },
        { "http://user@localhost:47679/auth/google/callback", 400 },
        { "https://localhost:47679/auth/google/callback", 400 },
        { "http://127.0.0.1.evil.example/", 400 },
        { "javascript:alert(1)//localhost", 400 },
        { "http://localhost:47679/auth/google/callback", 200 },
        { "http://LOCALHOST:47679/auth/google/callback", 200 },
        { "http://127.0.0.1:47679/auth/google/callback?state=s", 200 },
    };
    for (auto [redirect, status] : redirects) {
        SCOPED_TRACE(redirect);
        EXPECT_EQ(get("/auth/desktop/google?redirectUrl=" + queryEscape(redirect)).status, status);
        auto authorize = get("/auth/desktop/facebook/authorize?email=a%40b.c&redirectUrl=" + queryEscape(redirect));
        EXPECT_EQ(authorize.status, status == 200 ? 302 : 400);
    }
    EXPECT_EQ(get("/auth/desktop/google/authorize?email=nul%00x%40b.c").status, 400);
}

} // namespace
} // namespace sonavell::devserver::testing
