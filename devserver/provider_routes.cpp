// A stand-in for sign-in through an outside identity provider, for
// development only: a small page whose button returns the browser to the
// program's redirect address with a one-time code (and the sign-in's state,
// handed back untouched as a provider does), and the callback that trades
// the code for a sign-in result. Also the log endpoint.

#include "common/web_address.h"
#include "credentials.h"
#include "http_support.h"
#include "server_state.h"

namespace sonavell::devserver {

namespace {

constexpr std::int64_t kCodeLifetimeSeconds = 10 * 60;
constexpr std::int64_t kDefaultLogListing = 100;
constexpr std::int64_t kMaxLogListing = 1000;

std::string defaultRedirect(std::string_view provider)
{
    return fmt::format("http://localhost:47679/auth/{}/callback", provider);
}

// Codes are as good as a password, so they only ever go back to a program on
// this machine. The address is read as a browser reads it: in
// "http://localhost:@evil.example/" the host is evil.example.
bool isLoopbackRedirect(std::string_view url)
{
    auto address = parseWebAddress(url);
    return address && address->scheme == "http" && !address->hasUserInfo
        && (address->host == "localhost" || address->host == "127.0.0.1");
}

std::string htmlEscape(std::string_view text)
{
    std::string escaped;
    for (char c : text) {
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"': escaped += "&quot;"; break;
        case '\'': escaped += "&#39;"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

std::string displayName(std::string_view provider) { return provider == "google" ? "Google" : "Facebook"; }

std::string redirectOf(const httplib::Request& request, std::string_view provider)
{
    return request.has_param("redirectUrl") ? request.get_param_value("redirectUrl") : defaultRedirect(provider);
}

void showStandIn(const httplib::Request& request, httplib::Response& response)
{
    std::string provider = request.matches[1];
    std::string redirect = redirectOf(request, provider);
    if (!isLoopbackRedirect(redirect))
        return sendBadRequest(response, "redirectUrl must be an http address on localhost");
    std::string page = fmt::format(R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>{name} sign-in (development stand-in)</title>
<style>body{{font-family:sans-serif;background:#181818;color:#eee;display:flex;justify-content:center;padding-top:10vh}}
form{{background:#24262f;padding:2em;border-radius:12px;max-width:380px}}
.note{{background:#5a3d00;padding:.5em;border-radius:6px}} input,button{{width:100%;margin:.4em 0;padding:.5em}}</style></head>
<body><form method="get" action="/auth/desktop/{provider}/authorize">
<h1>{name} sign-in</h1>
<p class="note">Development stand-in: no {name} account is involved. The button signs you in as the address below
(the account is created on first use; accounts with a password cannot be used here) and sends your browser back to
the program.</p>
<label>Email <input type="email" name="email" required value="{provider}.user@sonavell.test"></label>
<input type="hidden" name="redirectUrl" value="{redirect}">{state}
<button type="submit">Continue as this user</button>
</form></body></html>
)html",
        fmt::arg("name", displayName(provider)), fmt::arg("provider", provider),
        fmt::arg("redirect", htmlEscape(redirect)),
        fmt::arg("state", request.has_param("state")
                ? fmt::format(R"html(<input type="hidden" name="state" value="{}">)html", htmlEscape(request.get_param_value("state")))
                : std::string()));
    response.set_content(page, "text/html; charset=utf-8");
}

void authorize(ServerState& state, const httplib::Request& request, httplib::Response& response)
{
    std::string provider = request.matches[1];
    std::string redirect = redirectOf(request, provider);
    if (!isLoopbackRedirect(redirect))
        return sendBadRequest(response, "redirectUrl must be an http address on localhost");
    std::string email = trimmed(request.get_param_value("email"));
    if (!isEmailAddress(email))
        return sendBadRequest(response, "a valid email address is required");

    auto user = state.store->userByEmail(email);
    if (!user)
        return sendInternalError(response, user.error());
    std::string userId;
    if (*user) {
        // The stand-in checks no identity, so it must not open accounts that
        // are protected by a password.
        if (!(*user)->passwordHash.empty())
            return sendError(response, 409, "internal.conflict",
                "This email belongs to an account with a password; sign in with the password instead");
        userId = (*user)->id;
    } else {
        std::string name = email.substr(0, email.find('@'));
        User created { newId(), email, "", name, displayName(provider), "" };
        auto outcome = state.store->createUser(created);
        if (!outcome)
            return sendInternalError(response, outcome.error());
        userId = created.id;
    }
    auto code = state.store->issueProviderCode(provider, userId, unixNow() + kCodeLifetimeSeconds);
    if (!code)
        return sendInternalError(response, code.error());
    char separator = redirect.find('?') == std::string::npos ? '?' : '&';
    std::string back = fmt::format("{}{}code={}", redirect, separator, *code);
    if (request.has_param("state"))
        back += "&state=" + httplib::detail::encode_query_param(request.get_param_value("state"));
    response.set_redirect(back);
}

void callback(ServerState& state, const httplib::Request& request, httplib::Response& response)
{
    std::string provider = request.matches[1];
    std::string code = request.get_param_value("code");
    if (code.empty())
        return sendError(response, 400, "internal.invalid_code", "the sign-in code is missing");
    auto userId = state.store->redeemProviderCode(provider, code, unixNow());
    if (!userId)
        return sendInternalError(response, userId.error());
    if (!*userId)
        return sendError(response, 400, "internal.invalid_code", "the sign-in code is unknown, used or expired");
    auto user = state.store->userById(**userId);
    if (!user || !*user)
        return sendInternalError(response, user ? Error("the account is gone") : user.error());
    auto token = state.store->issueToken((*user)->id);
    if (!token)
        return sendInternalError(response, token.error());
    auto const& account = **user;
    sendJson(response, 200,
        { { "id", account.id }, { "email", account.email }, { "firstName", account.firstName },
            { "lastName", account.lastName }, { "phoneNumber", account.phoneNumber }, { "accessToken", *token } });
}

} // namespace

void addProviderRoutes(ServerState& state)
{
    auto& http = state.http;
    http.Get(R"(/auth/desktop/(google|facebook))", showStandIn);
    http.Get(R"(/auth/desktop/(google|facebook)/authorize)",
        [&state](auto const& request, auto& response) { authorize(state, request, response); });
    http.Get(R"(/auth/desktop/(google|facebook)/callback)",
        [&state](auto const& request, auto& response) { callback(state, request, response); });
}

void addLogRoutes(ServerState& state)
{
    auto& http = state.http;
    // Records arrive whatever the token: the program sends warnings even
    // when signed out. A valid token only adds the account to the record.
    http.Post("/api/log", [&state](const httplib::Request& request, httplib::Response& response) {
        auto body = jsonObjectBody(request, response);
        if (!body)
            return;
        std::optional<std::string> userId;
        if (auto token = bearerToken(request))
            if (auto user = state.store->userForToken(*token); user && *user)
                userId = (*user)->id;
        if (auto added = state.store->addLog(userId, *body); !added)
            return sendInternalError(response, added.error());
        sendJson(response, 201, { { "message", "log record stored" } });
    });
    // A user reads back only what their own program sent: records carry
    // paths, messages and stack traces of someone's machine. Records sent
    // signed out belong to nobody and are listed to nobody.
    http.Get("/api/logs", [&state](const httplib::Request& request, httplib::Response& response) {
        auto user = authenticate(state, request, response);
        if (!user)
            return;
        std::int64_t limit = kDefaultLogListing;
        if (request.has_param("limit")) {
            try {
                limit = std::clamp<std::int64_t>(std::stoll(request.get_param_value("limit")), 1, kMaxLogListing);
            } catch (...) {
                return sendBadRequest(response, "limit must be a whole number");
            }
        }
        auto logs = state.store->recentLogsOf(user->id, limit);
        if (!logs)
            return sendInternalError(response, logs.error());
        sendJson(response, 200, { { "logs", *logs } });
    });
}

} // namespace sonavell::devserver
