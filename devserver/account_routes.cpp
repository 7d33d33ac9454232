// Accounts: registration, sign-in, profile, email and password, and the
// bearer-token check every authenticated route runs first.

#include "credentials.h"
#include "http_support.h"
#include "server_state.h"

namespace sonavell::devserver {

namespace {

nlohmann::json userRecord(const User& user)
{
    return { { "id", user.id }, { "email", user.email }, { "firstName", user.firstName },
        { "lastName", user.lastName }, { "phoneNumber", user.phoneNumber } };
}

bool isAcceptablePassword(std::string_view password)
{
    auto length = passwordLength(password);
    return length >= kMinPasswordChars && length <= kMaxPasswordChars;
}

constexpr std::string_view kPasswordLengthMessage = "Password must be between 8-20 characters";

void sendSignInResult(ServerState& state, httplib::Response& response, int status, const User& user)
{
    auto token = state.store->issueToken(user.id);
    if (!token)
        return sendInternalError(response, token.error());
    auto record = userRecord(user);
    record["accessToken"] = *token;
    sendJson(response, status, record);
}

void registerUser(ServerState& state, const httplib::Request& request, httplib::Response& response)
{
    auto body = jsonObjectBody(request, response);
    if (!body)
        return;
    auto email = requiredText(*body, "email");
    auto password = requiredText(*body, "password");
    auto firstName = textField(*body, "firstName");
    auto lastName = textField(*body, "lastName");
    auto phone = textField(*body, "phoneNumber");
    if (!email)
        return sendBadRequest(response, email.error().message());
    if (!password)
        return sendBadRequest(response, password.error().message());
    if (!firstName || !lastName || !phone)
        return sendBadRequest(response, "firstName, lastName and phoneNumber must be strings");
    std::string address = trimmed(*email);
    if (!isEmailAddress(address))
        return sendBadRequest(response, "Please enter a valid email address");
    if (!isAcceptablePassword(*password))
        return sendBadRequest(response, kPasswordLengthMessage);

    auto hash = hashPassword(*password);
    if (!hash)
        return sendInternalError(response, hash.error());
    User user { newId(), address, *hash, firstName->value_or(""), lastName->value_or(""), phone->value_or("") };
    auto outcome = state.store->createUser(user);
    if (!outcome)
        return sendInternalError(response, outcome.error());
    // 209 with this Code is how the page learns the address is taken.
    if (*outcome == Outcome::Conflict)
        return sendError(response, 209, "internal.conflict", "User with this email already exists");
    sendSignInResult(state, response, 201, user);
}

void signIn(ServerState& state, const httplib::Request& request, httplib::Response& response)
{
    auto body = jsonObjectBody(request, response);
    if (!body)
        return;
    auto email = requiredText(*body, "email");
    auto password = requiredText(*body, "password");
    if (!email)
        return sendBadRequest(response, email.error().message());
    if (!password)
        return sendBadRequest(response, password.error().message());
    auto user = state.store->userByEmail(trimmed(*email));
    if (!user)
        return sendInternalError(response, user.error());
    if (!*user || !verifyPassword((*user)->passwordHash, *password))
        return sendError(response, 401, "internal.unauthorized", "invalid email or password");
    sendSignInResult(state, response, 200, **user);
}

void updateProfile(ServerState& state, const httplib::Request& request, httplib::Response& response)
{
    auto user = authenticate(state, request, response);
    if (!user)
        return;
    auto body = jsonObjectBody(request, response);
    if (!body)
        return;
    auto firstName = textField(*body, "firstName");
    auto lastName = textField(*body, "lastName");
    auto phone = textField(*body, "phoneNumber");
    if (!firstName || !lastName || !phone)
        return sendBadRequest(response, "firstName, lastName and phoneNumber must be strings");
    user->firstName = firstName->value_or(user->firstName);
    user->lastName = lastName->value_or(user->lastName);
    user->phoneNumber = phone->value_or(user->phoneNumber);
    if (auto updated = state.store->updateProfile(user->id, user->firstName, user->lastName, user->phoneNumber);
        !updated)
        return sendInternalError(response, updated.error());
    sendJson(response, 200, userRecord(*user));
}

// A wrong current password is 403, never 401: the page signs the user out on 401.
void sendWrongPassword(httplib::Response& response)
{
    sendError(response, 403, "internal.forbidden", "The current password is incorrect");
}

void changeEmail(ServerState& state, const httplib::Request& request, httplib::Response& response)
{
    auto user = authenticate(state, request, response);
    if (!user)
        return;
    auto body = jsonObjectBody(request, response);
    if (!body)
        return;
    auto email = requiredText(*body, "email");
    auto password = requiredText(*body, "password");
    if (!email || !password)
        return sendBadRequest(response, "Email and current password are required");
    std::string address = trimmed(*email);
    if (!isEmailAddress(address))
        return sendBadRequest(response, "Please enter a valid email address");
    if (!verifyPassword(user->passwordHash, *password))
        return sendWrongPassword(response);
    auto outcome = state.store->updateEmail(user->id, address);
    if (!outcome)
        return sendInternalError(response, outcome.error());
    if (*outcome == Outcome::Conflict)
        return sendError(response, 409, "internal.conflict", "User with this email already exists");
    user->email = address;
    sendJson(response, 200, userRecord(*user));
}

void changePassword(ServerState& state, const httplib::Request& request, httplib::Response& response)
{
    auto user = authenticate(state, request, response);
    if (!user)
        return;
    auto body = jsonObjectBody(request, response);
    if (!body)
        return;
    auto oldPassword = requiredText(*body, "oldPassword");
    auto newPassword = requiredText(*body, "newPassword");
    auto confirmation = requiredText(*body, "newPasswordConfirm");
    if (!oldPassword || !newPassword || !confirmation)
        return sendBadRequest(response, "oldPassword, newPassword and newPasswordConfirm are required");
    if (*newPassword != *confirmation)
        return sendBadRequest(response, "New passwords do not match");
    if (!isAcceptablePassword(*newPassword))
        return sendBadRequest(response, kPasswordLengthMessage);
    if (!verifyPassword(user->passwordHash, *oldPassword))
        return sendWrongPassword(response);
    auto hash = hashPassword(*newPassword);
    if (!hash)
        return sendInternalError(response, hash.error());
    if (auto updated = state.store->updatePasswordHash(user->id, *hash); !updated)
        return sendInternalError(response, updated.error());
    // Whoever knew the old password loses their sessions; this one stays.
    if (auto revoked = state.store->revokeTokensExcept(user->id, *bearerToken(request)); !revoked)
        return sendInternalError(response, revoked.error());
    sendJson(response, 200, { { "message", "Password updated successfully" } });
}

} // namespace

std::optional<User> authenticate(ServerState& state, const httplib::Request& request, httplib::Response& response)
{
    auto token = bearerToken(request);
    if (token) {
        auto user = state.store->userForToken(*token);
        if (!user) {
            sendInternalError(response, user.error());
            return std::nullopt;
        }
        if (*user)
            return **user;
    }
    sendError(response, 401, "internal.unauthorized", "Unauthorized");
    return std::nullopt;
}

void addAccountRoutes(ServerState& state)
{
    auto& http = state.http;
    http.Post("/api/user", [&state](auto const& request, auto& response) { registerUser(state, request, response); });
    http.Post("/api/user/login", [&state](auto const& request, auto& response) { signIn(state, request, response); });
    http.Post("/api/user/logout", [&state](const httplib::Request& request, httplib::Response& response) {
        if (!authenticate(state, request, response))
            return;
        if (auto revoked = state.store->revokeToken(*bearerToken(request)); !revoked)
            return sendInternalError(response, revoked.error());
        response.status = 204;
    });
    http.Get("/api/user", [&state](const httplib::Request& request, httplib::Response& response) {
        if (auto user = authenticate(state, request, response))
            sendJson(response, 200, userRecord(*user));
    });
    http.Put("/api/user", [&state](auto const& request, auto& response) { updateProfile(state, request, response); });
    http.Put("/api/user/email", [&state](auto const& request, auto& response) { changeEmail(state, request, response); });
    http.Put("/api/user/password",
        [&state](auto const& request, auto& response) { changePassword(state, request, response); });
}

} // namespace sonavell::devserver
